// The module interface from Python: kavex.open(sn) gives a Module (a context
// manager) whose settings are its family's table, as a mapping (Setting
// rows with their range now) and by item (m["sine.freq"] = "1 MHz"), every
// value checked by the library before anything is sent; its verbs raise the
// outcome's exception. kavex.settings_table(family) gives a family's table
// without a module.
#include "binding.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <mutex>

#include <kavex/command_policy.h>
#include <kavex/module.h>
#include <kavex/module_list.h>
#include <kavex/output_dir.h>

namespace kavex_py {

namespace {

using DOZ::Setting;
using DOZ::Setting_Kind;

// One module as Python holds it: every call takes `mutex`, after the GIL is
// released (as Api_Object does).
class Module_Object {
public:
    // Takes sole ownership of the module. open hands over a non-null pointer, and only close and
    // the destructor reset it.
    explicit Module_Object(std::unique_ptr<DOZ::Driver::Module> m) : module_(std::move(m)) {}
    // Python drops its last reference with the GIL held. The GIL is let go before the wait for the
    // mutex, so that destroying the module doesn't stop the other Python threads.
    ~Module_Object() {
        py::gil_scoped_release nogil;
        // Declared after nogil, so it is destroyed first: the mutex is free again before the
        // thread waits for the GIL. With the two lines swapped, a thread could hold the mutex
        // while waiting for the GIL. The same order is kept in run, close and closed.
        const std::lock_guard<std::mutex> lock(mutex_);
        module_.reset();
    }

    // f on the module, without the GIL; a closed module raises NotOpen, a
    // condition the library cannot go on from raises kavex.Error.
    template <class F>
    auto run(F&& f) -> decltype(f(std::declval<DOZ::Driver::Module&>())) {
        using R = decltype(f(std::declval<DOZ::Driver::Module&>()));
        // Failures are carried out of the locked block in this variable and thrown after it, when
        // the mutex is free and the GIL is held again.
        std::optional<DOZ::Outcome> failure;
        // False when the library threw while its last outcome was still ok, so that the code in
        // failure says nothing about the error.
        bool coded = true;
        // std::optional<void> is not a type, so a void f gets an unused char here. For other
        // results the optional means that R needs no default constructor.
        [[maybe_unused]] std::conditional_t<std::is_void_v<R>, char, std::optional<R>> result{};
        {
            py::gil_scoped_release nogil;
            const std::lock_guard<std::mutex> lock(mutex_);
            // Tested under the lock, because another thread may close the module while this one
            // waits for the mutex.
            if (!module_) {
                failure = DOZ::Outcome{DOZ::Outcome_Code::not_open, "the module is closed", 0};
            } else {
                // Nothing derived from std::exception leaves this block as it is, whatever its
                // type. An f that wants a KeyError must therefore report the missing key through a
                // captured variable or its result and let the caller throw.
                try {
                    if constexpr (std::is_void_v<R>)
                        f(*module_);
                    else
                        result.emplace(f(*module_));
                } catch (const std::exception& e) {
                    // The code comes from the module's last outcome and the message from the
                    // exception. That outcome is read while the lock is still held, so it can't
                    // belong to another thread's call.
                    failure = DOZ::Outcome{module_->outcome().code, e.what(), 0};
                    coded = !module_->outcome().ok();
                }
            }
        }
        if (failure) throw Outcome_Error{std::move(*failure), coded};
        // Without a failure f has returned, so result holds a value here.
        if constexpr (!std::is_void_v<R>) return std::move(*result);
    }
    // An operation: its outcome raised when it is not ok.
    template <class F>
    void operation(F&& f) {
        // f must return an Outcome. An exception or a closed module is already thrown by run, so
        // the test below sees only outcomes that f returned normally.
        const DOZ::Outcome o = run(std::forward<F>(f));
        if (!o.ok()) throw Outcome_Error{o, true};
    }
    // May be called more than once: a second call finds module_ null and does nothing. It waits
    // for an operation running on another thread to end, since run holds the mutex for the whole
    // of f. __exit__ calls it and returns nothing, so an exception from the with block still
    // reaches the caller.
    void close() {
        py::gil_scoped_release nogil;
        const std::lock_guard<std::mutex> lock(mutex_);
        // Dispose is called on the API object while the module that gives access to it still
        // exists, so it must come before the reset.
        if (module_) module_->api().Dispose();
        module_.reset();
    }
    // Takes the mutex too, so it waits for an operation in progress on another thread. The answer
    // can be out of date once it returns, which is why run makes its own test.
    bool closed() {
        py::gil_scoped_release nogil;
        const std::lock_guard<std::mutex> lock(mutex_);
        return !module_;
    }

private:
    // Guards module_ and lets one operation at a time through to the library. It is not recursive,
    // so an f given to run must not call run, operation, close or closed on the same object.
    std::mutex mutex_;
    // Null means closed. Nothing sets it again after that, so a closed object stays closed.
    std::unique_ptr<DOZ::Driver::Module> module_;
};

// A row of a table as Python sees it, with its range as the module gives it
// now (or the table's, without a module).
struct Setting_View {
    // A copy of the row, not a pointer into the table, so a Setting that Python keeps remains
    // usable after the module is closed.
    Setting s;
    // Taken when the row is looked up and not refreshed later: after a change that moves a range,
    // the row must be fetched again. Without a module it is empty for booleans, enumerations and
    // lists.
    std::optional<DOZ::Setting_Range> range;
};

// The rows of a table, as a mapping key -> Setting_View; bound to a module
// (its ranges now) or to a table alone.
struct Settings_View {
    // One of the two pointers is set and the other is null: the settings property sets module,
    // settings_table sets table. Sharing the Module_Object keeps it alive as long as the mapping,
    // but does not keep it open, so the mapping's calls raise NotOpen after a close.
    std::shared_ptr<Module_Object> module;
    // Tested first by rows, at and rules. When it is null they use module without a further test.
    std::shared_ptr<DOZ::Settings_Table> table;

