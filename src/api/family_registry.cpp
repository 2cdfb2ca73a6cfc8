// The families the library drives: one driver per line of KAVEX_FAMILIES
// (kavex/module.h), each defined in its family's folder as <family>_driver().
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "api/module_driver.h"

namespace DOZ {

// Only the first macro argument is used. A family added to the list without its driver function
// still compiles here but fails to link.
#define KAVEX_DRIVER_DECLARATION(e, name, pid, cats) const Family_Driver& e##_driver();
KAVEX_FAMILIES(KAVEX_DRIVER_DECLARATION)
#undef KAVEX_DRIVER_DECLARATION

const std::vector<const Family_Driver*>& family_drivers() {
    // Built at the first call, so code that runs during static initialisation can use it too. The
    // order is that of KAVEX_FAMILIES.
    static const std::vector<const Family_Driver*> list = {
#define KAVEX_DRIVER_ENTRY(e, name, pid, cats) &e##_driver(),
        KAVEX_FAMILIES(KAVEX_DRIVER_ENTRY)
#undef KAVEX_DRIVER_ENTRY
    };
    return list;
}

// Throws because a family without a driver is an error in the program, not in the user's input.
const Family_Driver& family_driver(Family f) {
    for (const Family_Driver* d : family_drivers())
        if (d->family == f) return *d;
    throw std::logic_error("no driver for this family");
}

namespace {

const Family_Identity* identity_of(Family f) {
    for (const Family_Identity& i : FAMILY_IDENTITIES)
        if (i.family == f) return &i;
    return nullptr;
}

// categories is a bit mask in which 0 takes every category. Category 5 needs bit 5, as in mask
// 0x20. The test against 64 comes before the shift, since shifting by the full width or more is
// undefined.
bool takes(const Family_Identity& i, uint32_t product_id, uint32_t cat) {
    if (i.product_id != product_id) return false;
    return i.categories == 0 || (cat < 64 && ((i.categories >> cat) & 1u) != 0);
}

}  // namespace

const char* family_name(Family f) {
    const Family_Identity* i = identity_of(f);
    return i ? i->name : "?";
}

// Only the input is raised to upper case, so the names in the table must be upper case to be
// found. The cast is needed because toupper must not get a negative char.
std::optional<Family> family_from_name(std::string_view name) {
    for (const Family_Identity& i : FAMILY_IDENTITIES) {
        const std::string_view n = i.name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < n.size(); ++k)
            same = same && std::toupper(static_cast<unsigned char>(name[k])) == n[k];
        if (same) return i.family;
    }
    return std::nullopt;
}

// The first match wins, so table order decides if two entries take the same category.
std::optional<Family> family_of(uint32_t product_id, uint32_t cat) {
    for (const Family_Identity& i : FAMILY_IDENTITIES)
        if (takes(i, product_id, cat)) return i.family;
    return std::nullopt;
}

// Families can share a product id; each id is listed once, so a search by id does not meet the
// same modules twice.
std::vector<uint32_t> family_product_ids() {
    std::vector<uint32_t> ids;
    for (const Family_Identity& i : FAMILY_IDENTITIES)
        if (std::find(ids.begin(), ids.end(), i.product_id) == ids.end()) ids.push_back(i.product_id);
    return ids;
}

std::string families_of_product(uint32_t product_id) {
    std::string s;
    for (const Family_Identity& i : FAMILY_IDENTITIES)
        if (i.product_id == product_id) s += (s.empty() ? "" : ", ") + std::string(i.name);
    return s;
}

std::optional<Model_Identity> identify_module(uint32_t product_id, uint32_t cat, uint32_t subcat, uint32_t aux) {
    const std::optional<Family> f = family_of(product_id, cat);
    if (!f) return std::nullopt;
    Model_Identity m = family_driver(*f).identify(cat, subcat, aux);
    // Set after identify, so the family that was looked up stands whatever the driver filled in.
    m.family = *f;
    return m;
}

// With no default case, compilers can warn when a new enumerator lacks a name; "?" answers values
// outside the enumeration.
const char* open_kind_name(Open_Kind kind) {
    switch (kind) {
        case Open_Kind::configure: return "configure";
        case Open_Kind::resume: return "resume";
        case Open_Kind::look: return "look";
    }
    return "?";
}

const char* verb_name(Verb verb) {
    switch (verb) {
        case Verb::download: return "download";
        case Verb::arm: return "arm";
        case Verb::run: return "run";
        case Verb::stop: return "stop";
        case Verb::trigger: return "trigger";
    }
    return "?";
}

const char* setting_kind_name(Setting_Kind kind) {
    switch (kind) {
        case Setting_Kind::integer: return "integer";
        case Setting_Kind::real: return "real";
        case Setting_Kind::enumeration: return "enumeration";
        case Setting_Kind::boolean: return "boolean";
        case Setting_Kind::raw_word: return "raw word";
        case Setting_Kind::list: return "list";
    }
    return "?";
}

}  // namespace DOZ
