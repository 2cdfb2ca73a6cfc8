// The family API classes: AWG_API, DSMX (and DST), DSMX2, SYN and WM_API.
// Each is built with an optional serial number to open at once and an
// optional output folder for the module's files.
#include "binding.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>

#include <kavex/awg_api.h>
#include <kavex/command_policy.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/output_dir.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>

namespace kavex_py {

using DOZ::AWG::AWG_API;
using DOZ::DSM::DSMX;
using DOZ::DSM2::DSMX2;
using DOZ::DST::DST;
using DOZ::SYN::SYN;
using DOZ::WM::WM_API;

// Builds the library object behind a Python family object. DST comes from its own create(), the
// other classes from their default constructor. The choice is made at compile time, so the branch
// not taken is never instantiated and a class needs only the one way of being built. No module is
// opened here; that is left to open_module.
template <class T>
std::unique_ptr<DOZ::Common_API> Family_Object<T>::make(const char*) {
    if constexpr (std::is_same_v<T, DST>)
        return DST::create();
    else
        return std::make_unique<T>();
}

namespace {

using Folder = std::optional<std::filesystem::path>;

// The folder name of a class's modules in the log layout ("AWG-SN1"); the
// DST class drives DSM modules, as the tool names them.
template <class T>
const char* family_of() {
    // Decided at compile time from the class. DSMX and DST both reach the last branch, so module 3
    // has the same folder whichever of the two opens it. A new family class needs its own branch,
    // or its files land among the DSM ones.
    if constexpr (std::is_same_v<T, AWG_API>) return "AWG";
    else if constexpr (std::is_same_v<T, DSMX2>) return "DSM2";
    else if constexpr (std::is_same_v<T, SYN>) return "SYN";
    else if constexpr (std::is_same_v<T, WM_API>) return "WM";
    else return "DSM";
}

// Opens module sn and runs the family's start-up (AWG_API::ini takes the
// number signed), its files in the module's folder of the log layout.
template <class T>
void open_module(Api_Object& o, T& a, uint32_t sn) {
    // The folder is entered before ini, so that it is already in place when the start-up runs.
    o.enter_module_folder(a, family_of<T>(), sn);
    // The serial numbers run from 0 to 255, so the cast to signed keeps the value.
    if constexpr (std::is_same_v<T, AWG_API>)
        a.ini(static_cast<int32_t>(sn));
    else
        a.ini(sn);
}

// Builds the object with its files below `folder` (when given; else where
// the log layout puts them), then opens module sn (when given).
template <class T>
std::unique_ptr<Family_Object<T>> build(const char* name, const py::object& sn_value, const py::object& folder_value) {
    // Both arguments are converted before anything is built. A bad one raises here, before
    // object_log_folder makes the run folder or uses up an "unopened" number.
    const std::optional<uint32_t> sn =
        sn_value.is_none() ? std::nullopt : std::optional<uint32_t>(sn_arg(sn_value, "sn"));
    Folder folder = folder_arg(folder_value, "output_folder");
    Folder layout;
    // Asked only when the caller gave no folder, since the call has effects: it creates the run
    // folder on first use and, without a serial number, counts up. Two AWG objects built without
    // sn as the first in the process get AWG-unopened-1 and AWG-unopened-2. It stays empty unless
    // the logs use the per-process layout.
    if (!folder) layout = object_log_folder(family_of<T>(), sn);
    std::unique_ptr<Family_Object<T>> o;
    {
        // The scope lives for this block only: it covers the construction of the object and is
        // gone before open_module runs.
        std::optional<DOZ::Output_Dir_Scope> scope;
        // The caller's folder wins over the layout's. With neither, no scope is made and the
        // library's current output folder applies.
        if (folder || layout) scope.emplace(folder ? *folder : *layout);
        o = std::make_unique<Family_Object<T>>(name);
    }
    // Both fields are set before the module is opened below, so that open_module meets an object
    // that knows its folder.
    o->layout_folder = layout;
    // True only for an object put in a numbered "unopened" folder: the layout chose the folder and
    // no serial number was known. A folder from the caller leaves it false.
    o->layout_unopened = layout && !sn;
    // When opening fails, the exception leaves build, the unique_ptr destroys the object and
    // Python gets none; a half-opened object is never returned. The word template is needed
    // because the type of o depends on T.
    if (sn) o->template run<T>([&](T& a) { open_module(*o, a, *sn); }, true);
    return o;
}

// Api_Object is the Python base of each family class, so the lambdas below can take Api_Object&
// whatever the family, and what is bound on the base is inherited. No holder is named, so pybind11
// uses unique_ptr, which matches what build returns.
template <class T>
using Family_Class = py::class_<Family_Object<T>, Api_Object>;

// ini, parser and command, which every family has.
template <class T>
Family_Class<T> family(py::module_& m, const char* name, const char* doc) {
    // The class object is returned at the end, so that each bind function can add its family's own
    // members to it.
    Family_Class<T> c(m, name, doc);
    // name is captured as a bare pointer and used for as long as the class lives, so callers must
    // pass a string literal. None arrives as an empty optional and is turned back into None for
    // build, which does the conversion and its error message in one place.
    c.def(py::init([name](std::optional<Arg<uint32_t>> sn, Folder_Arg folder) {
              return build<T>(name, sn ? sn->value : py::none(), folder.value);
          }),
          py::arg("sn") = py::none(), py::arg("output_folder") = py::none(),
          "Builds the object (its files below output_folder, when given) and opens module sn (0..255) when given.");
    // Goes through the same open_module as the constructor, so a module opened later also gets its
    // folder first. The number is converted before run is entered, so a bad one never reaches the
    // module.
    c.def(
        "ini",
        [](Api_Object& o, Arg<uint32_t> value) {
            const uint32_t sn = sn_arg(value.value, "ini: sn");
            o.run<T>([&](T& a) { open_module(o, a, sn); }, true);
        },
        py::arg("sn"),
        "Opens module sn (0..255) and runs the family's start-up; raises when that fails (NotFound for no such "
        "module).");
    // Because the last character is dropped whatever it is, a line passed without its line end
    // loses a real character: "abc" is read as "ab". command adds the line end itself.
    operation(c, "parser", &T::parser,
              "The family command entry as the library has it: the last character (the line end) is dropped, and "
              "the line is not checked.",
              py::arg("line"));
    c.def(
        "command",
        [](Api_Object& o, Arg<std::string> value) {
            const std::string line = text_arg(value.value, "command: line");
            // Checked before run, so a refused line reaches neither the interpreter nor the
            // module. The text of the problem becomes the message of the exception.
            if (const std::string problem = DOZ::command_line_problem(line); !problem.empty())
                fail(DOZ::Outcome_Code::bad_argument, problem);
            // parser drops the last character, so the line end added here is what it drops: "abc"
            // goes in as "abc" plus a line end and is read as "abc".
            o.run<T>([&](T& a) { a.parser(line + "\n"); }, true);
        },
        py::arg("line"),
        "One command-language line (without its line end) to the family's interpreter. A line with a line end or "
        "NUL inside, longer than 255 characters, not UTF-8, or with a trigger count outside 0..1000 raises "
        "BadArgument and sends nothing.");
    // A disposed object is answered before run is called, so printing one does not reach the
    // library. The number is read through Common_API, which works for every family. An open AWG
    // module 1 prints as <kavex.AWG_API sn=1>.
    c.def("__repr__", [name](Api_Object& o) {
        if (o.disposed()) return std::string("<kavex.") + name + " disposed>";
        const uint32_t sn = o.run<DOZ::Common_API>([](DOZ::Common_API& a) { return a.get_device_sn(); }, false);
        return std::string("<kavex.") + name + " sn=" + std::to_string(sn) + ">";
    });
    return c;
}

void bind_awg(py::module_& m) {
    auto c = family<AWG_API>(
        m, "AWG_API",
        "An arbitrary waveform generator module (product id 0x100).\n\n"
        "    with kavex.AWG_API(1) as awg:\n"
        "        awg.code = kavex.Waveform_Code.SINE\n"
        "        awg.download()");
    using A = AWG_API;
    operation(c, "memory_data", &A::memory_data,
              "The generator's 12-bit code of the current record at a sample address.", py::arg("address"));
    c.def("generator_samples", &generator_samples,
          "What a download of the current record would play, as numpy arrays: codes (uint16), markers (uint8, "
          "bits 0..2 markers 1..3), page_starts (uint32, sample address of each uPage) and wrapped (bool, the "
          "samples whose value wraps). No traffic.");
    operation(c, "wrapped_samples", &A::wrapped_samples,
              "The samples of the current record whose value lies past the 12-bit codes, so that only their low "
              "12 bits play (a Wrapped_Samples: count, first, total). No traffic; download() does not look.");
    operation(c, "style", &A::style, "The style name of the current code ('Unknown' without one).");
    operation(c, "para_n", &A::para_n, "The parameter count of the current code's style.");
    operation(c, "para_name", &A::para_name, "The label of parameter i ('' beyond the style's parameters).",
              py::arg("i"));
    c.def(
        "waveform_parameter_type",
        [](Api_Object& o, Arg<int32_t> value) {
            const auto i = from_python<int32_t>(value.value, "waveform_parameter_type: i");
            // The number is turned into the Python enum by calling Parameter_Type, looked up when
            // the method is called. The enum therefore need not exist yet when this class is
            // bound.
            return py::module_::import("kavex._kavex")
                .attr("Parameter_Type")(o.run<A>([&](A& a) { return a.waveform_parameter_type(i); }, true));
        },
        py::arg("i"), "The kind of parameter i (a Parameter_Type).");
    // Example for the 32 bits: 4294967301 (0x100000005) is kept as 5.
    operation(c, "set_para_u", &A::set_para_u, "Integer parameter i of the current record (low 32 bits kept).",
              py::arg("i"), py::arg("x"));
    c.def("get_para_u", peek(&A::get_para_u, "get_para_u: i"), py::arg("i"),
          "Integer parameter i of the current record (0 beyond its parameters).");
    operation(c, "set_para_d", &A::set_para_d,
              "Real parameter i of the current record (the sine's frequency in Hz is 0).", py::arg("i"),
              py::arg("x"));
    c.def("get_para_d", peek(&A::get_para_d, "get_para_d: i"), py::arg("i"),
          "Real parameter i of the current record (0 beyond its parameters).");
    // The grid is started with its size first, and its cells are assigned afterwards.
    operation(c, "para_grid_ini", &A::para_grid_ini, "Starts a parameter grid (the tones of N_TONE).",
              py::arg("rows"), py::arg("cols"));
    operation(c, "para_grid_assign", &A::para_grid_assign, "One cell of the parameter grid.", py::arg("row"),
              py::arg("col"), py::arg("value"));
    // The value is a bit length, not the full scale itself: 0x800 is 2048, which needs 12 bits,
    // hence 12.
    peek_property(c, "wv_full_scale", &A::get_wv_full_scale, &A::set_wv_full_scale,
                  "Full scale as a bit length (12 for 0x800); 1..32.");
    peek_property(c, "wv_scaling_factor", &A::get_wv_scaling_factor, &A::set_wv_scaling_factor, "Scaling factor.");
    peek_property(c, "isinc_on", &A::get_isinc_on, &A::set_isinc_on, "Inverse-sinc filter on.");
    peek_property(c, "window", &A::get_window, &A::set_window, "Window select.");
    peek_property(c, "isinc_scaling_factor", &A::get_isinc_scaling_factor, &A::set_isinc_scaling_factor,
                  "The inverse-sinc filter's G.");
    peek_property(c, "isinc_freq_scaling_factor", &A::get_isinc_freq_scaling_factor,
                  &A::set_isinc_freq_scaling_factor, "The inverse-sinc filter's F.");
    // The getter belongs to Common_API and the setter to AWG_API, since writing the clock does
    // more than store a number. The two are therefore wrapped one by one instead of through one of
    // the property helpers.
    c.def_property("Clock_Frequency", call(&DOZ::Common_API::get_Clock_Frequency),
                   call(&A::set_Clock_Frequency, "Clock_Frequency"),
                   "The generator's clock in Hz (setting it applies the clock's signature and DAC selection).");
    // From here on the settings have a setter and no getter, so they are bound as methods, not as
    // properties. A script that needs the value later must keep it.
    set_only(c, "set_avc_a", &A::set_avc_a, "AVC of channel A.");
    set_only(c, "set_avc_b", &A::set_avc_b, "AVC of channel B.");
    set_only(c, "set_dctl_a", &A::set_dctl_a, "DCTL of channel A.");
    set_only(c, "set_dctl_b", &A::set_dctl_b, "DCTL of channel B.");
    set_only(c, "set_rz_a", &A::set_rz_a, "Return-to-zero on channel A.");
    set_only(c, "set_rz_b", &A::set_rz_b, "Return-to-zero on channel B.");
}

// A template because the DSMX and DST classes are different pybind11 types. The members are all
// named through DSMX, so this relies on a DST object being usable as a DSMX. A member added here
// appears in both Python classes.
template <class Cls>
void bind_dsm_like(Cls& c) {
    using D = DSMX;
    // Bound to the library's method directly, not through open_module as ini is.
    operation(c, "ini_special", &D::ini_special,
              "Opens and identifies module sn without the firmware check and defaults.", py::arg("sn"));
    // Since each call moves the generator on, the result depends on the calls made before it, and
    // asking twice for one address need not give the same word.
    operation(c, "memory_data", &D::memory_data, "The chirp generator's word at address (advances its state).",
              py::arg("address"));
    property(c, "chirp1", &D::get_chirp1, &D::set_chirp1, "Start word (low 32 bits kept).");
    property(c, "chirp2", &D::get_chirp2, &D::set_chirp2, "End word (low 32 bits kept).");
    property(c, "chirp3", &D::get_chirp3, &D::set_chirp3, "Step (low 32 bits kept).");
    property(c, "RESET_T1", &D::get_RESET_T1, &D::set_RESET_T1, "Reset time T1.");
    property(c, "RESET_T2", &D::get_RESET_T2, &D::set_RESET_T2, "Reset time T2.");
    property(c, "RESET_T3", &D::get_RESET_T3, &D::set_RESET_T3, "Reset time T3.");
    property(c, "dds_reset_by_memory", &D::get_dds_reset_by_memory, &D::set_dds_reset_by_memory,
             "DDS reset by memory.");
    set_only(c, "set_dds_reset", &D::set_dds_reset, "DDS phase reset on or off.");
    property(c, "marker_start", &D::get_marker_start, &D::set_marker_start, "Marker start (marker 2).");
    property(c, "marker_width", &D::get_marker_width, &D::set_marker_width, "Marker width (marker 2).");
    property(c, "marker_enabled", &D::get_marker_enabled, &D::set_marker_enabled, "Marker enabled (marker 2).");
    property(c, "marker_polarity", &D::get_marker_polarity, &D::set_marker_polarity, "Marker polarity (marker 2).");
    // The DST settings are bound on DSMX as well, because that class also drives DST modules.
    set_only(c, "set_reset_AB", &D::set_reset_AB, "DST: reset A and B.");
    set_only(c, "set_IQ_A", &D::set_IQ_A, "DST: IQ of channel A.");
    set_only(c, "set_IQ_B", &D::set_IQ_B, "DST: IQ of channel B.");
    c.def(
        "sync",
        [](Api_Object& o, std::optional<Arg<bool>> value) {
            // 0 pulses, 1 and 2 the levels low and high.
            const int how = value ? 1 + bool_arg(value->value, "sync: level") : 0;
            // The level was converted before this, so a wrong type raises without touching the
            // module. The library has two overloads, and the number how carries the choice between
            // them into the lambda: False becomes 1 and calls sync(false), True becomes 2 and
            // calls sync(true).
            o.run<D>([&](D& a) { how ? a.sync(how == 2) : a.sync(); }, true);
        },
        py::arg("level") = py::none(), "DST: a sync pulse, or the sync level when given.");
}

// DSMX and DST are registered side by side, each with Api_Object as its base. In Python a DST
// object is therefore not an instance of DSMX, although both have the same members.
void bind_dsm(py::module_& m) {
    auto c = family<DSMX>(m, "DSMX",
                          "A first-generation DSM chirp module or a DST module (product id 0x101). A module on its "
                          "boot firmware is booted when opened, where its identity allows it.");
    bind_dsm_like(c);
    auto t = family<DST>(m, "DST", "The DST module's API class: DSMX under its own name.");
    bind_dsm_like(t);
}

// Does not share bind_dsm_like, since the members differ, some only in spelling: reset_t1 here is
// RESET_T1 on DSMX, and marker_enable is marker_enabled there. A script written for one class does
// not run unchanged on the other.
void bind_dsm2(py::module_& m) {
    auto c = family<DSMX2>(m, "DSMX2",
                           "A DSM2 module (second-generation DSM, chirps made by its FPGA; product id 0x101).");
    using D = DSMX2;
    property(c, "chirp1", &D::get_chirp1, &D::set_chirp1, "Start word (read back from the module).");
    property(c, "chirp2", &D::get_chirp2, &D::set_chirp2, "End word (read back from the module).");
    property(c, "chirp3", &D::get_chirp3, &D::set_chirp3, "Step (read back from the module).");
    // Example for the low byte: 300 is 0x12C, so the module keeps 0x2C, which is 44. The same
    // holds for T2 and T3.
    property(c, "reset_t1", &D::get_reset_t1, &D::set_reset_t1, "Reset time T1 (the module keeps the low byte).");
    property(c, "reset_t2", &D::get_reset_t2, &D::set_reset_t2, "Reset time T2 (the module keeps the low byte).");
    property(c, "reset_t3", &D::get_reset_t3, &D::set_reset_t3, "Reset time T3 (the module keeps the low byte).");
    property(c, "datalength", &D::get_datalength, &D::set_datalength, "Data length.");
    property(c, "marker_start", &D::get_marker_start, &D::set_marker_start, "Marker start.");
    property(c, "marker_width", &D::get_marker_width, &D::set_marker_width, "Marker width.");
    property(c, "marker_enable", &D::get_marker_enable, &D::set_marker_enable, "The module's marker enable bit.");
    property(c, "marker_polarity", &D::get_marker_polarity, &D::set_marker_polarity,
             "Sends nothing; reads the enable bit.");
    set_only(c, "set_strobe_vref", &D::set_strobe_vref, "Strobe reference voltage.");
}

// Beyond the shared members this family has setters only, so Python cannot read back a code or the
// reset state.
void bind_syn(py::module_& m) {
    auto c = family<SYN>(m, "SYN", "The two-channel synthesizer (product id 0x101).");
    set_only(c, "set_reset", &SYN::set_reset, "Reset on or off.");
    set_only(c, "set_frequency_code_cha", &SYN::set_frequency_code_cha, "Frequency code of channel A.");
    set_only(c, "set_frequency_code_chb", &SYN::set_frequency_code_chb, "Frequency code of channel B.");
    set_only(c, "set_phase_code_cha", &SYN::set_phase_code_cha, "Phase code of channel A.");
    set_only(c, "set_phase_code_chb", &SYN::set_phase_code_chb, "Phase code of channel B.");
}

void bind_wm(py::module_& m) {
    auto c = family<WM_API>(m, "WM_API", "The waveform module (product id 2): a 4096-sample table.");
    using W = WM_API;
    set_only(c, "set_dac_reset", &W::set_dac_reset, "DAC reset.");
    set_only(c, "set_index_reset", &W::set_index_reset, "Index reset.");
    set_only(c, "set_rz", &W::set_rz, "Return-to-zero.");
    set_only(c, "set_sel", &W::set_sel, "SEL.");
    set_only(c, "set_tsel0", &W::set_tsel0, "TSEL0.");
    set_only(c, "set_tsel1", &W::set_tsel1, "TSEL1.");
    set_only(c, "set_tsel2", &W::set_tsel2, "TSEL2.");
    set_only(c, "set_tsel3", &W::set_tsel3, "TSEL3.");
    set_only(c, "set_freq_A", &W::set_freq_A, "Frequency numerator A.");
    // The frequency is given as the fraction A over B, so a zero here would leave it without a
    // value.
    set_only(c, "set_freq_B", &W::set_freq_B, "Frequency divisor B (0 raises BadArgument).");
    operation(c, "go", &W::go, "The WM download (writes the table).");
    operation(c, "reset_master", &W::reset_master, "Master reset.");
    operation(c, "ddrrst", &W::ddrrst, "DDR reset.");
    operation(c, "tc", &W::tc, "Timing control bit x.", py::arg("x"), py::arg("y"));
}

}  // namespace

// Api_Object must be registered with pybind11 before this runs, since each family class names it
// as its base and pybind11 refuses an unknown one. The five calls do not depend on each other's
// order.
void bind_families(py::module_& m) {
    bind_awg(m);
    bind_dsm(m);
    bind_dsm2(m);
    bind_syn(m);
    bind_wm(m);
}

}  // namespace kavex_py
