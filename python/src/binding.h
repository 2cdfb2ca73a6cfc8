#pragma once
// Shared pieces of the Python module: the per-object wrapper that serialises
// calls on one API object and releases the GIL around them, the failure that
// becomes a kavex exception, and helpers that bind member functions as
// methods and get_x/set_x pairs as properties.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <kavex/common_api.h>
#include <kavex/outcome.h>
#include <kavex/progress_observer.h>
#include <kavex/wrapped_samples.h>

namespace kavex_py {

namespace py = pybind11;

// A failed operation: raised as the kavex exception of its outcome code (or
// kavex.Error itself when `coded` is false).
struct Outcome_Error {
    DOZ::Outcome outcome;
    bool coded = true;
};
[[noreturn]] inline void fail(DOZ::Outcome_Code code, std::string message) {
    DOZ::Outcome o;
    o.code = code;
    o.message = std::move(message);
    throw Outcome_Error{std::move(o), true};
}
[[noreturn]] inline void fail_uncoded(std::string message) {
    DOZ::Outcome o;
    o.message = std::move(message);
    throw Outcome_Error{std::move(o), false};
}

// Text from the library as a Python str; bytes that are not UTF-8 (an EEPROM
// name can hold any byte) are kept as surrogate escapes instead of raising.
py::str text(const std::string& s);

// One API object as Python holds it. The library is one client thread per
// object: every call takes `mutex`, and takes it only after the GIL is
// released, so a thread waiting here never blocks other Python threads and a
// progress callback (which takes the GIL under the mutex) cannot deadlock.
class Api_Object {
public:
    Api_Object(std::unique_ptr<DOZ::Common_API> api, const char* class_name);
    virtual ~Api_Object();
    Api_Object(const Api_Object&) = delete;
    Api_Object& operator=(const Api_Object&) = delete;

    // Runs f on the API object (as class C) without the GIL and under the
    // object's lock. With `check`, a non-ok outcome afterwards raises; an
    // exception a progress callback raised during the call is raised first.
    template <class C, class F>
    auto run(F&& f, bool check) {
        using R = std::invoke_result_t<F&, C&>;
        std::optional<DOZ::Outcome> failure;
        bool coded = true;
        [[maybe_unused]] std::conditional_t<std::is_void_v<R>, char, std::optional<R>> result{};
        refuse_reentry();
        {
            py::gil_scoped_release nogil;
            const Lock lock(*this);
            try {
                if (!api_ || api_->is_disposed()) {
                    failure = DOZ::Outcome{DOZ::Outcome_Code::not_open,
                                           std::string("the ") + class_name_ + " object is disposed", 0};
                } else {
                    C& c = static_cast<C&>(*api_);
                    if constexpr (std::is_void_v<R>)
                        f(c);
                    else
                        result.emplace(f(c));
                    if (check && !api_->get_outcome().ok()) failure = api_->get_outcome();
                }
            } catch (const std::logic_error& e) {
                failure = DOZ::Outcome{DOZ::Outcome_Code::not_open, e.what(), 0};
            } catch (const std::exception& e) {
                // A condition the library cannot continue from: the outcome
                // it noted (when any) names the kind, the text says what.
                const DOZ::Outcome& o = api_->get_outcome();
                failure = DOZ::Outcome{o.code, e.what(), o.later_failures};
                if (!o.message.empty() && o.message != e.what()) failure->message += " (" + o.message + ")";
                coded = !o.ok();
            }
        }
        raise_callback_error();
        if (failure) throw Outcome_Error{std::move(*failure), coded};
        if constexpr (!std::is_void_v<R>) return std::move(*result);
    }