    // Gives copies of the rows, made under the module's lock when there is one, so callers can
    // walk them while other threads use the module.
    std::vector<Setting> rows() const {
        if (table) return table->settings();
        return module->run([](DOZ::Driver::Module& m) { return m.settings(); });
    }
    Setting_View at(const std::string& key) const {
        Setting_View v;
        if (table) {
            // The pointer leads into the table and is null for an unknown key. The row is copied
            // before the function returns.
            const Setting* s = table->find(key);
            if (!s) throw py::key_error(key);
            v.s = *s;
            // Only numbers have limits to give. Without a module they are the fixed ones of the
            // row, so min and max are None in Python for the other kinds.
            if (s->kind == Setting_Kind::integer || s->kind == Setting_Kind::real || s->kind == Setting_Kind::raw_word)
                v.range = DOZ::Setting_Range{s->min, s->max, false, s->min, s->range};
            return v;
        }
        // Row and range are fetched in one run, so both belong to the same state of the module. A
        // missing key comes back as false, because a key_error thrown inside would be caught by
        // run and turned into an Outcome_Error.
        const bool found = module->run([&](DOZ::Driver::Module& m) {
            const Setting* s = m.table().find(key);
            if (!s) return false;
            // The pointer from find is used only while the lock is held; v keeps a copy.
            v.s = *s;
            v.range = m.range(key);
            return true;
        });
        if (!found) throw py::key_error(key);
        return v;
    }
};

// A reading as a Python value: int, float, bool, a choice's name, a list's
// rows as text; None when it is not known.
py::object value_of(const Setting& s, const DOZ::Setting_Reading& r) {
    // Comes before the switch, so that an unknown reading is None for each kind and its value
    // field is not looked at.
    if (!r.known) return py::none();
    switch (s.kind) {
        case Setting_Kind::boolean: return py::bool_(r.value != 0);
        case Setting_Kind::real: return py::float_(r.value);
        case Setting_Kind::enumeration:
            // Readings carry numbers as double, so the choice's value is converted for the
            // comparison: a reading of 2.0 gives the name of the choice whose value is 2. A number
            // that matches no choice is returned as an int instead of raising.
            for (const DOZ::Setting_Choice& c : s.choices)
                if (static_cast<double>(c.value) == r.value) return text(c.name);
            return py::int_(static_cast<long long>(r.value));
        case Setting_Kind::list: return text(r.text);
        // Integers and raw words arrive here. The reading is a double, and the cast makes it a
        // Python int: 31.0 becomes 31.
        default: return py::int_(static_cast<unsigned long long>(r.value));
    }
}

// A value from Python as the library's parser reads it: a bool as on/off,
// an int in full, a float, or text ("1 MHz", "0x1F", "sine").
std::string value_text(const std::string& key, py::handle v, std::optional<double>& number) {
    // Must come before the integer test: Python's bool is a subclass of int, so True would
    // otherwise be sent on as "1" instead of "on".
    if (PyBool_Check(v.ptr())) return v.ptr() == Py_True ? "on" : "off";
    // Accepts whatever has __index__, such as NumPy integers, not just int. PyNumber_Index returns
    // a new reference, so it is stolen, not borrowed. The number goes on as decimal text, with no
    // fixed-width C++ integer in between that could overflow.
    if (PyIndex_Check(v.ptr())) return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr())));
    // A float is handed back through number, and the returned text is then empty. Callers must
    // look at number first and use the text only when number is unset.
    if (PyFloat_Check(v.ptr())) {
        number = v.cast<double>();
        return {};
    }
    if (PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr())) return text_arg(v, key);
    // Other types, None or a list for example, are refused here with the key in the message,
    // before the module is touched.
    bad_argument(key, "a number, a bool or a str", v);
}

