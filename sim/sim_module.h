// One simulated module: its identity, the controller's RAM and CPU state, the
// boot EEPROM, the port and IO images the firmware keeps, the pending EP1
// answers, its faults, and any number of per-subsystem state structs that the
// request handlers of other subsystems attach (state<T>()).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "sim/sim_wire.h"

namespace DOZ::Sim {

// What the controller is running.
//  unprogrammed: nothing; enumerates as 0x04B4:0x8613, answers only 0xA0.
//  boot:         the EEPROM boot firmware (reports aux code 255).
//  downloader:   the buffer downloader loaded into RAM (answers 0xA3).
//  running:      the module firmware.
enum class Fw_State : uint8_t { unprogrammed, boot, downloader, running };

constexpr unsigned fw_bit(Fw_State s) {
    return 1u << static_cast<unsigned>(s);
}
constexpr unsigned FW_RUNNING = fw_bit(Fw_State::running);
constexpr unsigned FW_ANY_FIRMWARE = fw_bit(Fw_State::boot) | fw_bit(Fw_State::downloader) | FW_RUNNING;
constexpr unsigned FW_ALL = FW_ANY_FIRMWARE | fw_bit(Fw_State::unprogrammed);

const char* fw_state_name(Fw_State s);
std::optional<Fw_State> parse_fw_state(const std::string& text);

// What a failed EP1 IN read (fail_at) does with the module's answer:
//  queued: the host missed the data packet; the answer stays in the module's
//          endpoint buffer and the next read takes it (an I/O error);
//  lost:   the answer is gone (an I/O error);
//  late:   nothing came before the host gave up (a timeout); the answer
//          arrives after that and the next read takes it;
//  partial: the read timed out after moving the first half of the answer's
//          packet; the rest never comes and the packet is gone from the
//          module (a test fixture: on the wire a 64-byte packet moves whole,
//          so this stands for a host stack that gives up part way).
enum class Answer_Fault : uint8_t { queued, lost, late, partial };
const char* answer_fault_name(Answer_Fault f);
std::optional<Answer_Fault> parse_answer_fault(const std::string& text);

// Faults a test (or a bus file) can inject.
struct Sim_Faults {
    // The module leaves the bus (for good) when this many transfers have been
    // made to it since the fault was set: the transfer with that index fails.
    std::optional<uint64_t> vanish_before_transfer;
    // The transfers with these indexes (counted as for vanish_before_transfer)
    // fail once with an I/O error; the module receives nothing of them.
    std::set<uint64_t> fail_transfers;
    // When set, the two faults above count only the transfers on this endpoint
    // (0 for control transfers, 0x02 for bulk data); otherwise every transfer.
    std::optional<uint8_t> count_endpoint;
    // What a failing EP1 IN read does with the answer it was to take.
    Answer_Fault answer_fault = Answer_Fault::queued;
    bool never_answer = false;                // EP1 IN reads time out
    std::optional<std::size_t> short_answer;  // EP1 IN packets cut to this many bytes
    bool garbage_answer = false;              // EP1 IN packets are 64 non-zero garbage bytes
    bool never_return = false;                // does not come back after re-enumeration
    uint8_t stuck_status_bits = 0;            // ORed into every status word (0xDC)
};

// How a module is described in a bus file.
struct Sim_Module_Config;
// Whether a module of this identity is built with an FPGA: every one but the
// AWG models of subcategory 0 to 3.
bool default_fpga(const Sim_Module_Config& cfg);

struct Sim_Module_Config {
    uint16_t vendor_id = 0x5168;
    uint16_t product_id = 0x100;
    uint8_t cat = 0;
    uint8_t subcat = 0;
    uint8_t aux = 0;
    uint8_t sn = 0;
    std::string name;
    std::string alias;
    std::string company = "Kavex";
    uint8_t year = 9;  // years after 2000
    uint8_t month = 1;
    uint8_t day = 1;
    Fw_State fw_state = Fw_State::running;
    uint8_t fw_version = 1;
    uint8_t fw_subversion = 0;
    std::optional<uint8_t> fw_cat;  // default: cat
    std::optional<uint8_t> fw_aux;  // default: aux (255 in the boot firmware)
    std::string fw_name = "Kavex Module Firmware";
    std::string fw_alias = "KMF";
    std::size_t eeprom_size = 16384;
    uint64_t reenum_delay_ms = 1000;  // virtual time away from the bus after a RAM load
    // Whether the module has an FPGA (none: it has one). The bus file and the
    // built-in bus give the AWG models of subcategory 0 to 3 none, as those
    // models are built: they take the DAC commands 104 and 105 on EP1 and
    // answer FPGA bank requests with zeros (default_fpga).
    std::optional<bool> fpga;
    uint8_t clock_byte = 0;           // DSM2: the measured clock a read of status register 9 gives
    // The old firmware stays on the bus this long after the CPU release that
    // restarts the controller, before it leaves.
    uint64_t linger_ms = 0;
    // Does not come back when a load would make it run this firmware.
    std::optional<Fw_State> never_back;
    // Once away, the N-th bus search (1 = the first) is the first to find it
    // back, whatever the time; none: it comes back after reenum_delay_ms.
    std::optional<uint32_t> back_on_search;
    // Virtual time each transfer to it costs (an EP1 round trip), in
    // microseconds; 0 keeps the clock for the waits alone.
    uint32_t transfer_us = 0;
    // Real time every transfer takes (the calling thread sleeps); 0 unless set.
    uint32_t wall_us = 0;
    // The option word of the EEPROM identity record (record 7) it starts with;
    // none: no identity record is written.
    std::optional<uint16_t> id_option;
    // Its link and EP2 side on the wire model (sim_wire.h).
    Wire_Config wire;
    Sim_Faults faults;                // the faults it starts with
};

// Base of the state structs other subsystems attach to a module.
struct Sim_State {
    virtual ~Sim_State() = default;
};

class Sim_Module {
public:
    explicit Sim_Module(const Sim_Module_Config& cfg);

