// The targets that run the real objects on the simulated bus: a module whose
// replies come from the input, and command lines sent to an open module of
// each family.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kavex/awg_api.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>
#include "harness.h"
#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "support/fatal.h"
#include <kavex/usb_backend.h>

namespace {

// The input, read from the front as the transfers ask for it.
struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return more() ? data[pos++] : 0; }
};

// Wraps a simulated module: every transfer reaches the simulator as usual,
// and then the input decides what comes back from each IN transfer. One
// control byte per IN transfer: 0 the simulator's reply; 1 the reply's bytes
// taken from the input; 2 a short reply of (control >> 2) input bytes; 3 a
// failed transfer. OUT transfers take one control byte too: 3 fails them.
// Once the input is used up every reply is the simulator's, so an operation
// always comes to its end.
class Reply_Device : public USB::Usb_Device {
public:
    Reply_Device(std::unique_ptr<USB::Usb_Device> inner, Input& in) : inner_(std::move(inner)), in_(in) {}

    USB::Transfer_Result control_transfer(const USB::Control_Setup& setup, std::span<uint8_t> data,
                                          unsigned timeout_ms) override {
        USB::Transfer_Result r = inner_->control_transfer(setup, data, timeout_ms);
        return shape(r, data, (setup.request_type & 0x80) != 0);
    }
    USB::Transfer_Result endpoint_transfer(uint8_t endpoint, std::span<uint8_t> data, unsigned timeout_ms) override {
        USB::Transfer_Result r = inner_->endpoint_transfer(endpoint, data, timeout_ms);
        return shape(r, data, (endpoint & 0x80) != 0);
    }

private:
    USB::Transfer_Result shape(USB::Transfer_Result r, std::span<uint8_t> data, bool in) {
        if (!in_.more()) return r;
        const uint8_t control = in_.byte();
        static constexpr USB::Transfer_Status FAILS[] = {USB::Transfer_Status::timeout, USB::Transfer_Status::no_device,
                                                        USB::Transfer_Status::pipe, USB::Transfer_Status::overflow,
                                                        USB::Transfer_Status::io};
        if ((control & 3) == 3) return {FAILS[(control >> 2) % 5], 0};
        if (!in) return r;
        switch (control & 3) {
            case 1:
                for (uint8_t& b : data) b = in_.byte();
                return {USB::Transfer_Status::ok, data.size()};
            case 2: {
                const size_t n = std::min<size_t>(control >> 2, data.size());
                for (size_t i = 0; i < n; ++i) data[i] = in_.byte();
                return {USB::Transfer_Status::ok, n};
            }
            default: return r;
        }
    }

    std::unique_ptr<USB::Usb_Device> inner_;
    Input& in_;
};

class Reply_Backend : public USB::Usb_Backend {
public:
    Reply_Backend(std::shared_ptr<DOZ::Sim::Sim_Bus> bus, Input& in) : bus_(std::move(bus)), in_(in) {}
    std::vector<USB::Device_Entry> enumerate(USB::Device_Class cls) override { return bus_->enumerate(cls); }
    USB::Open_Result open(const USB::Device_Entry& entry) override {
        USB::Open_Result r = bus_->open(entry);
        if (r.device) r.device = std::make_unique<Reply_Device>(std::move(r.device), in_);
        return r;
    }
    std::string name() const override { return "fuzz-replies"; }

private:
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus_;
    Input& in_;
};

// A simulated bus for one input, uninstalled again on every exit.
struct Bus_Scope {
    explicit Bus_Scope(const DOZ::Sim::Sim_Module_Config& cfg) : bus(DOZ::Sim::Sim_Bus::create()) {
        bus->add_module(cfg);
        DOZ::Sim::install_sim_bus(bus);
    }
    ~Bus_Scope() { DOZ::Sim::uninstall_sim_bus(); }
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
};

template <class F>
int guarded(F&& f) {
    kavex_fuzz::scratch_dir();  // the library's files go there
    try {
        f();
    } catch (const DOZ::Fatal_Error&) {
        // The library's fatal path (a module that never comes back, say).
    }
    return 0;
}

constexpr uint8_t SN = 1;

DOZ::Sim::Sim_Module_Config family_config(size_t index) {
    DOZ::Sim::Sim_Module_Config c = DOZ::Sim::default_bus_configs().at(index);
    c.sn = SN;
    return c;
}

}  // namespace

