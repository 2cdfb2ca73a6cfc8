/*
 * Drives one AWG_API object for the command-line tool. open() creates it for a module found on the
 * bus, preview() for a bare module id; apply() then puts a waveform into it from a file, from
 * samples or from parameters, and download() sends it once fits() agrees. The plot methods turn
 * the generator's codes or the simulated module's memory into Plot_Data. The methods share api_
 * and use it without a null check, so a successful open() or a preview() must come first. open()
 * reports its failures on stderr, while the later steps return false and fill `error`.
 */
#include "awg_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <kavex/awg_api.h>
#include <kavex/sample_file.h>
#include <kavex/sim.h>
#include <kavex/warning_sink.h>

#include "api_texts.h"
#include "backend_select.h"
#include "bus_check.h"
#include "cli.h"
#include "log_dirs.h"
#include "progress.h"
#include "text_format.h"

namespace kavex_tool {

Awg_Session::Awg_Session() = default;
Awg_Session::~Awg_Session() = default;

bool Awg_Session::open(uint32_t sn) {
    const std::optional<Bus_Module> found = find_module(sn, std::nullopt);
    // Leaves api_ and sn_ as they were and prints nothing here.
    if (!found) return false;
    // Tested before an AWG_API exists, so a module of another product is not opened through the
    // wrong interface.
    if (found->product_id != DOZ::AWG::AWG_API::PID) {
        std::fprintf(stderr,
                     "kavex: module %u is a %s (product id 0x%04X), not an arbitrary waveform generator (0x%04X)\n"
                     "'kavex list' shows the modules and their product ids.\n",
                     sn, plain_text(module_name_or_unknown(*found)).c_str(), found->product_id, DOZ::AWG::AWG_API::PID);
        return false;
    }
    {
        // The module's files go to its own folder of this run, when runs have folders.
        std::optional<DOZ::Output_Dir_Scope> folder;
        // The scope covers just the construction of AWG_API and ends at the closing brace, before
        // ini(). Without a folder the optional stays empty.
        if (const auto dir = module_log_dir("AWG", sn)) folder.emplace(*dir);
        api_ = std::make_unique<DOZ::AWG::AWG_API>();
    }
    api_->ini(static_cast<int32_t>(sn));
    // `o` refers into the object api_ owns, so each failing branch below prints first and resets
    // api_ last. The codes with a text of their own are tested before the general !o.ok(), which
    // takes what remains.
    const DOZ::Outcome& o = api_->get_outcome();
    if (o.code == DOZ::Outcome_Code::busy) {
        std::fprintf(stderr, "kavex: module %u is in use by another program\n", sn);
        api_.reset();
        return false;
    }
    if (o.code == DOZ::Outcome_Code::not_found) {
        std::fprintf(stderr, "kavex: module %u was listed but cannot be opened now\n%s", sn,
                     open_hint(api_->get_open_error()).c_str());
        api_.reset();
        return false;
    }
    // A module on its boot firmware ignores the waveform requests, so a
    // download would report success with nothing stored.
    if (o.code == DOZ::Outcome_Code::boot_firmware_running) {
        std::fprintf(stderr,
                     "kavex: module %u runs its boot firmware (%s, aux 255), not the module firmware; it takes no "
                     "waveform until the module firmware is loaded\n"
                     "'kavex info %u' shows the firmware it runs.\n",
                     sn, plain_text(api_->get_firmware_name()).c_str(), sn);
        api_.reset();
        return false;
    }
    if (!o.ok()) {
        std::fprintf(stderr, "kavex: opening module %u failed: %s\n", sn, o.message.c_str());
        api_.reset();
        return false;
    }
    // Set on success only; the plot titles and the search of the simulated bus use it later.
    sn_ = sn;
    return true;
}

const DOZ::Outcome& Awg_Session::outcome() const { return api_->get_outcome(); }

// Judges whatever outcome api_ holds at this moment, so ask before making further calls on it.
bool Awg_Session::succeeded(const char* action, std::string& error) const {
    return outcome_ok(outcome(), action, error);
}

uint32_t Awg_Session::module_id() const { return api_->get_module_id(); }
std::string Awg_Session::model() const { return api_->get_module_name(); }

// Replaces any earlier object and does not call ini(), so no serial number is opened. sn_ and
// downloaded_ keep their values.
void Awg_Session::preview(uint32_t module_id) {
    api_ = std::make_unique<DOZ::AWG::AWG_API>();
    api_->set_module_id(module_id);
}

// The sources have a fixed precedence: a file wins over samples, and samples win over parameters.
// With a file the other options are ignored; with samples only the delay is used.
bool Awg_Session::apply(const Waveform_Options& wanted, std::string& error) {
    DOZ::AWG::AWG_API& a = *api_;
    if (wanted.file) return load_file(*wanted.file, error);
    if (wanted.samples) return apply_samples(*wanted.samples, wanted.delay, error);
    a.set_code(static_cast<int32_t>(wanted.code));
    a.set_data_length(wanted.length);
    a.set_delay(wanted.delay);
    for (const auto& [i, v] : wanted.para_u) a.set_para_u(static_cast<int32_t>(i), v);
    // Only the indices present in the map are set. A given index 0 also turns off the sine default
    // below, which for a clock of 1e9 and a length of 4000 would be 4.0 * 1e9 / 4000 = 1e6.
    for (const auto& [i, v] : wanted.para_d) a.set_para_d(static_cast<int32_t>(i), v);
    // A sine without a frequency: 4 periods over the data length.
    if (wanted.code == DOZ::SINE && !wanted.para_d.count(0))
        a.set_para_d(0, 4.0 * a.get_Clock() / wanted.length);
    set_tones(wanted, [&a](uint32_t rows, uint32_t cols) { a.para_grid_ini(rows, cols); },
              [&a](uint32_t row, uint32_t col, double v) { a.para_grid_assign(row, col, v); });
    // Comes after set_code(), so that the name is taken from the style just chosen.
    a.wf_set_name(a.style());
    return true;
}

bool Awg_Session::load_file(const std::string& file, std::string& error) {
    // The reader's warnings about the file: one line each on stderr once the
    // file is taken (a refused file gets its one error line only).
    std::vector<std::string> warnings;
    bool loaded = false;
    {
        struct Collect {
            explicit Collect(std::vector<std::string>& w) {
                // Each line is copied into a string, because the view need not outlive the call.
                DOZ::set_warning_sink([&w](std::string_view l) { w.emplace_back(l); });
            }
            // The destructor removes the sink even if wf_load() throws; otherwise the sink would
            // keep a reference to a vector that is gone.
            ~Collect() { DOZ::set_warning_sink(nullptr); }
        } const collect(warnings);
        loaded = api_->wf_load(file);
    }
    if (!loaded) {
        error = api_->get_outcome().message;
        return false;
    }
    for (const auto& w : warnings) std::fprintf(stderr, "kavex: warning: %s\n", w.c_str());
    return true;
}

bool Awg_Session::fits(std::string& error) const {
    const DOZ::AWG::Download_Fit f = api_->download_fit();
    if (f.fits()) return true;
    error = sformat("the waveform does not fit: %llu samples (with the delay) need %llu words per RAM, the %s "
                    "holds %llu in its %llu free uPage(s); the longest it takes is %llu samples with a delay of %u",
                    static_cast<unsigned long long>(f.samples), static_cast<unsigned long long>(f.words),
                    plain_text(model()).c_str(), static_cast<unsigned long long>(f.words_max),
                    static_cast<unsigned long long>(f.free_pages), static_cast<unsigned long long>(f.length_max),
                    api_->get_delay());
    return false;
}

bool Awg_Session::apply_samples(const std::string& file, uint32_t delay, std::string& error) {
    DOZ::AWG::AWG_API& a = *api_;
    // The reader stops one sample past what the module holds after the delay.
    const uint64_t capacity = a.user_sample_capacity();
    // Guards the unsigned subtraction: capacity 1000 with delay 200 leaves 800, while delay 1200
    // gives 0 instead of wrapping to a huge number.
    const uint64_t room = capacity > delay ? capacity - delay : 0;
    DOZ::Sample_File f;
    if (!DOZ::read_sample_file(file, f, error, static_cast<std::size_t>(room))) return false;
    // Set only once the file has been read, so an unreadable file leaves the previous delay in
    // place.
    a.set_delay(delay);
    // f.real tells which of the two vectors holds the samples. The spans only view `f`, which
    // lives until the return.
    const bool loaded = f.real ? a.user_samples(std::span<const double>(f.reals), f.markers)
                               : a.user_samples(std::span<const int16_t>(f.codes), f.markers);
    if (!loaded) error = file + ": " + a.get_outcome().message;
    return loaded;
}

bool Awg_Session::download(bool progress, std::string& error) {
    // Refused before anything is sent or shown.
    if (!fits(error)) return false;
    {
        std::unique_ptr<Download_Progress> display;
        if (progress) {
            display = std::make_unique<Download_Progress>("download", stderr, ::isatty(STDERR_FILENO) != 0);
            // The observer captures a bare pointer; `display` keeps the ownership.
            api_->set_progress_observer([d = display.get()](const DOZ::Progress_Report& r) { d->show(r); });
        }
        api_->download();
        // Must come before the block ends, since `display` is destroyed there and the observer
        // would be left with a dangling pointer.
        api_->set_progress_observer(nullptr);
    }
    // Set whatever the outcome, but not when fits() refused. memory_plot() requires it.
    downloaded_ = true;
    return succeeded("download", error);
}

void Awg_Session::arm() { api_->arm(); }
void Awg_Session::restart() { api_->restart(); }
void Awg_Session::stop() { api_->stop(); }
void Awg_Session::trigger() { api_->set_trigger(true); }
uint32_t Awg_Session::status() { return api_->get_status(); }

void Awg_Session::command(const std::string& line) {
    // The family entry drops the last character: the caller's line end.
    api_->parser(line + "\n");
}

void Awg_Session::flush_messages() { api_->flush_messages(); }

std::string Awg_Session::talk() { return api_talk(*api_); }

std::string Awg_Session::talk2() { return api_talk2(*api_); }

Plot_Data Awg_Session::generator_plot() {
    // The qualification is needed: inside the class the plain name finds this member and hides the
    // free function.
    return kavex_tool::generator_plot(*api_);
}

namespace {

// True when the simulated bus holds module sn of product id pid (plugged in or not).
bool on_simulated_bus(uint32_t sn, uint16_t pid) {
    for (const DOZ::Sim::Sim_Module_Info& m : DOZ::Sim::simulated_modules())
        if (m.sn == sn && m.product_id == pid) return true;
    return false;
}

}  // namespace

bool Awg_Session::memory_as_is(Plot_Data& data, std::string& error) {
    DOZ::Sim::Awg_Memory mem;
    if (!DOZ::Sim::read_awg_memory(*api_, true, mem, error)) return false;
    // Cleared only after the read succeeded, so a failure leaves the caller's data untouched.
    data = Plot_Data{};
    data.codes = std::move(mem.codes[0]);
    data.markers = std::move(mem.markers);
    data.page_starts = std::move(mem.page_starts);
    // Counts data.codes, because mem.codes[0] has already been moved from.
    data.title = sformat("SN %u %s memory as kept: %zu samples from uPage %d", sn_, model().c_str(),
                         data.codes.size(), mem.first_page);
    return true;
}

bool Awg_Session::memory_plot(Plot_Data& data, uint64_t& mismatches, std::string& error) {
    if (!sim_bus_in_use()) {
        error = "the memory of a real module cannot be read back; the generator's codes are plotted instead";
        return false;
    }
    if (!downloaded_) {
        error = "nothing was downloaded in this session";
        return false;
    }
    if (!on_simulated_bus(sn_, static_cast<uint16_t>(DOZ::AWG::AWG_API::PID))) {
        error = sformat("module %u is no longer on the simulated bus", sn_);
        return false;
    }
    DOZ::Sim::Awg_Memory mem;
    if (!DOZ::Sim::read_awg_memory(*api_, false, mem, error)) return false;
    // Channel 1 is taken only when the memory has two channels and the record selects the second;
    // every other case reads channel 0.
    const int channel = mem.two_channel && api_->get_channel_select() == 1 ? 1 : 0;
    const uint32_t delay = api_->get_delay(), length = api_->get_data_length();
    // Added in 64 bits so that a large delay plus length cannot wrap, then cut to what was read:
    // delay 5 and length 4096 against 4000 codes gives 4000. The markers are cut with the same
    // total, so they must be at least as long.
    const uint64_t total = std::min<uint64_t>(static_cast<uint64_t>(delay) + length, mem.codes[channel].size());
    data = Plot_Data{};
    data.codes.assign(mem.codes[channel].begin(), mem.codes[channel].begin() + static_cast<std::ptrdiff_t>(total));
    data.markers.assign(mem.markers.begin(), mem.markers.begin() + static_cast<std::ptrdiff_t>(total));
    for (uint32_t s : mem.page_starts)
        if (s < total) data.page_starts.push_back(s);
    // The generator's codes of the record, in the bits the layout keeps.
    const DOZ::AWG::AWG_API::Generator_Samples expected = api_->generator_samples();
    mismatches = 0;
    for (uint64_t a = 0; a < total; ++a) {
        // Both sides are indexed from address 0, delay included. Addresses past the generator's
        // codes are expected to hold 0.
        const uint16_t want = a < expected.codes.size() ? expected.codes[a] : 0;
        // Bits outside the mask are ignored: with a mask of 0xFFF0, 0x1234 and 0x1230 count as
        // equal.
        if ((want & mem.code_mask) != (data.codes[a] & mem.code_mask)) ++mismatches;
    }
    data.title = sformat("SN %u %s memory: %s, %llu samples, delay %u", sn_, model().c_str(), api_->style().c_str(),
                         static_cast<unsigned long long>(total), delay);
    return true;
}

}  // namespace kavex_tool