py::object kind_name(Setting_Kind k) { return py::str(DOZ::setting_kind_name(k)); }

// Arguments are converted while the GIL is held, then the bus search and the opening run without
// it, and the outcome is judged once it is held again. No Python object may be touched in the
// block between.
std::shared_ptr<Module_Object> open(py::handle sn_value, py::handle folder_value) {
    const uint32_t sn = sn_arg(sn_value, "open: sn");
    const std::optional<std::filesystem::path> folder = folder_arg(folder_value, "open: output_folder");
    // Declared outside the block, so that the result outlives the released GIL and can be checked
    // and thrown afterwards.
    DOZ::Opened_Module opened;
    {
        py::gil_scoped_release nogil;
        // The module's family first, for its folder in the log layout.
        DOZ::Open_Options options;
        std::optional<DOZ::Family> family;
        // The first entry with this serial number wins. Once product_id is set, the condition
        // fails for the rest of the list, so a second entry with the same number changes nothing.
        for (const DOZ::Module_Entry& e : DOZ::list_modules(false).modules)
            if (e.sn == sn && !options.product_id) {
                options.product_id = e.product_id;
                options.cat = e.cat;
                family = DOZ::family_of(e.product_id, e.cat);
            }
        // The caller's folder has priority, then the log folder of the family found above. With
        // neither, where stays empty and no folder is set.
        std::optional<std::filesystem::path> where = folder;
        if (!where && family) where = module_log_folder(DOZ::family_name(*family), sn);
        // Declared outside the if, so that the scope lasts through open_module to the end of this
        // block and does not end with the if statement.
        std::optional<DOZ::Output_Dir_Scope> scope;
        if (where) scope.emplace(*where);
        // Without a matching entry no opening is tried. The outcome is filled in by hand and
        // raised below like one from the library.
        if (options.product_id)
            opened = DOZ::open_module(sn, DOZ::Open_Kind::configure, options);
        else
            opened.outcome = DOZ::Outcome{DOZ::Outcome_Code::not_found,
                                          "no module with serial number " + std::to_string(sn) + " on the bus", 0};
        // The scope above ends with this block, while the API object lives on, so the folder is
        // given to the object as well.
        if (opened.module && where) opened.module->api().set_output_folder(*where);
    }
    // Success needs both a module and an acceptable outcome. On other outcomes the module, if
    // there is one, is destroyed with opened as the exception leaves.
    const DOZ::Outcome& o = opened.outcome;
    // no_fpga after opening is what the model is: its register operations send nothing.
    if (!opened.module || (!o.ok() && o.code != DOZ::Outcome_Code::no_fpga)) throw Outcome_Error{o, true};
    return std::make_shared<Module_Object>(std::move(opened.module));
}