    // Ids it enumerates with now (the Cypress ids while unprogrammed).
    uint16_t vendor_id() const;
    uint16_t product_id() const;

    // The state struct T of this module, made (default-constructed) on first use.
    template <class T>
    T& state() {
        auto& slot = states_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_unique<T>();
        return static_cast<T&>(*slot);
    }
    template <class T>
    bool has_state() const {
        return states_.count(std::type_index(typeid(T))) != 0;
    }

    // Queues one EP1 IN packet (cut at 64 bytes; a read delivers it as queued,
    // so a shorter one is a short packet).
    void queue_answer(std::vector<uint8_t> packet);

    // Hands the next `count` EP1 OUT packets to `sink` as raw data instead of
    // dispatching them as requests (the data packets that follow a record
    // write, whose first bytes are arbitrary).
    void expect_raw_packets(int count, std::function<void(std::span<const uint8_t>)> sink) {
        raw_packets_left = count;
        raw_sink = std::move(sink);
    }
    int raw_packets_left = 0;
    std::function<void(std::span<const uint8_t>)> raw_sink;

    Sim_Module_Config config;
    Sim_Faults faults;
    Fw_State fw_state;

    std::vector<uint8_t> ram;     // 64 KiB controller RAM
    bool cpu_held = false;        // 0xE600 bit 0
    bool ram_loaded = false;      // RAM written while held since the last release
    std::vector<uint8_t> eeprom;  // boot EEPROM

    // Port and IO images as the firmware sees them.
    uint8_t port_value[5] = {};
    uint8_t port_output[5] = {};  // 1 bits are outputs (as the host sends them)
    uint8_t port_pins[5] = {};    // levels on input pins (tests set them)
    uint8_t io_value[12] = {};    // IO-connector bytes last written or set by a test

    uint8_t status_word = 0;                   // byte 0 of the answer to 0xDC (with the status sources)
    std::deque<std::vector<uint8_t>> answers;  // pending EP1 IN packets

    // Presence on the bus.
    bool present = true;
    uint64_t generation = 0;               // bumped each time it leaves the bus
    std::optional<uint64_t> return_at_ms;  // when it comes back, if it will
    std::optional<Fw_State> return_state;  // what it runs then
    std::optional<uint64_t> leave_at_ms;   // lingering: when it leaves the bus
    uint32_t searches_away = 0;            // bus searches since it left
    int live_handles = 0;                  // open handles of the current generation
    uint64_t transfer_count = 0;           // transfers made to it (for vanish faults)
    uint64_t transfers_made = 0;           // every transfer that reached it while on the bus
    uint64_t reenumerations = 0;           // times it came back
    Sim_Wire wire;                         // its place on the wire model

private:
    std::unordered_map<std::type_index, std::unique_ptr<Sim_State>> states_;
};

}  // namespace DOZ::Sim
