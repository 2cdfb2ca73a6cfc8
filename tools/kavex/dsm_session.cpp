/*
 * Reads chirp options from the command line and drives one module through a DSMX object: open,
 * apply the settings, download, then report or plot. A successful open comes first, because the
 * later calls work on the DSMX it creates. Both plots go through the same two helpers, one joining
 * the half words of an address and one scaling the whole picture to 12 bits. The picture of the
 * module's memory exists only on the simulated bus and after a download in the session; the
 * generator's picture needs neither.
 */
#include "dsm_session.h"

#include "api_texts.h"

#include <algorithm>
#include <cstdio>

#include <kavex/dsm_api.h>
#include <kavex/sim.h>

#include "backend_select.h"
#include "cli.h"
#include "log_dirs.h"
#include "progress.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

// The default chirp: a rising ramp from 0x1000000 by 0x100000 per sample up
// to 0x40000000, over 4096 samples.
constexpr uint32_t DEFAULT_CHIRP[3] = {0x1000000, 0x40000000, 0x100000};
constexpr uint32_t DEFAULT_LENGTH = 0x1000;

struct Code_Name {
    const char* name;
    int32_t code;
};
// None of these names yields 253 to 255, the codes memory_plot treats as a direct write.
constexpr Code_Name CODES[] = {{"linear", 0}, {"triangle", 1}, {"down", 2}, {"user", 256}};

// Bits 22-23 of a stream word are bits 16-17 of the memory word.
uint32_t unpack(uint32_t w) { return (w & 0xFFFF) | ((w >> 6) & 0x30000); }

// One address of the picture: the frequency word's top 12 bits, and the
// marker, INT1 and DDS-reset lanes of the high half.
void add_word(std::vector<uint32_t>& words, Plot_Data& data, uint32_t low, uint32_t high,
              const DOZ::DSM::Chirp_Words& bits) {
    // With the mask and shift in unpack, 0xC01234 becomes 0x31234: the low 16 bits stay and bits
    // 22-23 land on 16-17. Bits 16-21 are dropped.
    const uint32_t lo = unpack(low) & 0x3FFFF, hi = unpack(high);
    // 14 bits of the high half sit above the 18 of the low half, filling 32 bits. For example, hi
    // 0x1000 with lo 0 gives 0x40000000.
    words.push_back(((hi & 0x3FFF) << 18) | lo);
    uint8_t lanes = 0;
    // The masks are tested on the unpacked half, not on the stream word, so they must be given in
    // memory-word positions.
    if (hi & bits.marker_bit) lanes |= 1;
    if (hi & bits.int1_bit) lanes |= 2;
    if (hi & bits.dds_reset_bit) lanes |= 4;
    data.markers.push_back(lanes);
}

// The words scaled to the 12 bits of the picture: the top 12 bits of the
// widest word (the models that shift their words keep 24 bits).
void scale_words(const std::vector<uint32_t>& words, Plot_Data& data) {
    uint32_t top = 0;
    for (uint32_t w : words) top = std::max(top, w);
    // One shift serves the whole picture, so the curve keeps its shape, but codes of two pictures
    // compare directly only when their shifts agree. A widest word of 0x40000000 gives shift 19
    // and code 0x800. The limit of 20 is enough for any 32-bit word: 0xFFFFFFFF ends at 0xFFF.
    int shift = 0;
    while (shift < 20 && (top >> shift) > 0xFFF) ++shift;
    data.codes.clear();
    for (uint32_t w : words) data.codes.push_back(static_cast<uint16_t>(w >> shift));
}

}  // namespace

bool is_dsm_module(const Bus_Module& m) { return m.product_id == 0x101 && (m.cat == 3 || m.cat == 5); }

// Tests whether a value was given, not what it is, so an explicit 0 counts as set.
bool Chirp_Options::any() const {
    for (int k = 0; k < 3; ++k)
        if (chirp[k] || reset_t[k]) return true;
    return code.has_value();
}

const char* chirp_options_help() {
    return "Chirp options (DSM and DST modules):\n"
           "  --chirp1 N, --chirp2 N, --chirp3 N   start word, end word, step (default\n"
           "                     0x1000000, 0x40000000, 0x100000)\n"
           "  --reset-t1 N, --reset-t2 N, --reset-t3 N   the reset times (default 0)\n"
           "  --code linear|triangle|down|user       the chirp (default linear)\n"
           "  --length N, --delay N                  samples (default 4096 and 0)\n";
}

