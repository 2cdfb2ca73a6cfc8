// The enumerations as Python enum.IntEnum classes: the outcome codes and the
// progress phases take their names from the library, the waveform codes
// their values from kavex/waveform_codes.h; the parameter kinds are the
// values AWG_API.waveform_parameter_type gives.
#include "binding.h"

#include <utility>
#include <vector>

#include <kavex/waveform_codes.h>

namespace kavex_py {

namespace {

// Leaked on purpose: the classes live as long as the interpreter, and a
// static py::object would be released after it ends.
py::object* outcome_enum = nullptr;
// Both pointers are null until bind_enums has run, and outcome_code and progress_phase use them
// untested, so bind_enums must come first when the module is set up.
py::object* phase_enum = nullptr;

// Calls IntEnum with a list of (name, value) pairs. Naming the module kavex lets pickle find the
// class again. Two names with one value would become one member and an alias.
py::object* make_enum(py::module_& m, const char* name, const std::vector<std::pair<std::string, int>>& members,
                      const char* doc) {
    py::list items;
    for (const auto& [n, v] : members) items.append(py::make_tuple(n, v));
    py::object e = py::module_::import("enum").attr("IntEnum")(name, items, py::arg("module") = "kavex");
    e.attr("__doc__") = doc;
    m.attr(name) = e;
    return new py::object(e);
}

}  // namespace

// Calling the class with a number looks up its member, and a number without one raises ValueError.
// The GIL must be held.
py::object outcome_code(DOZ::Outcome_Code code) { return (*outcome_enum)(static_cast<int>(code)); }
py::object progress_phase(DOZ::Progress_Phase phase) { return (*phase_enum)(static_cast<int>(phase)); }

void bind_enums(py::module_& m) {
    // Steps through the integers from ok to busy, so the codes must be contiguous. One added after
    // busy needs a new upper bound here, or outcome_code raises for it.
    std::vector<std::pair<std::string, int>> codes;
    for (int c = static_cast<int>(DOZ::Outcome_Code::ok); c <= static_cast<int>(DOZ::Outcome_Code::busy); ++c)
        codes.emplace_back(DOZ::outcome_name(static_cast<DOZ::Outcome_Code>(c)), c);
    outcome_enum = make_enum(m, "Outcome_Code", codes, "What an operation came to (Outcome.code, Error.code).");

    // The same walk, from prelude to done, with the same condition on the values in between.
    std::vector<std::pair<std::string, int>> phases;
    for (int p = static_cast<int>(DOZ::Progress_Phase::prelude); p <= static_cast<int>(DOZ::Progress_Phase::done); ++p)
        phases.emplace_back(DOZ::phase_name(static_cast<DOZ::Progress_Phase>(p)), p);
    phase_enum = make_enum(m, "Progress_Phase", phases, "The phase of a download a Progress_Report gives.");

    using namespace DOZ;
    // The returned pointer is not needed here, since the class is reached through the attribute
    // set on m.
    make_enum(m, "Waveform_Code",
              {{"SINE", SINE},
               {"SIN_AB", SIN_AB},
               {"TWO_TONE", TWO_TONE},
               {"N_TONE", N_TONE},
               {"SIN_AB_PHASED", SIN_AB_PHASED},
               {"CHIRP_PCH", CHIRP_PCH},
               {"CHIRP_PCT", CHIRP_PCT},
               {"RAMP", RAMP},
               {"SINC", SINC},
               {"PULSE", PULSE},
               {"PNS", PNS},
               {"CONSTANT", CONSTANT},
               {"PNS_WORD", PNS_WORD},
               {"FREQ_HOP", FREQ_HOP},
               {"DC_SCREEN", DC_SCREEN},
               {"TEST_PATTERN", TEST_PATTERN},
               {"USER_DEFINED", USER_DEFINED},
               {"USER_DATA_TABLE", USER_DATA_TABLE}},
              "The AWG waveform codes (AWG_API.code).");
    // USER_DEFINED exists in both lists; DSM:: picks this family's value, and separate classes
    // keep the names apart.
    make_enum(m, "DSM_Waveform_Code",
              {{"LINEAR_CHIRP", DSM::LINEAR_CHIRP},
               {"TRIANGLE_CHIRP", DSM::TRIANGLE_CHIRP},
               {"LINEAR_CHIRP_DOWN", DSM::LINEAR_CHIRP_DOWN},
               {"USER_DEFINED", DSM::USER_DEFINED}},
              "The DSM chirp codes (DSMX.code).");
    make_enum(m, "Parameter_Type", {{"u", 0}, {"d", 1}, {"h", 2}, {"i", 3}},
              "The kind of a waveform parameter (AWG_API.waveform_parameter_type).");
}

}  // namespace kavex_py
