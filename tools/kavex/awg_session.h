#pragma once
// One open AWG module for the tool's commands: the single place where the
// tool opens a module through the AWG API and runs operations and command
// lines on it.
#include <cstdint>
#include <memory>
#include <string>

#include <kavex/outcome.h>

#include "plot.h"
#include "waveform_options.h"

namespace DOZ::AWG {
class AWG_API;
}

namespace kavex_tool {

class Awg_Session {
public:
    Awg_Session();
    ~Awg_Session();
    Awg_Session(const Awg_Session&) = delete;
    Awg_Session& operator=(const Awg_Session&) = delete;

    // Finds module sn on the bus and opens it through the AWG API. On failure
    // the reason is on stderr (what is on the bus, or that sn is no AWG) and
    // the result is false.
    bool open(uint32_t sn);
    // An AWG API object with no module behind it, for the generator's codes
    // of a model (module id) without a module: nothing is sent anywhere.
    void preview(uint32_t module_id);
    DOZ::AWG::AWG_API& api() { return *api_; }
    uint32_t sn() const { return sn_; }
    uint32_t module_id() const;
    std::string model() const;

    // Puts a waveform description (already resolved) into the current record.
    // False with `error` when the waveform file cannot be read.
    bool apply(const Waveform_Options& wanted, std::string& error);
    // Loads a user sample file (sample_file.h) as the current record's user
    // samples after `delay` samples. False with `error` when the file cannot
    // be read or the library refuses its samples (its outcome's message).
    bool apply_samples(const std::string& file, uint32_t delay, std::string& error);
    // Reads a waveform file into the current record; its reader's warnings
    // go to stderr once it is taken. False with `error` when it is refused.
    bool load_file(const std::string& file, std::string& error);

    // "!download" of the current record, with the progress display on stderr
    // when `progress`. False with `error` (one line: what happened and what it
    // means for the module) when the download's outcome is not ok.
    bool download(bool progress, std::string& error);
    // True when the current record fits the module's free uPages; otherwise
    // false with `error` naming the longest length the model takes.
    bool fits(std::string& error) const;

    // The outcome of the last operation on the module.
    const DOZ::Outcome& outcome() const;
    // True when it is ok; otherwise false with `error` = "<action> failed:
    // <what happened>".
    bool succeeded(const char* action, std::string& error) const;
    bool downloaded() const { return downloaded_; }

    // Run control through the API.
    void arm();
    void restart();
    void stop();
    void trigger();
    // The module's status word (asks the module).
    uint32_t status();

    // One line of the command language (family keywords included).
    void command(const std::string& line);
    // Empties the module's message channels and the connection's report, as
    // the family parser does before a command line.
    void flush_messages();
    // update(), then the function and USB message texts.
    std::string talk();
    std::string talk2();

    // What the module memory holds after a download in this process (the
    // simulated bus only): codes of the selected channel, markers, uPages.
    // `mismatches` counts the addresses (of delay + data length) whose code
    // differs from the generator's in the bits the layout keeps.
    bool memory_plot(Plot_Data& data, uint64_t& mismatches, std::string& error);
    // What the module memory holds now, without a download in this session
    // (the simulated bus with a --sim-state file): the run of uPages from the
    // lowest one RAM 0 holds, all its words' samples.
    bool memory_as_is(Plot_Data& data, std::string& error);
    // The generator's codes of the current record for this model.
    Plot_Data generator_plot();

private:
    std::unique_ptr<DOZ::AWG::AWG_API> api_;
    uint32_t sn_ = 0;
    bool downloaded_ = false;
};

}  // namespace kavex_tool