    // The object's lock, held by one call at a time; it notes the thread that
    // holds it, so that a call from that thread's own progress callback is
    // refused (refuse_reentry) rather than waiting for itself.
    class Lock {
    public:
        explicit Lock(Api_Object& o) : o_(o), lock_(o.mutex_) { o_.owner_ = std::this_thread::get_id(); }
        ~Lock() { o_.owner_ = std::thread::id(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        Api_Object& o_;
        std::lock_guard<std::mutex> lock_;
    };
    // Raises kavex.Error when this thread holds the lock already (a call from
    // inside an operation's progress callback). Called with the GIL.
    void refuse_reentry() const;

    // The progress callback (None removes it); called with the GIL.
    void set_observer(py::object fn);
    const py::object& observer() const { return observer_; }
    // Disposes the API object (a second call does nothing).
    void dispose();
    bool disposed();
    const char* class_name() const { return class_name_; }
    // For the simulator's readers, which take the object under its Lock.
    DOZ::Common_API* api() { return api_.get(); }

    // The folder the log layout gave this object (none when the caller chose
    // one or the files go straight to the output directory), and whether it
    // is the folder of an object not opened yet. Under the object's lock.
    std::optional<std::filesystem::path> layout_folder;
    bool layout_unopened = false;
    // Before opening module sn (under the lock): the object's files go to the
    // module's folder of this process. The folder of an object not opened
    // yet becomes the module's, with the files already in it.
    void enter_module_folder(DOZ::Common_API& api, const char* family, uint32_t sn);

private:
    void notify(const DOZ::Progress_Report& report);
    void raise_callback_error();

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::unique_ptr<DOZ::Common_API> api_;
    const char* class_name_;
    py::object observer_ = py::none();           // guarded by the GIL
    std::optional<py::error_already_set> error_;  // a callback's exception, guarded by the GIL
};

// The Python classes of the family API objects: one C++ type per class.
template <class T>
class Family_Object : public Api_Object {
public:
    explicit Family_Object(const char* name) : Api_Object(make(name), name) {}

private:
    static std::unique_ptr<DOZ::Common_API> make(const char* name);
};

// --- arguments -----------------------------------------------------------------
// A number, flag or text argument is taken from Python as it comes and
// converted, with the GIL, to the C++ type T: a value of another type or
// outside T's range raises BadArgument naming the argument and the range, and
// never pybind11's "incompatible function arguments".
template <class T>
struct Arg {
    py::object value;
};
// A folder argument: None, a str or an os.PathLike (folder_arg converts it).
struct Folder_Arg {
    py::object value;
};
template <class T>
inline constexpr bool checked_v = std::is_arithmetic_v<T> || std::is_same_v<T, std::string>;
// What a bound function takes from Python for a C++ parameter of type T.
template <class T>
using Param = std::conditional_t<checked_v<std::decay_t<T>>, Arg<std::decay_t<T>>, std::decay_t<T>>;

// BadArgument: "<label> takes <wants>, not <value>".
[[noreturn]] void bad_argument(const std::string& label, const std::string& wants, py::handle value);

// An integer lo..hi (anything operator.index takes: int, an IntEnum, numpy integers).
struct Integer {
    bool negative;
    int64_t s;   // when negative
    uint64_t u;  // when not
};
Integer integer_arg(py::handle v, const std::string& label, int64_t lo, uint64_t hi, const char* what = nullptr);
bool bool_arg(py::handle v, const std::string& label);
double real_arg(py::handle v, const std::string& label);
// A str (UTF-8; the surrogate escapes of text() give back their bytes) or bytes as they are.
std::string text_arg(py::handle v, const std::string& label);
// A module serial number, 0..255 (one byte on the wire).
uint32_t sn_arg(py::handle v, const std::string& label);
// A folder (or file): None, a str or an os.PathLike.
std::optional<std::filesystem::path> folder_arg(py::handle v, const std::string& label, const char* what = "a folder");

template <class T>
T from_python(py::handle v, const std::string& label) {
    if constexpr (std::is_same_v<T, bool>) {
        return bool_arg(v, label);
    } else if constexpr (std::is_integral_v<T>) {
        const Integer i = integer_arg(v, label, static_cast<int64_t>(std::numeric_limits<T>::min()),
                                      static_cast<uint64_t>(std::numeric_limits<T>::max()));
        return i.negative ? static_cast<T>(i.s) : static_cast<T>(i.u);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(real_arg(v, label));
    } else {
        return text_arg(v, label);
    }
}
template <class T>
std::decay_t<T> take(const Param<T>& p, const std::string& label) {
    if constexpr (checked_v<std::decay_t<T>>)
        return from_python<std::decay_t<T>>(p.value, label);
    else
        return p;
}

// --- bound member functions --------------------------------------------------
// A member function of class C as a Python method (self, f's arguments...)
// run on the object; strings come back as str. A const member function only
// reads stored values and never raises for an older failure; any other asks
// the module or starts an operation, and raises as operations do. Each
// argument has a label for the BadArgument it may raise (the property's or
// method's name, or "method: argument").
template <class R>
auto to_python(R&& v) {
    if constexpr (std::is_same_v<std::decay_t<R>, std::string>)
        return text(v);
    else
        return std::forward<R>(v);
}

template <std::size_t N>
using Labels = std::array<std::string, N>;

template <class... A, std::size_t... I>
std::tuple<std::decay_t<A>...> take_all(std::index_sequence<I...>, const Labels<sizeof...(A)>& labels,
                                        const Param<A>&... a) {
    return std::tuple<std::decay_t<A>...>{take<A>(a, labels[I])...};
}

template <bool check, class C, class R, class... A, class F>
auto bound(F f, Labels<sizeof...(A)> labels) {
    return [f, labels](Api_Object& o, Param<A>... a) {
        auto args = take_all<A...>(std::index_sequence_for<A...>{}, labels, a...);
        auto call_f = [&](C& c) -> decltype(auto) {
            return std::apply([&](auto&... v) -> decltype(auto) { return (c.*f)(v...); }, args);
        };
        if constexpr (std::is_void_v<R>)
            o.run<C>([&](C& c) { call_f(c); }, check);
        else
            return to_python(o.run<C>([&](C& c) -> std::decay_t<R> { return call_f(c); }, check));
    };
}
template <class C, class R, class... A, class... L>
auto call(R (C::*f)(A...) const, L... labels) {
    static_assert(sizeof...(L) == sizeof...(A), "one label per argument");
    return bound<false, C, R, A...>(f, Labels<sizeof...(A)>{std::string(labels)...});
}
template <class C, class R, class... A, class... L>
auto call(R (C::*f)(A...), L... labels) {
    static_assert(sizeof...(L) == sizeof...(A), "one label per argument");
    return bound<true, C, R, A...>(f, Labels<sizeof...(A)>{std::string(labels)...});
}
// A member function that does not start an operation: the outcome it would
// leave is the previous operation's, so it never raises for it.
template <class C, class R, class... A, class... L>
auto peek(R (C::*f)(A...), L... labels) {
    static_assert(sizeof...(L) == sizeof...(A), "one label per argument");
    return bound<false, C, R, A...>(f, Labels<sizeof...(A)>{std::string(labels)...});
}

// get_x/set_x pairs as properties.
template <class Cls, class G, class S>
void property(Cls& cls, const char* name, G g, S s, const char* doc) {
    cls.def_property(name, call(g), call(s, name), doc);
}
template <class Cls, class G>
void readonly(Cls& cls, const char* name, G g, const char* doc) {
    cls.def_property_readonly(name, call(g), doc);
}
template <class Cls, class G, class S>
void peek_property(Cls& cls, const char* name, G g, S s, const char* doc) {
    cls.def_property(name, peek(g), call(s, name), doc);
}
// A setter the API has no getter for: a method set_x(v).
template <class Cls, class S>
void set_only(Cls& cls, const char* name, S s, const char* doc) {
    cls.def(name, call(s, name), py::arg("value"), doc);
}
// An operation: a method that raises on failure and gives f's result; its
// arguments are named by `args` (py::arg), which also label its BadArgument.
template <class Cls, class C, class R, class... A, class... Args>
void operation(Cls& cls, const char* name, R (C::*f)(A...), const char* doc, const Args&... args) {
    static_assert(sizeof...(Args) == sizeof...(A), "one py::arg per argument");
    cls.def(name, bound<true, C, R, A...>(f, Labels<sizeof...(A)>{std::string(name) + ": " + args.name...}), args...,
            doc);
}

// --- log folders (logs.cpp) -------------------------------------------------------
// Chooses this process's log layout (at import); warns when a folder cannot
// be written.
void start_logs();
// At exit: "latest" points at this process's folder when it holds files.
void finish_logs();
// kavex.set_output_dir: every file directly in `dir` from now on.
void name_output_dir(const std::filesystem::path& dir);
// Where this process's logs go.
std::filesystem::path log_dir();
// The folder for a new API object of `family`: its module's, or one of its
// own until it opens one; none outside the per-process layout.
std::optional<std::filesystem::path> object_log_folder(const char* family, std::optional<uint32_t> sn);
// The folder of module sn of `family` in this process's layout, if any.
std::optional<std::filesystem::path> module_log_folder(const char* family, uint32_t sn);

// --- module parts ------------------------------------------------------------------
void bind_errors(py::module_& m);
void bind_enums(py::module_& m);
void bind_common(py::module_& m);
void bind_families(py::module_& m);
void bind_groups(py::module_& m);
void bind_arrays(py::module_& m);
void bind_sim(py::module_& m);
void bind_driver(py::module_& m);
void bind_wraps(py::module_& m);

// A kavex.WrappedWarning when a sample of `w` wraps (with the GIL); raised
// instead where a warnings filter makes it an error.
void warn_wrapped(const DOZ::Wrapped_Samples& w);

// The enumerations as Python objects (enum.IntEnum members).
py::object outcome_code(DOZ::Outcome_Code code);
py::object progress_phase(DOZ::Progress_Phase phase);

// The AWG_API class object's lock and API, for the memory reader.
Api_Object& api_object(py::handle h);

}  // namespace kavex_py

namespace pybind11::detail {
// Arg<T> takes any object (the conversion raises, not the overload lookup),
// and shows in signatures as the type it stands for.
template <class T>
constexpr auto arg_type_name() {
    if constexpr (std::is_same_v<T, bool>) return const_name("bool");
    else if constexpr (std::is_floating_point_v<T>) return const_name("float");
    else if constexpr (std::is_same_v<T, std::string>) return const_name("str");
    else return const_name("int");
}
template <class T>
struct type_caster<kavex_py::Arg<T>> {
    using Value = kavex_py::Arg<T>;
    PYBIND11_TYPE_CASTER(Value, arg_type_name<T>());
    bool load(handle src, bool) {
        value.value = reinterpret_borrow<object>(src);
        return true;
    }
    static handle cast(const kavex_py::Arg<T>& a, return_value_policy, handle) { return a.value.inc_ref(); }
};
template <>
struct type_caster<kavex_py::Folder_Arg> {
    PYBIND11_TYPE_CASTER(kavex_py::Folder_Arg, const_name("Optional[os.PathLike]"));
    bool load(handle src, bool) {
        value.value = reinterpret_borrow<object>(src);
        return true;
    }
    static handle cast(const kavex_py::Folder_Arg& a, return_value_policy, handle) { return a.value.inc_ref(); }
};
}  // namespace pybind11::detail

namespace kavex_py {
// numpy parts (arrays.cpp), bound in common.cpp and families.cpp.
void user_samples(Api_Object& o, py::object samples, py::object markers);
py::object generator_samples(Api_Object& o);
// An array that owns v's data (moved, not copied).
template <class T>
pybind11::array_t<T> owning_array(std::vector<T>&& v);
}  // namespace kavex_py
