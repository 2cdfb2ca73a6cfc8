#include "awg_session.h"

#include "api_texts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <kavex/awg_api.h>
#include "backend_select.h"
#include "cli.h"
#include "log_dirs.h"
#include "support/paths.h"
#include "progress.h"
#include "sample_file.h"
#include "bus_check.h"
#include "families/awg/awg_clr.h"
#include "sim/sim_bus.h"
#include "sim/sim_memory.h"
#include "support/format.h"

namespace kavex_tool {

using DOZ::sformat;


Awg_Session::Awg_Session() = default;
Awg_Session::~Awg_Session() = default;

bool Awg_Session::open(uint32_t sn) {
    const std::optional<Bus_Module> found = find_module(sn, std::nullopt);
    if (!found) return false;
    if (found->pid != DOZ::AWG::AWG_API::PID) {
        std::fprintf(stderr,
                     "kavex: module %u is a %s (product id 0x%04X), not an arbitrary waveform generator (0x%04X)\n"
                     "'kavex list' shows the modules and their product ids.\n",
                     sn, plain_text(found->info.name.value_or("?")).c_str(), found->pid, DOZ::AWG::AWG_API::PID);
        return false;
    }
    {
        // The module's files go to its own folder of this run, when runs have folders.
        std::optional<DOZ::Output_Dir_Scope> folder;
        if (const auto dir = module_log_dir("AWG", sn)) folder.emplace(*dir);
        api_ = std::make_unique<DOZ::AWG::AWG_API>();
    }
    api_->ini(static_cast<int32_t>(sn));
    const DOZ::Outcome& o = api_->get_outcome();
    if (o.code == DOZ::Outcome_Code::not_found) {
        std::fprintf(stderr, "kavex: module %u was listed but cannot be opened now\n%s", sn,
                     open_hint(api_->awg->usb.open_error).c_str());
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
    sn_ = sn;
    return true;
}

const DOZ::Outcome& Awg_Session::outcome() const { return api_->get_outcome(); }

bool Awg_Session::succeeded(const char* action, std::string& error) const {
    return outcome_ok(outcome(), action, error);
}

uint32_t Awg_Session::module_id() const { return api_->get_module_id(); }
std::string Awg_Session::model() const { return api_->get_module_name(); }

bool Awg_Session::apply(const Waveform_Options& wanted, std::string& error) {
    DOZ::AWG::AWG_API& a = *api_;
    if (wanted.file) return apply_waveform(wanted, a.awg->wave, error);  // the API has no file load for the current record
    if (wanted.samples) return apply_samples(*wanted.samples, wanted.delay, error);
    a.set_code(static_cast<int32_t>(wanted.code));
    a.set_data_length(wanted.length);
    a.set_delay(wanted.delay);
    for (const auto& [i, v] : wanted.para_u) a.set_para_u(static_cast<int32_t>(i), v);
    for (const auto& [i, v] : wanted.para_d) a.set_para_d(static_cast<int32_t>(i), v);
    // A sine without a frequency: 4 periods over the data length.
    if (wanted.code == DOZ::SINE && !wanted.para_d.count(0)) a.set_para_d(0, 4.0 * a.get_Clock() / wanted.length);
    set_tones(wanted, [&a](uint32_t rows, uint32_t cols) { a.para_grid_ini(rows, cols); },
              [&a](uint32_t row, uint32_t col, double v) { a.para_grid_assign(row, col, v); });
    a.wf_set_name(a.awg->wave.style_name(wanted.code));
    return true;
}

bool Awg_Session::fits(std::string& error) const {
    const DOZ::AWG::AWG_CLR& n = *api_->awg;
    const DOZ::WF& r = *n.wave.wf;
    const uint64_t total = static_cast<uint64_t>(r.delay) + r.data_length;
    const uint32_t spw_layout = DOZ::samples_per_word(n.common.module_id);
    const uint64_t spw = spw_layout ? spw_layout : 4;  // as the download counts a model without a layout
    // The current user page is recycled first: its uPages count as free.
    const auto& page = n.pages.user_page(static_cast<std::size_t>(n.pages.current));
    const uint64_t pages = static_cast<uint64_t>(std::max<int>(0, n.pages.available)) +
                           (page.exist() ? static_cast<uint64_t>(std::max<int>(0, page.page_count)) : 0);
    const uint64_t words_max = pages * n.pages.upage_size_get() / 4 * 4;
    const uint64_t words = DOZ::AWG::AWG610::download_words(n.common.module_id,
                                                            static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu)));
    if (words <= words_max) return true;
    const uint64_t length_max = words_max * spw > r.delay ? words_max * spw - r.delay : 0;
    error = sformat("the waveform does not fit: %llu samples (with the delay) need %llu words per RAM, the %s "
                    "holds %llu in its %llu free uPage(s); the longest it takes is %llu samples with a delay of %u",
                    static_cast<unsigned long long>(total), static_cast<unsigned long long>(words),
                    plain_text(model()).c_str(), static_cast<unsigned long long>(words_max),
                    static_cast<unsigned long long>(pages), static_cast<unsigned long long>(length_max), r.delay);
    return false;
}

