// The compiled part of the kavex package.
#include "binding.h"

#include <pybind11/stl/filesystem.h>

#include <kavex/console.h>
#include <kavex/output_dir.h>
#include <kavex/version.h>

// Runs when Python first imports _kavex and fills the module in one pass.
PYBIND11_MODULE(_kavex, m) {
    namespace py = pybind11;
    m.doc() = "The Kavex library: API classes for the modules, the simulated bus and the module list.";
    m.attr("__version__") = DOZ::library_version();
    // The enums come first because the exception translator set up by bind_errors converts codes
    // through outcome_code, which needs its class to exist. The families come later, as their base
    // class Api_Object must be registered before them.
    kavex_py::bind_enums(m);
    kavex_py::bind_errors(m);
    kavex_py::bind_common(m);
    kavex_py::bind_arrays(m);
    kavex_py::bind_families(m);
    kavex_py::bind_groups(m);
    kavex_py::bind_sim(m);

    m.def("output_dir", &DOZ::output_dir, "Where the library writes files under relative names ('.' by default).");
    m.def("set_output_dir", &DOZ::set_output_dir, py::arg("dir"),
          "Sets the process-wide output directory (log files, dumps).");
    m.def(
        "set_console",
        [](py::object sink) {
            // None installs an empty sink and returns early, before the callable check that it
            // would fail.
            if (sink.is_none()) return DOZ::set_console_sink(DOZ::Console_Sink());
            // Checked before anything changes, so a wrong argument leaves the current sink in
            // place.
            if (!PyCallable_Check(sink.ptr())) throw py::type_error("the console sink must be callable or None");
            // Held for the process's life: the library may trace at any time.
            auto* fn = new py::object(sink);
            DOZ::set_console_sink([fn](std::string_view t) {
                // The trace may come from a thread without the GIL, which is needed even to build
                // the string.
                py::gil_scoped_acquire gil;
                try {
                    (*fn)(kavex_py::text(std::string(t)));
                } catch (py::error_already_set& e) {
                    // An exception in the sink must not unwind into the library's working code. It
                    // is reported through sys.unraisablehook and the operation goes on.
                    e.discard_as_unraisable("kavex console sink");
                }
            });
        },
        py::arg("sink"),
        "Sends the library's console traces to sink(text) (called with the GIL from the working thread); None "
        "drops them.");
    m.def("reset_console", &DOZ::reset_console_sink, "Console traces go to standard output again.");
}
