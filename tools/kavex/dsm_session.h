#pragma once
// One open DSM or DST module for the tool's commands: the single place where
// the tool opens a module through the DSM API (DSMX), which boots a module
// on its boot firmware first, and runs the family's own operations on it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus_check.h"
#include "plot.h"
#include <kavex/outcome.h>

namespace DOZ::DSM {
class DSMX;
}

namespace kavex_tool {

// A module of the first DSM generation or a DST: product id 0x101, category
// 3 or 5 (the other families on 0x101 have their own categories).
bool is_dsm_module(const Bus_Module& m);

// The chirp of a DSM download; unset values keep the sensible default.
struct Chirp_Options {
    std::optional<uint32_t> chirp[3];
    std::optional<uint32_t> reset_t[3];
    std::optional<int32_t> code;  // 0 linear, 1 triangle, 2 down, 256 user data
    std::optional<uint32_t> length;
    std::optional<uint32_t> delay;
    bool any() const;
};

// Takes a chirp option at args[i] (with its value): 1 when taken (i moves to
// the value), 0 when args[i] is none, -1 with `error` on a bad value.
int take_chirp_option(const std::vector<std::string>& args, std::size_t& i, Chirp_Options& chirp,
                      std::string& error);
// The help text of the chirp options.
const char* chirp_options_help();

class Dsm_Session {
public:
    Dsm_Session();
    ~Dsm_Session();
    Dsm_Session(const Dsm_Session&) = delete;
    Dsm_Session& operator=(const Dsm_Session&) = delete;

    // Opens module sn through DSMX::ini (a boot firmware module is booted when
    // it can be; the images are looked up in `firmware_dir`, then
    // KAVEX_FIRMWARE_DIR, then the current folder). False with the reason on
    // stderr when it is no DSM, cannot be opened, or stays on its boot
    // firmware. A boot that fails ends through DOZ::Fatal_Error.
    bool open(uint32_t sn, const std::string& firmware_dir = std::string());
    DOZ::DSM::DSMX& api() { return *api_; }
    uint32_t sn() const { return sn_; }
    std::string model() const;

    void apply(const Chirp_Options& chirp);
    // "!download" with the progress display when `progress`; false with one
    // line in `error` when the outcome is not ok.
    bool download(bool progress, std::string& error);
    bool succeeded(const char* action, std::string& error) const;
    uint32_t status();
    void command(const std::string& line);
    // Empties the module's message channels and the connection's report.
    void flush_messages();
    std::string talk();
    std::string talk2();

    // Both memory halves read back from the simulated module after a download
    // in this session: the frequency word (the top 12 bits of the widest) over
    // the address,
    // and the marker, INT1 and DDS-reset lanes. `mismatches` counts the
    // addresses whose words differ from the generator's.
    bool memory_plot(Plot_Data& data, uint64_t& mismatches, std::string& error);
    // The same picture of the words the generator gives for the current
    // record (nothing is sent to the module).
    Plot_Data generator_plot();

private:
    std::unique_ptr<DOZ::DSM::DSMX> api_;
    uint32_t sn_ = 0;
    bool downloaded_ = false;
};

}  // namespace kavex_tool
