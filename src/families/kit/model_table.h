#pragma once
// Model tables: one table of rows per family, each row a model's facts. A row
// is found by what identifies the model: the category, subcategory and aux
// code the module reports (a family's identification reads some of them and
// leaves the others ANY), or the USB product id it was opened with. Module
// ids repeat across families, so a look-up by id is only ever made within
// one family's table.
//
// A family's row type is any struct with the fields
//     Kit::Model_Key key;
//     uint32_t module_id;
// and its table a span of rows, tried in order (the first match wins, so a
// row with a specific aux code comes before the ANY row of its subcategory).
#include <cstdint>
#include <span>

namespace DOZ::Kit {

inline constexpr int32_t ANY = -1;

struct Model_Key {
    int32_t cat = ANY;
    int32_t subcat = ANY;
    int32_t aux = ANY;
    uint32_t product_id = 0;  // nonzero: found by this product id, never by category
};

// A row found by category, subcategory and aux code.
constexpr Model_Key by_identity(int32_t cat, int32_t subcat, int32_t aux) { return Model_Key{cat, subcat, aux, 0}; }
// A row found only by the product id the module was opened with.
constexpr Model_Key by_product_id(uint32_t pid) { return Model_Key{ANY, ANY, ANY, pid}; }

constexpr bool key_matches(const Model_Key& k, uint32_t cat, uint32_t subcat, uint32_t aux) {
    const auto fits = [](int32_t want, uint32_t have) { return want == ANY || static_cast<uint32_t>(want) == have; };
    return k.product_id == 0 && fits(k.cat, cat) && fits(k.subcat, subcat) && fits(k.aux, aux);
}

// The first row for this identity, or null (the model keeps its settings).
template <class Row>
const Row* model_by_identity(std::span<const Row> rows, uint32_t cat, uint32_t subcat, uint32_t aux) {
    for (const Row& r : rows)
        if (key_matches(r.key, cat, subcat, aux)) return &r;
    return nullptr;
}

// The row for a product id, or null.
template <class Row>
const Row* model_by_product_id(std::span<const Row> rows, uint32_t pid) {
    for (const Row& r : rows)
        if (r.key.product_id != 0 && r.key.product_id == pid) return &r;
    return nullptr;
}

// The first row of this family with the module id, or null. Rows that share
// an id (one model under two identities) agree on the facts kept per id.
template <class Row>
const Row* model_by_id(std::span<const Row> rows, uint32_t module_id) {
    for (const Row& r : rows)
        if (r.module_id == module_id) return &r;
    return nullptr;
}

}  // namespace DOZ::Kit
