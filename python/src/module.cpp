// The compiled part of the kavex package.
#include "binding.h"

#include <pybind11/stl/filesystem.h>

#include <atomic>

#include <kavex/console.h>
#include <kavex/downloader_memo.h>
#include <kavex/output_dir.h>
#include <kavex/version.h>

namespace {

namespace py = pybind11;

// True while the console sink calls a Python function (which must not be
// called once the interpreter ends).
std::atomic<bool> python_sink{false};

// The library's traces to sink(line), one call per line without its line
// end, as print() takes them; a line written in pieces is joined first (per
// thread, so the pieces of two threads never mix).
void set_console(py::object sink) {
    if (sink.is_none()) {
        python_sink = false;
        return DOZ::set_console_sink(DOZ::Console_Sink());
    }
    if (!PyCallable_Check(sink.ptr())) throw py::type_error("the console sink must be callable or None");
    // Held for the process's life: the library may trace at any time.
    auto* fn = new py::object(sink);
    DOZ::set_console_sink([fn](std::string_view t) {
        thread_local std::string pending;
        pending.append(t);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            py::gil_scoped_acquire gil;
            try {
                (*fn)(kavex_py::text(line));
            } catch (py::error_already_set& e) {
                e.discard_as_unraisable("kavex console sink");
            }
        }
    });
    python_sink = true;
}

}  // namespace

PYBIND11_MODULE(_kavex, m) {
    m.doc() = "The Kavex library: API classes for the modules, the simulated bus and the module list.";
    m.attr("__version__") = DOZ::library_version();
    kavex_py::bind_enums(m);
    kavex_py::bind_errors(m);
    kavex_py::bind_wraps(m);
    kavex_py::bind_common(m);
    kavex_py::bind_arrays(m);
    kavex_py::bind_families(m);
    kavex_py::bind_groups(m);
    kavex_py::bind_sim(m);
    kavex_py::bind_driver(m);

    // Quiet as the tool: no traces unless asked for.
    DOZ::set_console_sink(DOZ::Console_Sink());
    // As the tool: a boot that failed after its first stage in another
    // process is finished by the next open of the module.
    DOZ::set_downloader_memo_file(DOZ::state_downloader_memo_file());

    m.def("output_dir", &DOZ::output_dir,
          "Where the library writes files under relative names: this process's folder of the log layout (see "
          "log_dir), or the folder set_output_dir named.");
    m.def(
        "set_output_dir",
        [](kavex_py::Folder_Arg dir) {
            const auto folder = kavex_py::folder_arg(dir.value, "set_output_dir: dir");
            if (!folder) kavex_py::bad_argument("set_output_dir: dir", "a folder (a str or os.PathLike)", dir.value);
            kavex_py::name_output_dir(*folder);
        },
        py::arg("dir"),
        "Every file of the objects built from now on goes directly into dir (log files, dumps), as with "
        "KAVEX_LOG_DIR: no folder per module.");
    m.def("log_dir", &kavex_py::log_dir,
          "Where this process's log files go: by default its own folder below the per-user state folder, "
          "$XDG_STATE_HOME/kavex/logs/<UTC time>-<pid> (~/.local/state/kavex/logs/...), with one folder per module "
          "in it ('AWG-SN1'); the folder KAVEX_LOG_DIR or set_output_dir named; or the current folder when the "
          "state folder cannot be written.");
    m.def("set_console", &set_console, py::arg("sink"),
          "Sends the library's console traces (search walks, firmware loads, port dumps) to sink(line), one call "
          "per line without its line end (print will do), with the GIL, from the thread that works; None drops "
          "them, which is the default.");
    m.def(
        "reset_console",
        [] {
            python_sink = false;
            DOZ::reset_console_sink();
        },
        "Console traces go to the process's standard output (the C library's, not sys.stdout).");
    m.def("_start_logs", &kavex_py::start_logs, "Chooses the log layout of this process (at import).");
    m.def(
        "_at_exit",
        [] {
            if (python_sink) DOZ::set_console_sink(DOZ::Console_Sink());
            python_sink = false;
            kavex_py::finish_logs();
        },
        "Before the interpreter ends: the console sink leaves Python, and 'latest' names this process's logs.");
}
