// Python values as the C++ arguments of the library: the type and range
// checks that raise BadArgument with the range, in place of pybind11's
// overload errors.
#include <string>

#include "binding.h"

#include <pybind11/stl/filesystem.h>

namespace kavex_py {

namespace {

// The value as the message shows it: its repr, cut short.
std::string shown(py::handle v) {
    std::string r;
    try {
        // repr runs the value's own Python code, which may itself raise. The message then names
        // only the type, so the refusal still reaches the caller.
        r = py::repr(v).cast<std::string>();
    } catch (const py::error_already_set&) {
        r = std::string("a ") + Py_TYPE(v.ptr())->tp_name;
    }
    // Counted in bytes: a repr of 41 becomes its first 37 plus three dots, 40 in all.
    if (r.size() > 40) r = r.substr(0, 37) + "...";
    return r;
}

bool is_numpy_bool(py::handle v) {
    const std::string name = Py_TYPE(v.ptr())->tp_name;
    return name == "numpy.bool_" || name == "numpy.bool";
}

}  // namespace

// The converters below end in this call with no return after it, so it must leave by an exception.
void bad_argument(const std::string& label, const std::string& wants, py::handle value) {
    fail(DOZ::Outcome_Code::bad_argument, label + " takes " + wants + ", not " + shown(value));
}

// lo is signed and hi unsigned, so a range may reach past INT64_MAX. A negative result comes back
// in the signed member, any other in u.
Integer integer_arg(py::handle v, const std::string& label, int64_t lo, uint64_t hi, const char* what) {
    const std::string wants = (what ? std::string(what) : std::string("an integer")) + " " + std::to_string(lo) +
                              ".." + std::to_string(hi);
    // Floats (even 2.0) and texts are refused, as int() of them would
    // silently round or parse.
    PyObject* index = PyFloat_Check(v.ptr()) ? nullptr : PyNumber_Index(v.ptr());
    if (!index) {
        // Clears the TypeError from PyNumber_Index before bad_argument calls repr, which must not
        // run with an error pending.
        PyErr_Clear();
        bad_argument(label, wants, v);
    }
    const py::object i = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (overflow == 0 && !PyErr_Occurred()) {
        // The sign picks the bound, so signed and unsigned are never compared: for 0..255, -1
        // fails against lo and 256 against hi.
        if (x < 0 ? x >= lo : static_cast<uint64_t>(x) <= hi)
            return x < 0 ? Integer{true, x, 0} : Integer{false, 0, static_cast<uint64_t>(x)};
    } else if (overflow > 0) {
        // Reached from 2^63 upward. At 2^64 this call raises too and returns the largest value, so
        // the error is tested before u.
        const unsigned long long u = PyLong_AsUnsignedLongLong(i.ptr());
        if (!PyErr_Occurred() && u <= hi) return Integer{false, 0, u};
    }
    PyErr_Clear();
    bad_argument(label, wants, v);
}

bool bool_arg(py::handle v, const std::string& label) {
    if (v.ptr() == Py_True) return true;
    if (v.ptr() == Py_False) return false;
    if (is_numpy_bool(v)) return PyObject_IsTrue(v.ptr()) == 1;
    if (!PyFloat_Check(v.ptr())) {
        if (PyObject* index = PyNumber_Index(v.ptr())) {
            // An integer too large for long gives -1 with an error set, so it is refused like 2.
            const long x = PyLong_AsLong(index);
            Py_DECREF(index);
            if ((x == 0 || x == 1) && !PyErr_Occurred()) return x == 1;
        }
        PyErr_Clear();
    }
    bad_argument(label, "True or False (or 1, 0)", v);
}

double real_arg(py::handle v, const std::string& label) {
    // int, float and what has __float__ (numpy scalars); a text does not.
    if (!PyUnicode_Check(v.ptr()) && !PyBytes_Check(v.ptr())) {
        const double x = PyFloat_AsDouble(v.ptr());
        // -1.0 is also a valid value; only a pending error makes it a failure. NaN and infinities
        // pass.
        if (!(x == -1.0 && PyErr_Occurred())) return x;
        PyErr_Clear();
    }
    bad_argument(label, "a number", v);
}

std::string text_arg(py::handle v, const std::string& label) {
    if (PyBytes_Check(v.ptr())) return std::string(PyBytes_AS_STRING(v.ptr()), PyBytes_GET_SIZE(v.ptr()));
    if (PyUnicode_Check(v.ptr())) {
        // Surrogates U+DC80..U+DCFF turn back into the raw bytes they stand for (U+DCFF into
        // 0xFF); others, such as U+D800, fail.
        PyObject* b = PyUnicode_AsEncodedString(v.ptr(), "utf-8", "surrogateescape");
        if (b) {
            std::string s(PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b));
            Py_DECREF(b);
            return s;
        }
        PyErr_Clear();
        bad_argument(label, "text that UTF-8 can encode", v);
    }
    bad_argument(label, "text (a str)", v);
}

uint32_t sn_arg(py::handle v, const std::string& label) {
    return static_cast<uint32_t>(integer_arg(v, label, 0, 255, "a serial number").u);
}

std::optional<std::filesystem::path> folder_arg(py::handle v, const std::string& label, const char* what) {
    if (v.is_none()) return std::nullopt;
    // Either kind of failed conversion falls through to the same message below.
    try {
        return v.cast<std::filesystem::path>();
    } catch (const py::cast_error&) {
    } catch (const py::error_already_set&) {
    }
    bad_argument(label, std::string(what) + " (a str or os.PathLike) or None", v);
}

}  // namespace kavex_py
