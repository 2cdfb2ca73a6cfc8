// The state of a simulated bus's modules kept in a file, so that consecutive
// programs (two kavex commands) see one bus: waveform memory, EEPROM, ASIC
// lines and registers, module controls, FPGA banks, DAC controls, firmware
// state and status.
//
// The file is text, versioned by its first line ("kavex-sim-state 1"). It is
// written whole to a temporary file beside it and renamed over it, so a
// reader sees the old state or the new one. While a process uses it, it holds
// an exclusive flock on FILE.lock (a second process waits for the first).
// Modules are matched by product id and serial number; saved modules that are
// not on the bus are dropped, modules without saved state start fresh.
#pragma once

#include <memory>
#include <string>

namespace DOZ::Sim {

class Sim_Bus;

constexpr int SIM_STATE_VERSION = 1;

class Sim_State_File {
public:
    // Takes the lock on path (waiting for another process to let go). Null,
    // with `error`, when the lock file cannot be opened.
    static std::unique_ptr<Sim_State_File> open(const std::string& path, std::string& error);
    ~Sim_State_File();
    Sim_State_File(const Sim_State_File&) = delete;
    Sim_State_File& operator=(const Sim_State_File&) = delete;

    // Puts the saved state into the bus's modules; a missing or empty file is
    // a fresh bus. False with `error` ("FILE: ...") for a file of another
    // version or one that does not read; the bus is then unchanged.
    bool load(Sim_Bus& bus, std::string& error) const;
    // Writes the modules' state (temporary file, then rename).
    bool save(Sim_Bus& bus, std::string& error) const;

    const std::string& path() const { return path_; }

private:
    Sim_State_File(std::string path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}
    std::string path_;
    int lock_fd_;
};

}  // namespace DOZ::Sim
