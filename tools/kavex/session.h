#pragma once
// One open module for the tool's commands, of any family, through the
// library's module interface (kavex/module.h): the kind of open each
// command needs, the messages when it cannot be opened, the download with
// its progress display, and the memory read back on the simulated bus.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <kavex/module.h>

#include "bus_check.h"
#include "plot.h"

namespace kavex_tool {

class Session {
public:
    // Opens the module the bus walk found in `kind` (a DSM module on its boot
    // firmware is booted by a configure open; the images are looked up in
    // `firmware_dir`, then KAVEX_FIRMWARE_DIR, then the current folder). On
    // failure the reason is on stderr and the result is false; a boot that
    // fails ends through DOZ::Fatal_Error.
    bool open(const Bus_Module& found, DOZ::Open_Kind kind, const std::string& firmware_dir = std::string());
    DOZ::Driver::Module& module() { return *module_; }
    uint32_t sn() const { return module_->sn(); }
    std::string model() const { return module_->model(); }
    DOZ::Family family() const { return module_->family(); }

    // Sets a batch of the module's settings (checked first: a refusal sends
    // nothing). False with `error` (the library's one line); `refused` says
    // the values were refused (bad_argument) rather than failed on the module.
    bool set(const std::vector<std::pair<std::string, std::string>>& values, std::string& error, bool& refused);
    // Downloads, with the progress display on stderr when `progress`.
    bool download(bool progress, std::string& error);
    bool downloaded() const { return downloaded_; }

    // True when `o` is ok; otherwise false with `error` = "<action> failed:
    // <what happened>" (a refusal and an out-of-uPages outcome say themselves
    // what failed), and how many failures followed the first.
    static bool succeeded(const DOZ::Outcome& o, const char* action, std::string& error);

    // The module memory read back from the simulated bus as a picture: after
    // a download in this session (compared with the generator), or as an
    // earlier command left it (`as_kept`). False with `error` otherwise.
    bool memory(bool as_kept, Plot_Data& data, std::optional<uint64_t>& mismatches, std::string& error);

private:
    std::unique_ptr<DOZ::Driver::Module> module_;
    bool downloaded_ = false;
};

// A plot's data from a memory picture.
Plot_Data plot_data(DOZ::Memory_Picture picture);

// The status line and JSON of a module after a verb: what was sent, then
// what the module reports, and why the two differ where the family knows:
// "SN 1 AWG620: run sent; the module reports ARMED (status 0x0001)".
void print_state(bool json, Session& s, DOZ::Verb verb, const std::string& done);
// "the module reports ARMED (status 0x0001)", with the family's note.
std::string reported_text(const DOZ::Module_Status& st, const std::string& note);

}  // namespace kavex_tool
