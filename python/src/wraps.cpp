// Samples that wrap, from Python: the Wrapped_Samples record (how many, the
// first address, the samples looked at) and kavex.WrappedWarning, which the
// download of kavex.open's Module gives before it sends anything.
#include "binding.h"

#include <kavex/wrapped_samples.h>

namespace kavex_py {

namespace {

PyObject* warning_class = nullptr;

py::object first_of(const DOZ::Wrapped_Samples& w) {
    return w.any() ? py::object(py::int_(w.first)) : py::object(py::none());
}

// As the tool says it.
std::string wrap_text(const DOZ::Wrapped_Samples& w) {
    return std::to_string(w.count) + " of " + std::to_string(w.total) + " samples wrap (the first at address " +
           std::to_string(w.first) + "): past full scale only the low 12 bits of a value play";
}

}  // namespace

void warn_wrapped(const DOZ::Wrapped_Samples& w) {
    if (!w.any()) return;
    py::object warning = py::reinterpret_borrow<py::object>(warning_class)(text(wrap_text(w)));
    warning.attr("count") = w.count;
    warning.attr("first") = w.first;
    warning.attr("total") = w.total;
    // The caller's line is the warning's (stacklevel 1 from here is the
    // Python frame that called the method); a filter that makes it an error
    // raises it here, before the download.
    py::module_::import("warnings").attr("warn")(warning);
}

void bind_wraps(py::module_& m) {
    const std::string doc =
        "A download's samples wrap: their values lie past full scale, so only their low 12 bits play (a code at "
        "the other end of the range). `count`, `first` (the first such sample address) and `total` (the samples "
        "looked at). Given by Module.download before anything is sent; warnings.simplefilter('error', "
        "kavex.WrappedWarning) refuses such a download instead.";
    warning_class = PyErr_NewExceptionWithDoc("kavex.WrappedWarning", doc.c_str(), PyExc_UserWarning, nullptr);
    if (!warning_class) throw py::error_already_set();
    m.add_object("WrappedWarning", py::handle(warning_class));

    using W = DOZ::Wrapped_Samples;
    py::class_<W>(m, "Wrapped_Samples",
                  "The samples of the current record whose value lies past the 12-bit codes (only their low 12 "
                  "bits play). True when any does; unpacks as (count, first).")
        .def_readonly("count", &W::count, "How many samples wrap.")
        .def_property_readonly("first", &first_of,
                               "The address (delay included) of the first that wraps; None when none does.")
        .def_readonly("total", &W::total,
                      "The samples looked at: the delay and the data (0 where the family's words are not 12-bit "
                      "codes).")
        .def("__bool__", &W::any, "True when a sample wraps.")
        .def(
            "__iter__", [](const W& w) { return py::iter(py::make_tuple(w.count, first_of(w))); },
            "count, then first.")
        .def("__repr__", [](const W& w) {
            if (!w.any()) return "<kavex.Wrapped_Samples none of " + std::to_string(w.total) + ">";
            return "<kavex.Wrapped_Samples " + std::to_string(w.count) + " of " + std::to_string(w.total) +
                   ", the first at " + std::to_string(w.first) + ">";
        });
}

}  // namespace kavex_py