bool Awg_Session::apply_samples(const std::string& file, uint32_t delay, std::string& error) {
    Sample_File f;
    if (!read_sample_file(file, f, error)) return false;
    DOZ::AWG::AWG_API& a = *api_;
    a.set_delay(delay);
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
            api_->set_progress_observer([d = display.get()](const DOZ::Progress_Report& r) { d->show(r); });
        }
        api_->download();
        api_->set_progress_observer(nullptr);
    }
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

void Awg_Session::flush_messages() {
    api_->awg->messages.Message_flush();
    api_->awg->usb.cleanup();
}

std::string Awg_Session::talk() { return api_talk(*api_); }

std::string Awg_Session::talk2() { return api_talk2(*api_); }

Plot_Data Awg_Session::generator_plot() {
    return kavex_tool::generator_plot(*api_);
}

bool Awg_Session::memory_as_is(Plot_Data& data, std::string& error) {
    const auto bus = installed_sim_bus();
    DOZ::Sim::Sim_Module* m =
        bus ? bus->find_module(static_cast<uint8_t>(sn_), static_cast<uint16_t>(DOZ::AWG::AWG_API::PID)) : nullptr;
    if (!m) {
        error = sformat("module %u is not on the simulated bus", sn_);
        return false;
    }
    const DOZ::Sim::Sim_Memory& mem = m->state<DOZ::Sim::Sim_Memory>();
    // The run of consecutive uPages RAM 0 holds, from the lowest.
    int start = -1, count = 0;
    for (const auto& [key, page] : mem.pages) {
        const auto& [ram, p, half] = key;
        if (ram != 0 || half != 0 || page.filled == 0) continue;
        if (start < 0) start = p;
        if (p != start + count) break;
        ++count;
    }
    if (start < 0) {
        error = sformat("the memory of module %u holds no waveform", sn_);
        return false;
    }
    DOZ::Sim::Memory_Readback rb;
    if (!DOZ::Sim::read_awg_memory(mem, module_id(), start, count, rb, error)) return false;
    data = Plot_Data{};
    data.codes = rb.codes[0];
    data.markers = rb.markers;
    data.page_starts = rb.page_starts;
    data.title = sformat("SN %u %s memory as kept: %zu samples from uPage %d", sn_, model().c_str(),
                         data.codes.size(), start);
    return true;
}

bool Awg_Session::memory_plot(Plot_Data& data, uint64_t& mismatches, std::string& error) {
    const auto bus = installed_sim_bus();
    if (!bus) {
        error = "the memory of a real module cannot be read back; the generator's codes are plotted instead";
        return false;
    }
    if (!downloaded_) {
        error = "nothing was downloaded in this session";
        return false;
    }
    DOZ::Sim::Sim_Module* m = bus->find_module(static_cast<uint8_t>(sn_), static_cast<uint16_t>(DOZ::AWG::AWG_API::PID));
    if (!m) {
        error = sformat("module %u is no longer on the simulated bus", sn_);
        return false;
    }
    DOZ::AWG::AWG_CLR& n = *api_->awg;
    DOZ::Sim::Memory_Readback rb;
    if (!DOZ::Sim::read_awg_memory(m->state<DOZ::Sim::Sim_Memory>(), module_id(), api_->get_user_page_start(),
                         api_->get_user_page_used_count(), rb, error))
        return false;
    const DOZ::WF& rec = *n.wave.wf;
    const int channel = rb.two_channel && n.channel_select == 1 ? 1 : 0;
    const uint64_t total = std::min<uint64_t>(static_cast<uint64_t>(rec.delay) + rec.data_length, rb.codes[channel].size());
    data = Plot_Data{};
    data.codes.assign(rb.codes[channel].begin(), rb.codes[channel].begin() + static_cast<std::ptrdiff_t>(total));
    data.markers.assign(rb.markers.begin(), rb.markers.begin() + static_cast<std::ptrdiff_t>(total));
    for (uint32_t s : rb.page_starts)
        if (s < total) data.page_starts.push_back(s);
    mismatches = 0;
    n.wave.window_length = rec.data_length;
    n.wave.ini();
    for (uint64_t a = 0; a < total; ++a)
        if ((api_->memory_data(static_cast<uint32_t>(a)) & rb.code_mask) != (data.codes[a] & rb.code_mask)) ++mismatches;
    data.title = sformat("SN %u %s memory: %s, %llu samples, delay %u", sn_, model().c_str(),
                         n.wave.style_name(static_cast<uint32_t>(rec.code)).c_str(),
                         static_cast<unsigned long long>(total), rec.delay);
    return true;
}

}  // namespace kavex_tool