int take_chirp_option(const std::vector<std::string>& args, std::size_t& i, Chirp_Options& c, std::string& error) {
    // This reference stays on the option's name when i moves on to the value below, so the later
    // messages still name the option.
    const std::string& a = args[i];
    std::optional<uint32_t>* slot = nullptr;
    for (int k = 0; k < 3; ++k) {
        if (a == sformat("--chirp%d", k + 1)) slot = &c.chirp[k];
        if (a == sformat("--reset-t%d", k + 1)) slot = &c.reset_t[k];
    }
    // --code has no slot because its value is a name, so it is let through separately. A return of
    // 0 leaves i and the options untouched, and the caller can try the word elsewhere.
    if (!slot && a != "--code") return 0;
    if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return -1;
    }
    const std::string& v = args[++i];
    if (a == "--code") {
        for (const Code_Name& n : CODES)
            if (v == n.name) {
                c.code = n.code;
                return 1;
            }
        error = "--code takes linear, triangle, down or user, not '" + v + "'";
        return -1;
    }
    uint32_t n = 0;
    if (!parse_u32(v, 0xFFFFFFFFu, n)) {
        error = a + " takes a number 0..0xFFFFFFFF, not '" + v + "'";
        return -1;
    }
    *slot = n;
    return 1;
}

Dsm_Session::Dsm_Session() = default;
// Defined here, where DSMX is a complete type; the header only declares it, and unique_ptr cannot
// delete an incomplete type.
Dsm_Session::~Dsm_Session() = default;

