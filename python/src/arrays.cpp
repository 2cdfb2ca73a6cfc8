// numpy at the API: user samples read from an array in place (checked, never
// converted), and the generator's samples handed out as arrays that own the
// library's vectors (no copy).
#include "binding.h"

#include <pybind11/numpy.h>

#include <span>
#include <vector>

#include <kavex/awg_api.h>

namespace kavex_py {

namespace {

std::string type_text(py::handle o) {
    if (py::isinstance<py::array>(o)) return "a numpy array of " + py::str(o.attr("dtype")).cast<std::string>();
    return "a " + py::str(py::type::of(o).attr("__name__")).cast<std::string>();
}

template <class T>
using Contiguous = py::array_t<T, py::array::c_style>;

// The array as a contiguous one, when its dtype is exactly T (native byte
// order): itself when it is, else its elements gathered (a strided view),
// values unchanged.
template <class T>
std::optional<Contiguous<T>> elements(const py::array& a) {
    if (!py::array_t<T>::check_(a)) return std::nullopt;
    auto c = Contiguous<T>::ensure(a);
    if (!c) throw py::error_already_set();
    return c;
}

template <class T>
std::span<const T> span_of(const Contiguous<T>& a) {
    return {a.data(), static_cast<std::size_t>(a.size())};
}

py::array one_dimensional(py::handle o, const char* what) {
    if (!py::isinstance<py::array>(o))
        throw py::type_error(std::string(what) + " must be a numpy array, not " + type_text(o));
    py::array a = py::reinterpret_borrow<py::array>(o);
    if (a.ndim() != 1)
        throw py::value_error(std::string(what) + " must be one-dimensional, not " + std::to_string(a.ndim()) +
                              "-dimensional");
    return a;
}

}  // namespace

// The vector moves to the heap and the array owns it through a capsule, so
// the data lives exactly as long as the array.
template <class T>
py::array_t<T> owning_array(std::vector<T>&& v) {
    auto* held = new std::vector<T>(std::move(v));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({static_cast<py::ssize_t>(held->size())}, {static_cast<py::ssize_t>(sizeof(T))},
                          held->data(), owner);
}
template py::array_t<uint16_t> owning_array(std::vector<uint16_t>&&);
template py::array_t<uint8_t> owning_array(std::vector<uint8_t>&&);
template py::array_t<uint32_t> owning_array(std::vector<uint32_t>&&);

void user_samples(Api_Object& o, py::object samples, py::object markers) {
    const py::array s = one_dimensional(samples, "samples");
    std::optional<Contiguous<int16_t>> codes = elements<int16_t>(s);
    std::optional<Contiguous<double>> reals;
    std::optional<Contiguous<float>> reals32;
    if (!codes) reals = elements<double>(s);
    if (!codes && !reals) reals32 = elements<float>(s);
    if (!codes && !reals && !reals32)
        throw py::type_error("samples must be int16 codes (0..4095) or float32/float64 values in -1..1, not " +
                             type_text(samples));
    std::optional<Contiguous<uint8_t>> marks;
    if (!markers.is_none()) {
        marks = elements<uint8_t>(one_dimensional(markers, "markers"));
        if (!marks) throw py::type_error("markers must be uint8 (bits 0..2: markers 1..3), not " + type_text(markers));
    }
    // The library reads the arrays (held here) in place while the GIL is
    // released; the spans are taken before.
    const std::span<const uint8_t> m = marks ? span_of(*marks) : std::span<const uint8_t>();
    const auto load = [&](auto values) {
        o.run<DOZ::Common_API>([&](DOZ::Common_API& a) { return a.user_samples(values, m); }, true);
    };
    if (codes) return load(span_of(*codes));
    if (reals) return load(span_of(*reals));
    load(span_of(*reals32));
}

namespace {
struct Generator_Arrays {
    py::array_t<uint16_t> codes;
    py::array_t<uint8_t> markers;
    py::array_t<uint32_t> page_starts;
    py::array_t<bool> wrapped;
};
}  // namespace

py::object generator_samples(Api_Object& o) {
    DOZ::AWG::AWG_API::Generator_Samples g =
        o.run<DOZ::AWG::AWG_API>([](DOZ::AWG::AWG_API& a) { return a.generator_samples(); }, true);
    // A flag for every address, as long as the codes (the library's are
    // empty when none wraps).
    py::array_t<bool> wrapped(static_cast<py::ssize_t>(g.codes.size()));
    bool* flag = wrapped.mutable_data();
    for (std::size_t a = 0; a < g.codes.size(); ++a) flag[a] = a < g.wrapped.size() && g.wrapped[a];
    return py::cast(Generator_Arrays{owning_array(std::move(g.codes)), owning_array(std::move(g.markers)),
                                     owning_array(std::move(g.page_starts)), std::move(wrapped)});
}

void bind_arrays(py::module_& m) {
    py::class_<Generator_Arrays>(m, "Generator_Samples",
                                 "What a download of the current record would play (AWG_API.generator_samples).")
        .def_readonly("codes", &Generator_Arrays::codes, "uint16: the 12-bit code of every sample address.")
        .def_readonly("markers", &Generator_Arrays::markers, "uint8: bits 0..2 are markers 1..3.")
        .def_readonly("page_starts", &Generator_Arrays::page_starts, "uint32: where each uPage begins.")
        .def_readonly("wrapped", &Generator_Arrays::wrapped,
                      "bool: the sample's value lies past the 12-bit codes, so only its low 12 bits play.");
}

}  // namespace kavex_py