// The properties of Setting read just the copied row and range, so they need no lock and raise no
// NotOpen. The methods of Settings go back to the table or the module at each call.
void bind_setting(py::module_& m) {
    py::class_<Setting_View>(m, "Setting", "One row of a family's settings table.")
        .def_property_readonly("key", [](const Setting_View& v) { return text(v.s.key); }, "The key: 'sine.freq'.")
        .def_property_readonly("label", [](const Setting_View& v) { return text(v.s.label); }, "For people.")
        .def_property_readonly("unit", [](const Setting_View& v) { return text(v.s.unit); }, "'Hz', 'samples', ''.")
        .def_property_readonly("help", [](const Setting_View& v) { return text(v.s.help); }, "What it does.")
        .def_property_readonly("kind", [](const Setting_View& v) { return kind_name(v.s.kind); },
                               "'integer', 'real', 'enumeration', 'boolean', 'raw word' or 'list'.")
        .def_property_readonly(
            "choices",
            [](const Setting_View& v) {
                std::vector<py::str> names;
                for (const DOZ::Setting_Choice& c : v.s.choices) names.push_back(text(c.name));
                return names;
            },
            "An enumeration's choices by name.")
        .def_property_readonly("range", [](const Setting_View& v) { return text(v.range ? v.range->text : v.s.range); },
                               "The range as people read it, with the module's values now.")
        .def_property_readonly(
            "min", [](const Setting_View& v) -> py::object { return v.range ? py::object(py::float_(v.range->min)) : py::object(py::none()); },
            "A number's least value (None for other kinds).")
        .def_property_readonly(
            "max", [](const Setting_View& v) -> py::object { return v.range ? py::object(py::float_(v.range->max)) : py::object(py::none()); },
            "A number's greatest value (None for other kinds).")
        .def_property_readonly(
            "min_exclusive", [](const Setting_View& v) { return v.range && v.range->min_exclusive; },
            "True when min itself is not taken.")
        .def_property_readonly(
            "default",
            [](const Setting_View& v) -> py::object {
                // Built with the same conversion as m[key], so the two can be compared directly.
                // For example, a boolean row with default 1 gives True, and an enumeration gives
                // the name of its choice.
                if (!v.s.default_value) return py::none();
                if (v.s.kind == Setting_Kind::real) return py::float_(*v.s.default_value);
                // A made-up reading lets value_of do the work. known must be set, or the result
                // would be None. The text is filled in for list rows, whose value is taken from
                // r.text.
                DOZ::Setting_Reading r;
                r.known = true;
                r.value = *v.s.default_value;
                r.text = v.s.default_text;
                return value_of(v.s, r);
            },
            "The value that plays when it is not set, as m[key] gives values (None: the module keeps what it "
            "has).")
        .def_property_readonly("default_text", [](const Setting_View& v) { return text(v.s.default_text); },
                               "The default as shown.")
        .def_property_readonly("default_of", [](const Setting_View& v) { return text(v.s.default_of); },
                               "Which record or state the default describes.")
        .def_property_readonly("reported", [](const Setting_View& v) { return v.s.reported; },
                               "True: read back from the module; False: the library remembers what was written.")
        .def_property_readonly("at_once", [](const Setting_View& v) { return v.s.at_once; },
                               "True: setting it acts on the module at once; False: at the next download.")
        .def_property_readonly("writable", [](const Setting_View& v) { return v.s.writable; }, "Can be set.")
        .def_property_readonly("style", [](const Setting_View& v) { return text(v.s.style); },
                               "The style it is a parameter of ('' none).")
        .def_property_readonly("scpi", [](const Setting_View& v) { return text(v.s.scpi); },
                               "Its header in kavex serve's SCPI tree.")
        .def("__repr__", [](const Setting_View& v) {
            // Prefers the range fetched with the row, and falls back to the table's own text when
            // there is none.
            return text("<kavex.Setting " + v.s.key + ": " + DOZ::setting_kind_name(v.s.kind) + ", " +
                        (v.range ? v.range->text : v.s.range) + ">");
        });

    py::class_<Settings_View>(m, "Settings", "A settings table as a mapping of key to Setting, in the table's order.")
        .def("__getitem__", [](const Settings_View& v, const std::string& key) { return v.at(key); }, py::arg("key"),
             "The row of this key (KeyError when the table has none).")
        .def("__contains__",
             [](const Settings_View& v, const std::string& key) {
                 // Goes through copies of all rows and compares keys exactly. On a closed module
                 // this raises NotOpen instead of answering False.
                 for (const Setting& s : v.rows())
                     if (s.key == key) return true;
                 return false;
             },
             py::arg("key"), "True when the table has this key.")
        .def("__len__", [](const Settings_View& v) { return v.rows().size(); }, "The number of rows.")
        .def(
            "__iter__",
            [](const Settings_View& v) {
                // The iterator runs over a list made now. It holds its own reference to that list,
                // so the loop goes on even if the module is closed meanwhile.
                py::list keys;
                for (const Setting& s : v.rows()) keys.append(text(s.key));
                return py::iter(keys);
            },
            "The keys, in the table's order.")
        .def(
            "keys",
            [](const Settings_View& v) {
                // A plain list, not a live view. With keys and __getitem__ both present,
                // dict(m.settings) works, each lookup then being a separate call on the module.
                std::vector<py::str> keys;
                for (const Setting& s : v.rows()) keys.push_back(text(s.key));
                return keys;
            },
            "The keys, in the table's order.")
        .def(
            "rules",
            [](const Settings_View& v) {
                // The rules are copied out by value under the lock. The Python strings are made
                // afterwards, because run works without the GIL and text needs it.
                const std::vector<DOZ::Setting_Rule> rules =
                    v.table ? v.table->rules()
                            : v.module->run([](DOZ::Driver::Module& m) { return m.table().rules(); });
                std::vector<std::pair<std::vector<std::string>, py::str>> out;
                for (const DOZ::Setting_Rule& r : rules) out.emplace_back(r.keys, text(r.text));
                return out;
            },
            "The rules between settings: (keys, text) each.");
}