// Opening, status, a download and the EEPROM reads of an AWG module whose
// replies are the input's (after its first byte).
extern "C" int kavex_fuzz_replies(const uint8_t* data, size_t size) {
    kavex_fuzz::scratch_dir();
    // First byte: what the module runs (0 its firmware, 1 the boot firmware,
    // 2 the downloader, 3 nothing: an unprogrammed controller).
    static constexpr DOZ::Sim::Fw_State STATES[] = {DOZ::Sim::Fw_State::running, DOZ::Sim::Fw_State::boot,
                                                     DOZ::Sim::Fw_State::downloader,
                                                     DOZ::Sim::Fw_State::unprogrammed};
    DOZ::Sim::Sim_Module_Config cfg = family_config(0);
    if (size > 0) cfg.fw_state = STATES[data[0] % 4];
    Input in{data, size, size > 0 ? 1u : 0u};
    Bus_Scope scope(cfg);
    USB::install_backend(std::make_shared<Reply_Backend>(scope.bus, in));
    return guarded([&] {
        DOZ::AWG::AWG_API awg;
        awg.ini(SN);
        awg.get_status();
        awg.download();
        awg.parser("%eprom_id_get\n");
        awg.parser("%eprom_get 0\n");
        awg.parser("%eprom_sgn_report\n");
        awg.get_status();
    });
}

namespace {

// One family of the command target: the module config on the simulated bus
// (an index into the default bus) and how its API opens a module and takes a
// command line.
struct Family {
    const char* name;
    size_t config;
    void (*run)(const std::vector<std::string>& lines);
};

// Opens the module through the family's API class and hands it the lines.
template <class Api>
void run_family(const std::vector<std::string>& lines) {
    Api api;
    api.ini(SN);
    for (const std::string& line : lines) api.parser(line + "\n");
}

// A family is one row: its default-bus config and its runner.
const Family FAMILIES[] = {
    {"AWG", 0, run_family<DOZ::AWG::AWG_API>},   {"DSM", 1, run_family<DOZ::DSM::DSMX>},
    {"DSM2", 2, run_family<DOZ::DSM2::DSMX2>},   {"SYN", 3, run_family<DOZ::SYN::SYN>},
    {"WM", 4, run_family<DOZ::WM::WM_API>},
};

// Keywords (line prefixes) whose numbers set how much work one line does, and the bound each
// number gets here (a line above it is dropped, the library stays as it is).
struct Cost_Bound {
    const char* keyword;
    unsigned long max;
};
const Cost_Bound COST_BOUNDS[] = {
    {"!trigger", 16},  {"k", 0x40},        {"!debug_dump", 0x400}, {"%aux_upage", 4},
    {"!filter_n", 64}, {"!ckm_", 1000},    {"%eprom", 16},         {"!sleep", 100},
    {"!loop_count", 16}, {"!bootup", 0},
    // DSM: the data length and memory depth set how many words a download computes.
    {"xdlen", 0x1000}, {"xmdep", 0x1000},
};
constexpr unsigned long ANY_NUMBER_MAX = 0xFFFFF;

// The largest number a line holds (decimal or hexadecimal words).
unsigned long largest_number(const std::string& line) {
    unsigned long most = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) continue;
        size_t j = i;
        while (j < line.size() && std::isxdigit(static_cast<unsigned char>(line[j]))) ++j;
        const std::string word = line.substr(i, std::min<size_t>(j - i, 12));
        most = std::max(most, std::max(std::strtoul(word.c_str(), nullptr, 10), std::strtoul(word.c_str(), nullptr, 16)));
        i = j;
    }
    return most;
}

bool affordable(const std::string& line) {
    // Lines that name files read them from the working directory: keep them to
    // plain names so an input never reaches outside files.
    if ((line.find("user_file") != std::string::npos || line.find("eprom_id_file") != std::string::npos) &&
        line.find_first_of("/\\") != std::string::npos)
        return false;
    const unsigned long most = largest_number(line);
    if (most > ANY_NUMBER_MAX) return false;
    for (const Cost_Bound& b : COST_BOUNDS)
        if (line.rfind(b.keyword, 0) == 0 && most > b.max) return false;
    return true;
}

}  // namespace

// First byte: the family; the rest: command lines, at most 32 of them.
extern "C" int kavex_fuzz_command(const uint8_t* data, size_t size) {
    kavex_fuzz::scratch_dir();
    if (size < 1) return 0;
    const Family& family = FAMILIES[data[0] % (sizeof FAMILIES / sizeof FAMILIES[0])];
    std::vector<std::string> lines;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty() && lines.size() < 32) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string line(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.find('\0') != std::string::npos) line.resize(line.find('\0'));
        if (affordable(line)) lines.push_back(line);
    }
    Bus_Scope scope(family_config(family.config));
    return guarded([&] { family.run(lines); });
}