bool Dsm_Session::open(uint32_t sn, const std::string& firmware_dir) {
    const std::optional<Bus_Module> found = find_module(sn, 0x101);
    if (!found) return false;
    if (!is_dsm_module(*found)) {
        std::fprintf(stderr,
                     "kavex: module %u (%s, category %u) is no DSM or DST module (product id 0x101, category 3 or 5)\n"
                     "'kavex list' shows the modules and their categories.\n",
                     sn, plain_text(module_name_or_unknown(*found)).c_str(), found->cat);
        return false;
    }
    {
        // The module's files go to its own folder of this run.
        std::optional<DOZ::Output_Dir_Scope> folder;
        // The scope ends with this block, so it spans only the construction of the DSMX, not the
        // opening below.
        if (const auto dir = module_log_dir("DSM", sn)) folder.emplace(*dir);
        api_ = std::make_unique<DOZ::DSM::DSMX>();
    }
    // Must precede ini, which may boot the module and then looks for the images.
    api_->set_firmware_directory(firmware_dir);
    api_->ini(sn);
    // The outcome may live inside the DSMX, so each branch prints its message before the reset
    // destroys the object. The specific codes are tested ahead of the general failure to get their
    // own text.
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
    if (o.code == DOZ::Outcome_Code::boot_firmware_running) {
        std::fprintf(stderr, "kavex: %s\n", o.message.c_str());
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

// Here and in apply, download, status and command, api_ is used without a null check, so open must
// have returned true.
std::string Dsm_Session::model() const { return api_->get_module_name(); }

// Writes every setting, not just the given ones: an option left out goes back to its default
// rather than keeping the value of an earlier apply.
void Dsm_Session::apply(const Chirp_Options& c) {
    DOZ::DSM::DSMX& a = *api_;
    a.set_chirp1(c.chirp[0].value_or(DEFAULT_CHIRP[0]));
    a.set_chirp2(c.chirp[1].value_or(DEFAULT_CHIRP[1]));
    a.set_chirp3(c.chirp[2].value_or(DEFAULT_CHIRP[2]));
    a.set_RESET_T1(c.reset_t[0].value_or(0));
    a.set_RESET_T2(c.reset_t[1].value_or(0));
    a.set_RESET_T3(c.reset_t[2].value_or(0));
    a.set_code(c.code.value_or(0));
    a.set_data_length(c.length.value_or(DEFAULT_LENGTH));
    a.set_delay(c.delay.value_or(0));
}

bool Dsm_Session::download(bool progress, std::string& error) {
    {
        // The inner block destroys the watch before the outcome is read. Its callback holds a
        // reference to the DSMX, so it must not outlive that object.
        std::unique_ptr<Progress_Watch> watch;
        if (progress) {
            const DOZ::DSM::DSMX& a = *api_;
            watch = std::make_unique<Progress_Watch>("download", [&a] { return uint32_t{a.get_progress()}; },
                                                     installed_clock());
        }
        api_->download();
    }
    // Set whatever the outcome, so memory_plot also accepts the state after a failed download.
    downloaded_ = true;
    return succeeded("download", error);
}

bool Dsm_Session::succeeded(const char* action, std::string& error) const {
    return outcome_ok(api_->get_outcome(), action, error);
}

uint32_t Dsm_Session::status() { return api_->get_status(); }

void Dsm_Session::command(const std::string& line) { api_->parser(line + "\n"); }

void Dsm_Session::flush_messages() { api_->flush_messages(); }

std::string Dsm_Session::talk() { return api_talk(*api_); }

std::string Dsm_Session::talk2() { return api_talk2(*api_); }

bool Dsm_Session::memory_plot(Plot_Data& data, uint64_t& mismatches, std::string& error) {
    if (!sim_bus_in_use()) {
        error = "the memory of a real module cannot be read back";
        return false;
    }
    if (!downloaded_) {
        error = "nothing was downloaded in this session";
        return false;
    }
    bool present = false;
    for (const DOZ::Sim::Sim_Module_Info& m : DOZ::Sim::simulated_modules())
        present = present || (m.sn == sn_ && m.product_id == 0x101);
    if (!present) {
        error = sformat("module %u is no longer on the simulated bus", sn_);
        return false;
    }
    // The user page's uPages in order, or the page the direct write used.
    DOZ::Sim::Dsm_Memory mem;
    // data and mismatches are not written until this read has succeeded, so a failure up to here
    // leaves the caller's values as they were.
    if (!DOZ::Sim::read_dsm_memory(*api_, mem, error)) return false;
    const int32_t code = api_->get_code();
    const bool direct = code >= 253 && code <= 255;
    const std::size_t total = std::min(mem.low.size(), mem.high.size());
    data = Plot_Data{};
    data.page_starts = mem.page_starts;
    std::vector<uint32_t> words;
    // Generated for as many addresses as were read back, so both can be indexed with the same t.
    const DOZ::DSM::Chirp_Words expect = api_->chirp_half_words(static_cast<uint32_t>(total));
    // Counts addresses, not halves: one that differs in both adds 1. Under the mask 0x80FFFF,
    // 0x410005 and 0x010005 are equal. For a direct write nothing is compared and the count stays
    // 0, which then says nothing about a match.
    mismatches = 0;
    for (std::size_t t = 0; t < total; ++t) {
        add_word(words, data, mem.low[t], mem.high[t], expect);
        // The user-page words against the generator's (the page's INTNP mark,
        // bit 22, left out); the direct write has its own quiet rule.
        if (!direct && ((mem.low[t] & 0x80FFFF) != (expect.low[t] & 0x80FFFF) ||
                        (mem.high[t] & 0x80FFFF) != (expect.high[t] & 0x80FFFF)))
            ++mismatches;
    }
    // Has to wait for the loop's end, since the shift depends on the widest of all words.
    scale_words(words, data);
    data.title = sformat("SN %u %s memory: chirp code %d, %zu words, delay %u (lanes: marker, INT1, DDS reset)",
                         sn_, model().c_str(), code, total, api_->get_delay());
    return true;
}

Plot_Data Dsm_Session::generator_plot() {
    // The delay counts as part of the picture; the cap of 4194304 words bounds the memory used. A
    // delay of 100 and a length of 4096 give 4196 words.
    const uint32_t total = std::min<uint32_t>(api_->get_delay() + api_->get_data_length(), 1u << 22);
    const DOZ::DSM::Chirp_Words w = api_->chirp_half_words(total);
    Plot_Data data;
    std::vector<uint32_t> words;
    for (uint32_t t = 0; t < total; ++t) add_word(words, data, w.low[t], w.high[t], w);
    scale_words(words, data);
    // No page list comes with generated words, so the picture is a single page starting at address
    // 0.
    data.page_starts.push_back(0);
    data.title = sformat("SN %u %s generator: chirp code %d, %u words, delay %u (lanes: marker, INT1, DDS reset)",
                         sn_, model().c_str(), api_->get_code(), total, api_->get_delay());
    return data;
}

}  // namespace kavex_tool