// The lambdas given to run or operation work without the GIL, so they handle C++ values only.
// Arguments are converted before the call and results after it; a new method must keep to that.
void bind_module(py::module_& m) {
    using M = std::shared_ptr<Module_Object>;
    // The holder is a shared_ptr so that the settings property can share the Module_Object with
    // the mapping it returns.
    py::class_<Module_Object, M>(m, "Module",
                                 "A module of any family through the library's module interface (kavex.open). Its "
                                 "settings are its family's table; every value is checked before anything is sent "
                                 "(BadArgument naming the key, the value and the range); its verbs raise the "
                                 "outcome's exception. A context manager: leaving the block closes it.")
        .def_property_readonly(
            "family", [](Module_Object& o) { return text(o.run([](DOZ::Driver::Module& x) {
                          return std::string(DOZ::family_name(x.family()));
                      })); },
            "The family's name: 'AWG', 'DSM' ...")
        .def_property_readonly("model", [](Module_Object& o) { return text(o.run([](DOZ::Driver::Module& x) {
                                   return x.model();
                               })); },
                               "The model name its family gives it.")
        .def_property_readonly("sn", [](Module_Object& o) { return o.run([](DOZ::Driver::Module& x) { return x.sn(); }); },
                               "The serial number.")
        .def_property_readonly("product_id",
                               [](Module_Object& o) { return o.run([](DOZ::Driver::Module& x) { return x.product_id(); }); },
                               "The USB product id.")
        .def_property_readonly(
            "outcome", [](Module_Object& o) { return o.run([](DOZ::Driver::Module& x) { return x.outcome(); }); },
            "The outcome of the last operation.")
        .def_property_readonly(
            "settings",
            [](const M& o) { return Settings_View{o, nullptr}; },
            "The family's settings table as a mapping of key to Setting, with this module's ranges now.")
        .def(
            "__getitem__",
            [](Module_Object& o, const std::string& key) {
                // Copied in the same locked call that reads the value, and still empty afterwards
                // when the table has no such key.
                std::optional<Setting> row;
                const DOZ::Setting_Reading r = o.run([&](DOZ::Driver::Module& x) {
                    if (const Setting* s = x.table().find(key)) row = *s;
                    return x.get(key);
                });
                // Tested before the outcome, so that an unknown key is a KeyError, as for a
                // mapping, with the library's message, and not the exception of the outcome's
                // code.
                if (!row) throw py::key_error(r.outcome.message);
                if (!r.outcome.ok()) throw Outcome_Error{r.outcome, true};
                return value_of(*row, r);
            },
            py::arg("key"),
            "The setting's value now (read from the module where it reports it): int, float, bool, a choice's "
            "name or a list's rows; None when the module cannot report it and it was not set since the open.")
        .def(
            "__setitem__",
            [](Module_Object& o, const std::string& key, py::object value) {
                // Set for a float only; ints, bools and text travel in t. The conversion is done
                // here because it reads Python objects.
                std::optional<double> number;
                const std::string t = value_text(key, value, number);
                // Carries the missing key past run, which would turn a key_error thrown inside it
                // into an Outcome_Error.
                bool known = true;
                o.operation([&](DOZ::Driver::Module& x) {
                    known = x.table().find(key) != nullptr;
                    // Leaves without calling set. The empty Outcome must count as ok, so that
                    // operation returns and the KeyError below is the one raised.
                    if (!known) return DOZ::Outcome{};
                    return number ? x.set(key, *number) : x.set(key, t);
                });
                if (!known) throw py::key_error(key);
            },
            py::arg("key"), py::arg("value"),
            "Checks the value against the table and the rules, then sets it: a number, a bool, or text with the "
            "unit's SI prefixes ('2.5 MHz', '0x1F', 'sine'). BadArgument (nothing sent) names the range.")
        .def(
            "update",
            [](Module_Object& o, const py::dict& values) {
                // The whole dict is converted before the module is called, so a key or value of a
                // wrong type at the end of the dict stops the update before the first setting is
                // applied.
                std::vector<std::pair<std::string, std::string>> batch;
                for (const auto& [k, v] : values) {
                    const std::string key = text_arg(k, "update: key");
                    std::optional<double> number;
                    std::string t = value_text(key, v, number);
                    // set_many takes text only, so a float must be printed. 17 significant digits
                    // give the same double when read back: 0.1 becomes 0.10000000000000001. The
                    // longest such text has 24 characters, well within the buffer.
                    if (number) {
                        char b[64];
                        std::snprintf(b, sizeof b, "%.17g", *number);
                        t = b;
                    }
                    batch.emplace_back(key, t);
                }
                // One call under one lock, so no other thread's call falls between the settings.
                // An unknown key is left to set_many's outcome; there is no KeyError here as in
                // __setitem__.
                o.operation([&](DOZ::Driver::Module& x) { return x.set_many(batch); });
            },
            py::arg("values"),
            "Sets several at once: every value and rule is checked first, then they are applied in the table's "
            "order.")
        .def("set_defaults", [](Module_Object& o) { o.operation([](DOZ::Driver::Module& x) { return x.set_defaults(); }); },
             "Writes every setting's default, as its setter would.")
        .def(
            "download",
            [](Module_Object& o) {
                // Said before anything is sent, so that a filter that makes
                // the warning an error refuses the download.
                warn_wrapped(o.run([](DOZ::Driver::Module& x) { return x.wrapped_samples(); }));
                // A separate call from the count above, because a Python warning needs the GIL,
                // which run gives up. If the warning raises, this line is not reached.
                o.operation([](DOZ::Driver::Module& x) { return x.download(); });
            },
            "The family's download (AWG and DSM stream the record, WM writes its table; DSM2 and SYN have nothing "
            "more to send). When samples of the record wrap (see wrapped_samples), a kavex.WrappedWarning says how "
            "many and where the first is, before anything is sent: with warnings.simplefilter('error', "
            "kavex.WrappedWarning) the download is refused instead.")
        .def("arm", [](Module_Object& o) { o.operation([](DOZ::Driver::Module& x) { return x.arm(); }); },
             "Arms the module (NotSupported where the family has no armed state).")
        .def("run", [](Module_Object& o) { o.operation([](DOZ::Driver::Module& x) { return x.run(); }); },
             "Runs the module freely.")
        .def("stop", [](Module_Object& o) { o.operation([](DOZ::Driver::Module& x) { return x.stop(); }); },
             "Stops the output.")
        .def(
            "trigger",
            [](Module_Object& o, py::object count) {
                // None means one trigger. The bounds are checked before the cast, so the value
                // fits: 0 and 1001 are refused, 1 and 1000 pass.
                const uint32_t n = count.is_none() ? 1u
                                                   : static_cast<uint32_t>(integer_arg(count, "trigger: count", 1, 1000).u);
                o.operation([n](DOZ::Driver::Module& x) { return x.trigger(n); });
            },
            py::arg("count") = py::none(), "count triggers (1..1000) 10 ms apart.")
        .def(
            "supports",
            [](Module_Object& o, const std::string& verb) {
                // Compares the exact names the library gives its verbs. An unknown name is an
                // error, not False, so that a misspelling isn't taken for a missing feature; a
                // known one needs the module open.
                for (const DOZ::Verb v : {DOZ::Verb::download, DOZ::Verb::arm, DOZ::Verb::run, DOZ::Verb::stop,
                                          DOZ::Verb::trigger})
                    if (verb == DOZ::verb_name(v)) return o.run([v](DOZ::Driver::Module& x) { return x.supports(v); });
                fail(DOZ::Outcome_Code::bad_argument, "supports: no verb '" + verb + "' (download, arm, run, stop, trigger)");
            },
            py::arg("verb"), "True when the family has this verb ('download', 'arm', 'run', 'stop', 'trigger').")
        .def(
            "status",
            [](Module_Object& o) {
                // The status carries its own outcome, so it goes through run and is tested here.
                // The dict is built only after a good read, with the GIL held.
                const DOZ::Module_Status s = o.run([](DOZ::Driver::Module& x) { return x.status(); });
                if (!s.outcome.ok()) throw Outcome_Error{s.outcome, true};
                py::dict d;
                d["word"] = s.word;
                d["bits"] = s.bits;
                d["text"] = text(s.text);
                return d;
            },
            "The module status word, read now: {'word', 'bits' (names), 'text'}.")
        .def(
            "command",
            [](Module_Object& o, py::object line_value) {
                const std::string line = text_arg(line_value, "command: line");
                // An empty string means that the line is acceptable. A refused line raises
                // BadArgument before the module is called.
                if (const std::string problem = DOZ::command_line_problem(line); !problem.empty())
                    fail(DOZ::Outcome_Code::bad_argument, problem);
                std::string talk;
                // The answer is read in the same locked call as the command, so a command from
                // another thread can't replace it in between. When the outcome is not ok,
                // operation throws and talk is dropped.
                o.operation([&](DOZ::Driver::Module& x) {
                    const DOZ::Outcome r = x.command(line);
                    talk = x.talk();
                    return r;
                });
                return text(talk);
            },
            py::arg("line"), "One command-language line to the family's interpreter; the module's answer (Talk).")
        .def(
            "generator_codes",
            [](Module_Object& o) {
                // Only the codes are taken from the picture. The vector is then moved into the
                // array, so the samples are not copied again at that step.
                std::vector<uint16_t> codes =
                    o.run([](DOZ::Driver::Module& x) { return x.generator_picture().codes; });
                return owning_array(std::move(codes));
            },
            "uint16: the codes a download of the current settings writes, one per sample address (empty where the "
            "settings act when they are set).")
        .def(
            "wrapped_samples",
            [](Module_Object& o) { return o.run([](DOZ::Driver::Module& x) { return x.wrapped_samples(); }); },
            "The samples of the current settings whose value lies past the 12-bit codes, so that only their low 12 "
            "bits play (a Wrapped_Samples: count, first, total); none for the families whose words are not 12-bit "
            "codes (DSM, DSM2, SYN). No traffic.")
        .def("close", &Module_Object::close, "Disposes of the module's API object; later calls raise NotOpen.")
        .def_property_readonly("closed", &Module_Object::closed, "True once closed.")
        .def("__enter__", [](const M& o) { return o; }, "The module itself.")
        .def(
            "__exit__", [](Module_Object& o, py::args) { o.close(); }, "Closes the module.")
        .def("__repr__", [](Module_Object& o) {
            // Asked first because run raises NotOpen on a closed module, and printing one should
            // still work.
            if (o.closed()) return text("<kavex.Module (closed)>");
            return text(o.run([](DOZ::Driver::Module& x) {
                return "<kavex.Module " + std::string(DOZ::family_name(x.family())) + " " + x.model() + " SN " +
                       std::to_string(x.sn()) + ">";
            }));
        });

    // The arguments are taken as plain objects so that sn_arg and folder_arg check them and name
    // them in the error, instead of pybind11's general TypeError.
    m.def(
        "open", [](py::object sn, py::object output_folder) { return open(sn, output_folder); }, py::arg("sn"),
        py::arg("output_folder") = py::none(),
        "Finds module sn (0..255) on the bus and opens it through its family for downloads (the family's start-up "
        "settings); its files below output_folder when given, else in the module's folder of this process's logs. "
        "NotFound when no module has that serial number.");
    m.def(
        "settings_table",
        [](const std::string& family, py::object module_id, py::object clock) {
            // Empty for an unknown name, so it must be tested before *f is used below.
            const std::optional<DOZ::Family> f = DOZ::family_from_name(family);
            if (!f) fail(DOZ::Outcome_Code::bad_argument, "settings_table: no family '" + family + "'");
            // None is passed on as 0, and so is an explicit 0. The upper bound 0xFFFFFFFF is the
            // largest uint32_t, so the cast loses nothing.
            const uint32_t id = module_id.is_none() ? 0u
                                                    : static_cast<uint32_t>(
                                                          integer_arg(module_id, "settings_table: module_id", 0, 0xFFFFFFFF).u);
            const double hz = clock.is_none() ? 0.0 : real_arg(clock, "settings_table: clock");
            // With module null and table set, this mapping works without a module: its rows and
            // ranges are those of the table for this id and clock.
            return Settings_View{nullptr, std::make_shared<DOZ::Settings_Table>(DOZ::settings_table(*f, id, hz))};
        },
        py::arg("family"), py::arg("module_id") = py::none(), py::arg("clock") = py::none(),
        "A family's settings table without a module, for a model (its module id; None: the family's first) at a "
        "clock in Hz (None: the family's default).");
}

}  // namespace

// Settings is registered before the functions that return it, so that pybind11 can write its
// Python name into their signatures.
void bind_driver(py::module_& m) {
    bind_setting(m);
    bind_module(m);
}

}  // namespace kavex_py
