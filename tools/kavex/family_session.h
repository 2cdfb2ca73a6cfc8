#pragma once
// One open module of the DSM2, SYN or WM family for the tool's commands. It
// holds the concrete family API object and calls that family's own
// operations: the common download, arm and stop do nothing useful on these
// families (they have no ASIC) and stop would send ASIC commands to them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kavex/outcome.h>

namespace DOZ {
class Common_API;
}
namespace DOZ::DSM2 {
class DSMX2;
}
namespace DOZ::SYN {
class SYN;
}
namespace DOZ::WM {
class WM_API;
}

namespace kavex_tool {

enum class Family { awg, dsm, dsm2, syn, wm };

// The family of a module: by product id, and for 0x101 (shared by three
// families) by the device category of its search; none when the category
// names none of them.
std::optional<Family> family_of(uint32_t pid, uint32_t cat);
const char* family_name(Family f);  // "AWG", "DSM", "DSM2", "SYN", "WM"

// What `kavex download` sets on a module of these families (already parsed).
struct Family_Settings {
    // WM: the table style and its sample-rate numbers.
    std::optional<bool> wm_ramp;
    std::optional<uint32_t> freq_a, freq_b;
    // DSM2: the chirp words and reset times, the triangle chirp.
    std::optional<uint64_t> chirp[3];
    std::optional<uint64_t> reset_t[3];
    bool triangle = false;
    // SYN: frequency and phase codes of channels A and B.
    std::optional<uint32_t> freq_code[2];
    std::optional<uint32_t> phase_code[2];
    bool any = false;
};

// Takes one download option of `family` at args[i] (advancing past its
// value): 1 taken, 0 not one of its options, -1 bad value (`error` set).
int take_family_option(Family family, const std::vector<std::string>& args, std::size_t& i, Family_Settings& s,
                       std::string& error);
// The download options of the three families, for the help text.
extern const char* const FAMILY_OPTIONS_TEXT;

class Family_Session {
public:
    Family_Session();
    ~Family_Session();
    Family_Session(const Family_Session&) = delete;
    Family_Session& operator=(const Family_Session&) = delete;

    // Opens module sn of `family` (DSM2, SYN or WM) through its API class. On
    // failure the reason is on stderr and the result is false.
    bool open(uint32_t sn, Family family);
    Family family() const { return family_; }
    uint32_t sn() const { return sn_; }
    std::string model() const;
    DOZ::Common_API& api();
    const DOZ::Common_API& api() const;

    // Applies the settings: WM sets its table and downloads it (go: the table
    // is written and the module runs it); DSM2 writes its chirp words and
    // reset times; SYN takes its codes over.
    void download(const Family_Settings& s);
    // Run and stop in the family's own terms: DSM2 free run (or armed with
    // `armed`) / abort; SYN out of reset / held in reset; WM stop is its
    // master reset (WM has no run of its own: its download starts it).
    // False with `error` when the family has no such operation.
    bool run(bool armed, std::string& error);
    bool stop(std::string& error);
    // The module's status word (asks the module).
    uint32_t status();

    // One line of the command language through the family's entry.
    void command(const std::string& line);
    std::string talk();
    std::string talk2();

    const DOZ::Outcome& outcome() const;
    // As Awg_Session::succeeded.
    bool succeeded(const char* action, std::string& error) const;

private:
    std::unique_ptr<DOZ::DSM2::DSMX2> dsm2_;
    std::unique_ptr<DOZ::SYN::SYN> syn_;
    std::unique_ptr<DOZ::WM::WM_API> wm_;
    Family family_ = Family::wm;
    uint32_t sn_ = 0;
};

}  // namespace kavex_tool
