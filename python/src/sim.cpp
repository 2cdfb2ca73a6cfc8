// The simulated bus from Python: install (built-in, bus file or bus text,
// with a state file), the module list, unplug and plug, the controller view,
// and the memories read back as numpy arrays.
#include "binding.h"

#include <pybind11/stl.h>

#include <kavex/awg_api.h>
#include <kavex/dsm_api.h>
#include <kavex/sim.h>

namespace kavex_py {

namespace {

namespace S = DOZ::Sim;

// The result of sim_read_awg_memory in the form Python sees. It is filled there by position in a
// braced list, so the order of these fields must stay the same as the order of the values in that
// list.
struct Awg_Arrays {
    uint32_t samples_per_word = 0;
    bool two_channel = false;
    uint16_t code_mask = 0;
    py::array_t<uint16_t> codes, codes_b;
    py::array_t<uint8_t> markers;
    py::array_t<uint32_t> page_starts;
    int first_page = 0;
};

// Filled by position in sim_read_dsm_memory. All three arrays have the same type, so a changed
// order here or there would still compile and would swap the halves without an error.
struct Dsm_Arrays {
    py::array_t<uint32_t> low, high, page_starts;
};

// An absent id stays absent, which leaves the bus call to go by the serial number alone. The
// bounds 0 and 0xFFFF given to integer_arg are those of uint16_t, so the cast drops no bits of a
// value within them.
std::optional<uint16_t> pid_of(const std::optional<Arg<uint32_t>>& pid) {
    if (!pid) return std::nullopt;
    return static_cast<uint16_t>(integer_arg(pid->value, "product_id", 0, 0xFFFF, "a product id").u);
}
// The bus functions take the serial number as a uint8_t, so the cast relies on sn_arg to hold the
// value within 0..255. Without that check 257 would become 1 and address another module.
uint8_t sn_of(const Arg<uint32_t>& sn) { return static_cast<uint8_t>(sn_arg(sn.value, "sn")); }

// A bus call on module sn (of that product id, when given) as a Python
// function: NotFound when the bus has no such module.
template <class F>
auto on_module(F f) {
    // The arguments arrive as Arg wrappers and are converted in the body, so a bad value is
    // reported under its own label. A false result from f becomes the error; the number is
    // converted again just to build that message.
    return [f](Arg<uint32_t> sn, std::optional<Arg<uint32_t>> pid) {
        if (!f(sn_of(sn), pid_of(pid))) fail(DOZ::Outcome_Code::not_found, "no simulated module " + std::to_string(sn_of(sn)));
    };
}

// Runs a reader on an API object under its lock, without the GIL.
template <class T, class F>
auto with_object(py::handle obj, const char* family, F f) {
    // Looked up while the GIL is still held, since obj is a Python handle. The re-entry check also
    // comes before the lock below, as waiting for a lock that this same thread holds would not
    // end.
    Api_Object& o = api_object(obj);
    o.refuse_reentry();
    // Released before the lock is waited for. A thread that holds the lock may be tracing to the
    // Python console sink, which needs the GIL; waiting here with the GIL held would block both
    // threads.
    py::gil_scoped_release nogil;
    // Declared after nogil, so it is destroyed first: the lock is given back before the GIL is
    // taken again. The other order would wait for the GIL with the lock held.
    const Api_Object::Lock lock(o);
    // A null result has two causes: the object has no API behind it, or it has one of another
    // class. The next line tells them apart by asking o.api() again, so a wrong class is a
    // TypeError and a closed object is not_open.
    T* api = dynamic_cast<T*>(o.api());
    if (o.api() && !api) throw py::type_error(std::string("a ") + family + " object is needed, not " + o.class_name());
    if (!api || api->is_disposed()) fail(DOZ::Outcome_Code::not_open, std::string("no open ") + family + " object");
    // f runs with the lock held and without the GIL, so it must not touch Python objects; the
    // callers below pass readers that fill plain C++ structures.
    return f(*api);
}

}  // namespace

// The functions that do longer work share one pattern: Python arguments are converted first, the
// library then works on plain C++ values without the GIL, and numpy arrays or errors are made once
// the GIL is back. Keep new functions to that order, because creating or reading a Python object
// without the GIL is undefined.
void bind_sim(py::module_& m) {
    m.def(
        "sim_install",
        [](Folder_Arg bus_file_value, std::optional<Arg<std::string>> bus_text_value, Folder_Arg state_file_value) {
            const auto file = [](const Folder_Arg& v, const char* label) -> std::optional<std::string> {
                const auto p = folder_arg(v.value, label, "a file");
                return p ? std::optional<std::string>(p->string()) : std::nullopt;
            };
            // The paths and the text are copied into C++ strings here, so the install below needs
            // nothing from Python while the GIL is released.
            const std::optional<std::string> bus_file = file(bus_file_value, "install: bus_file");
            const std::optional<std::string> state_file = file(state_file_value, "install: state_file");
            const std::optional<std::string> bus_text =
                bus_text_value ? std::optional<std::string>(text_arg(bus_text_value->value, "install: bus_text"))
                               : std::nullopt;
            // The two describe the same thing, so one must be absent. Both may be, which asks for
            // the built-in bus; a state file can go with either choice.
            if (bus_file && bus_text) throw py::value_error("give a bus file or a bus text, not both");
            S::Sim_Setup setup{bus_file, bus_text, state_file};
            std::string error;
            bool ok = false;
            {
                // The block ends before the result is examined, so the error is thrown with the
                // GIL held again.
                py::gil_scoped_release nogil;
                ok = S::install_simulated_bus(setup, error);
            }
            if (!ok) throw py::value_error(error);
        },
        py::arg("bus_file") = py::none(), py::arg("bus_text") = py::none(), py::arg("state_file") = py::none(),
        "Installs a simulated bus: the built-in one (AWG SN 1, DSM SN 2, DSM2 SN 3, SYN SN 4, WM SN 5), or the "
        "one a bus file or bus text describes (fault settings included). ValueError for a bad description.");
    m.def("sim_uninstall", &S::uninstall_simulated_bus, "Puts the real USB backend and the steady clock back.");
    m.def("sim_installed", &S::simulated_bus_installed, "True while a simulated bus is installed.");
    m.def(
        "sim_save_state",
        [] {
            // The library fills this text when the save fails, and it becomes the message of the
            // file_error.
            std::string error;
            if (!S::save_simulated_state(error)) fail(DOZ::Outcome_Code::file_error, error);
        },
        "Writes the modules' state back to the state file and releases its lock.");
    m.def("sim_time_ms", &S::simulated_time_ms, "The bus's virtual clock in ms since it was installed.");

    // No constructor is bound, so Python code cannot make one of these itself; they come from
    // sim_modules. The three string fields go through text() instead of being bound directly.
    py::class_<S::Sim_Module_Info>(m, "Sim_Module", "A module of the simulated bus.")
        .def_readonly("slot", &S::Sim_Module_Info::slot, "Place on the bus, in listing order.")
        .def_readonly("sn", &S::Sim_Module_Info::sn, "The serial number.")
        .def_readonly("vendor_id", &S::Sim_Module_Info::vendor_id, "The USB vendor id.")
        .def_readonly("product_id", &S::Sim_Module_Info::product_id, "The USB product id.")
        .def_readonly("cat", &S::Sim_Module_Info::cat, "The device category.")
        .def_readonly("subcat", &S::Sim_Module_Info::subcat, "The device subcategory.")
        .def_readonly("aux", &S::Sim_Module_Info::aux, "The aux code.")
        .def_property_readonly("name", [](const S::Sim_Module_Info& i) { return text(i.name); }, "The identity name.")
        .def_property_readonly("alias", [](const S::Sim_Module_Info& i) { return text(i.alias); }, "The identity alias.")
        .def_property_readonly("firmware", [](const S::Sim_Module_Info& i) { return text(i.firmware); },
                               "unprogrammed, boot, downloader or running")
        .def_readonly("present", &S::Sim_Module_Info::present, "On the bus now.")
        .def_readonly("transfers", &S::Sim_Module_Info::transfers,
                      "Transfers that reached it since the bus was installed (control, EP1, EP2).")
        .def("__repr__", [](const S::Sim_Module_Info& i) {
            // A module with serial number 3 and name X reads "Sim_Module(sn=3, name=X)" while
            // present, and "Sim_Module(sn=3, name=X, gone)" once unplugged.
            return text("Sim_Module(sn=" + std::to_string(i.sn) + ", name=" + i.name + (i.present ? "" : ", gone") +
                        ")");
        });
    m.def("sim_modules", &S::simulated_modules, "The modules of the installed bus (empty without one).");
    m.def("sim_unplug", on_module(&S::unplug_simulated_module), py::arg("sn"), py::arg("product_id") = py::none(),
          "Takes a module off the bus (NotFound when none).");
    m.def("sim_plug", on_module(&S::plug_simulated_module), py::arg("sn"), py::arg("product_id") = py::none(),
          "Puts a module back on the bus (NotFound when none).");

    py::class_<S::Sim_Control_View>(m, "Sim_Control", "What a simulated module's controller state shows.")
        .def_readonly("armed", &S::Sim_Control_View::armed, "Armed.")
        .def_readonly("slave", &S::Sim_Control_View::slave, "In slave mode.")
        .def_readonly("triggers", &S::Sim_Control_View::triggers, "Trigger requests taken.")
        .def_readonly("restart_requests", &S::Sim_Control_View::restart_requests, "Run / restart requests taken.")
        .def_readonly("status_word", &S::Sim_Control_View::status_word, "As the module answers a status request.");
    m.def(
        "sim_control",
        [](Arg<uint32_t> sn, std::optional<Arg<uint32_t>> pid) {
            // An empty result means that no module matched, which is reported as on_module does.
            // The view is returned by value, so it is a snapshot: a later trigger does not change
            // an object Python already has, and a new call is needed.
            auto v = S::simulated_control(sn_of(sn), pid_of(pid));
            if (!v) fail(DOZ::Outcome_Code::not_found, "no simulated module " + std::to_string(sn_of(sn)));
            return *v;
        },
        py::arg("sn"), py::arg("product_id") = py::none(), "The controller view of a simulated module.");

    // The arrays are held by the object, so reading an attribute twice gives the same numpy array
    // and not a fresh read of the module.
    py::class_<Awg_Arrays>(m, "Awg_Memory", "An AWG module's waveform memory read back (numpy arrays).")
        .def_readonly("samples_per_word", &Awg_Arrays::samples_per_word, "Samples per word, per channel.")
        .def_readonly("two_channel", &Awg_Arrays::two_channel, "True when codes_b holds channel B.")
        .def_readonly("code_mask", &Awg_Arrays::code_mask, "The code bits the layout keeps.")
        .def_readonly("codes", &Awg_Arrays::codes, "uint16: channel A's code at every sample address.")
        .def_readonly("codes_b", &Awg_Arrays::codes_b, "uint16: channel B's codes (empty for one channel).")
        .def_readonly("markers", &Awg_Arrays::markers, "uint8: bits 0..2 are markers 1..3.")
        .def_readonly("page_starts", &Awg_Arrays::page_starts, "uint32: sample address where each uPage begins.")
        .def_readonly("first_page", &Awg_Arrays::first_page, "The first uPage read.");
    m.def(
        "sim_read_awg_memory",
        [](py::object awg, Arg<bool> kept) {
            // Converted before with_object is entered, because the reader lambda runs without the
            // GIL and may use just the plain bool.
            const bool as_kept = bool_arg(kept.value, "read_awg_memory: as_kept");
            std::string error;
            S::Awg_Memory mem;
            // mem and error belong to this frame and are filled through references while the
            // object's lock is held. Once with_object returns, the lock is free and the GIL is
            // back, so the arrays below can be made.
            const bool ok = with_object<DOZ::AWG::AWG_API>(
                awg, "AWG_API", [&](DOZ::AWG::AWG_API& a) { return S::read_awg_memory(a, as_kept, mem, error); });
            if (!ok) fail_uncoded(error);
            // The vectors are moved because mem is not used again. Index 0 is channel A and index
            // 1 is channel B, which has no codes when two_channel is false.
            return Awg_Arrays{mem.samples_per_word, mem.two_channel, mem.code_mask,
                              owning_array(std::move(mem.codes[0])), owning_array(std::move(mem.codes[1])),
                              owning_array(std::move(mem.markers)), owning_array(std::move(mem.page_starts)),
                              mem.first_page};
        },
        py::arg("awg"), py::arg("as_kept") = false,
        "The memory over the user page awg last downloaded (as_kept: the run of uPages the memory holds).");

    py::class_<Dsm_Arrays>(m, "Dsm_Memory", "A DSM module's chirp memory read back (numpy arrays).")
        .def_readonly("low", &Dsm_Arrays::low, "uint32: the low half-words in address order.")
        .def_readonly("high", &Dsm_Arrays::high, "uint32: the high half-words in address order.")
        .def_readonly("page_starts", &Dsm_Arrays::page_starts, "uint32: where each uPage begins.");
    m.def(
        "sim_read_dsm_memory",
        [](py::object dsm) {
            std::string error;
            S::Dsm_Memory mem;
            const bool ok = with_object<DOZ::DSM::DSMX>(
                dsm, "DSMX", [&](DOZ::DSM::DSMX& d) { return S::read_dsm_memory(d, mem, error); });
            if (!ok) fail_uncoded(error);
            // Low, high, then page starts, matching the field order of Dsm_Arrays.
            return Dsm_Arrays{owning_array(std::move(mem.low)), owning_array(std::move(mem.high)),
                              owning_array(std::move(mem.page_starts))};
        },
        py::arg("dsm"), "The chirp memory over the user page dsm last downloaded.");
    m.def(
        "sim_read_wm_table",
        [](Arg<uint32_t> value) {
            // A plain copy of the number, usable both without the GIL and in the error message.
            // This function takes no product id, so the serial number alone selects the module.
            const uint8_t sn = sn_of(value);
            std::optional<std::vector<uint16_t>> t;
            {
                py::gil_scoped_release nogil;
                // The vector is received in an optional declared outside the block, so that it
                // outlives the release of the GIL and the array can be built from it afterwards.
                t = S::read_wm_table(sn);
            }
            if (!t) fail(DOZ::Outcome_Code::not_found, "no simulated WM module " + std::to_string(sn));
            return owning_array(std::move(*t));
        },
        py::arg("sn"), "A WM module's 4096-sample table as its bit planes decode (uint16).");
}

}  // namespace kavex_py
