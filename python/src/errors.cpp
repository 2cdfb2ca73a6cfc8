// The exception hierarchy: kavex.Error (a RuntimeError) and one subclass per
// outcome code, named after it (not_open -> NotOpen). BadArgument is also a
// ValueError, since it stands for input the caller got wrong.
#include "binding.h"

#include <map>

#include <kavex/outcome.h>

namespace kavex_py {

namespace {

// Owned reference to kavex.Error, set once by bind_errors and never released, so the raw pointer
// stays valid for the translator. It is both the base of the per-code classes and the class raised
// when no closer one applies.
PyObject* error_class = nullptr;
// Filled by the loop in bind_errors and read by the translator. A code without an entry is still
// raised, as plain Error.
std::map<DOZ::Outcome_Code, PyObject*> code_classes;

// Drops each underscore and raises the letter after it, as well as the first: not_open gives
// NotOpen, no_fpga gives NoFpga. Only a..z are shifted, by 32, so 'o' (111) becomes 'O' (79) and a
// digit or capital passes unchanged.
std::string camel(const char* name) {
    std::string out;
    bool upper = true;
    for (const char* p = name; *p; ++p) {
        if (*p == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(*p - ('a' <= *p && *p <= 'z' ? 'a' - 'A' : 0)) : *p;
        upper = false;
    }
    return out;
}

PyObject* new_class(py::module_& m, const std::string& name, const std::string& doc, PyObject* bases) {
    const std::string qualified = "kavex." + name;
    // Python wants the dotted form here and takes the part before the last dot as the class's
    // __module__. bases may be a single class or a tuple; bind_errors passes both kinds.
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc.c_str(), bases, nullptr);
    if (!cls) throw py::error_already_set();
    // add_object takes a reference of its own, so the one from the creation stays with the
    // returned pointer. It also refuses a name the module already has, so two codes must not give
    // the same class name.
    m.add_object(name.c_str(), py::handle(cls));  // the module keeps a reference
    return cls;
}

// The outcome codes a failure can carry, in their declared order.
constexpr DOZ::Outcome_Code FAILURE_CODES[] = {
    DOZ::Outcome_Code::not_open,        DOZ::Outcome_Code::not_found,
    DOZ::Outcome_Code::out_of_pages,    DOZ::Outcome_Code::ram_not_written,
    DOZ::Outcome_Code::transfer_failed, DOZ::Outcome_Code::module_gone,
    DOZ::Outcome_Code::image_refused,   DOZ::Outcome_Code::no_fpga,
    DOZ::Outcome_Code::not_supported,   DOZ::Outcome_Code::boot_firmware_running,
    DOZ::Outcome_Code::file_error,      DOZ::Outcome_Code::bad_argument,
    DOZ::Outcome_Code::busy,
};

// A code added to FAILURE_CODES needs a case here too, or its class gets an empty docstring.
const char* code_doc(DOZ::Outcome_Code c) {
    switch (c) {
        case DOZ::Outcome_Code::not_open: return "No module connection: never opened, closed, or the object is disposed.";
        case DOZ::Outcome_Code::not_found: return "A search found no such module.";
        case DOZ::Outcome_Code::out_of_pages: return "Too few free uPages for the download: the waveform does not fit.";
        case DOZ::Outcome_Code::ram_not_written: return "The module never reported a RAM as written.";
        case DOZ::Outcome_Code::transfer_failed: return "A USB transfer failed; the module is still there.";
        case DOZ::Outcome_Code::module_gone: return "The module left the bus.";
        case DOZ::Outcome_Code::image_refused: return "A firmware image was refused before anything was sent.";
        case DOZ::Outcome_Code::no_fpga: return "An FPGA register operation on a module without an FPGA.";
        case DOZ::Outcome_Code::not_supported: return "The operation does nothing for this model.";
        case DOZ::Outcome_Code::boot_firmware_running: return "The module runs its boot firmware only.";
        case DOZ::Outcome_Code::file_error: return "A file could not be read or written.";
        case DOZ::Outcome_Code::bad_argument: return "An argument out of range (also a ValueError).";
        case DOZ::Outcome_Code::busy: return "The module is held by another object or program.";
        default: return "";
    }
}

}  // namespace

void bind_errors(py::module_& m) {
    error_class = new_class(m, "Error",
                            "A failed operation of the library. `code` is the Outcome_Code (None for a failure "
                            "without one), `message` the library's one-line text, `later_failures` how many "
                            "further failures the operation met.",
                            PyExc_RuntimeError);
    for (DOZ::Outcome_Code c : FAILURE_CODES) {
        // With both bases, BadArgument is caught by "except kavex.Error" and by "except
        // ValueError". Error comes first, so its attributes win in the lookup.
        py::tuple bases = c == DOZ::Outcome_Code::bad_argument
                              ? py::make_tuple(py::handle(error_class), py::handle(PyExc_ValueError))
                              : py::make_tuple(py::handle(error_class));
        code_classes[c] = new_class(m, camel(DOZ::outcome_name(c)), code_doc(c), bases.ptr());
    }

    // pybind11 takes a plain function pointer here, so the lambda can capture nothing; that is why
    // the classes live at namespace scope.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Any exception other than Outcome_Error leaves this function again, and pybind11 then
            // offers it to the next translator.
            if (p) std::rethrow_exception(p);
        } catch (const Outcome_Error& e) {
            PyObject* cls = error_class;
            if (e.coded) {
                auto it = code_classes.find(e.outcome.code);
                if (it != code_classes.end()) cls = it->second;
            }
            // The instance is built first, with the message as its only argument, so that str(exc)
            // gives the message and the attributes can be set before it is raised.
            py::object exc = py::reinterpret_borrow<py::object>(cls)(text(e.outcome.message));
            exc.attr("code") = e.coded ? outcome_code(e.outcome.code) : py::none();
            exc.attr("message") = text(e.outcome.message);
            exc.attr("later_failures") = e.outcome.later_failures;
            // Sets the Python error with a reference of its own, so exc may go out of scope
            // afterwards.
            PyErr_SetObject(cls, exc.ptr());
        }
    });
}

}  // namespace kavex_py
