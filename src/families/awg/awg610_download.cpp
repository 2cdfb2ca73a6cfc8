// The AWG download, the auxiliary-page write and their prelude and finale.
#include <algorithm>
#include <memory>
#include <vector>

#include "families/awg/awg610.h"
#include "families/awg/awg_models.h"
#include "families/kit/data_phase.h"
#include "families/kit/dump_file.h"
#include "families/kit/status_poll.h"
#include "families/kit/write_state.h"
#include "support/common.h"
#include "support/format.h"
#include "waveform/layouts.h"
#include "waveform/wave_stream.h"

namespace DOZ::AWG {

namespace {

using File = Kit::Dump_File;

// Writes the current record into the module's waveform RAMs, and the auxiliary page on its own or
// ahead of a download. Both paths hand prelude() and finale() to a Write_State, so the settings
// the prelude saves in the saved_ members go back once the writing is over. Between the two,
// dump_data() sets up the user page, then for every half and RAM generates the words in blocks,
// packs them, streams them out, flushes and polls the module until the RAM is written. A failed
// transfer closes the gate on the shared failure record, and the loops test it before going on.
constexpr uint32_t BLOCK_WORDS = 4096;

File open_dump(const std::string& dir, uint32_t sn) { return Kit::open_dump_file(dir, sformat("AWG_%03d.dat", sn)); }

// One word as the dump shows it: index, value, then bits 17..0 in groups.
void dump_word(std::FILE* f, uint32_t w, uint32_t v) {
    // The longest line is two 8-digit values with their blanks, 18 digits, 4 group blanks and the
    // newline, 41 characters, so 64 is enough. The text gets no closing NUL and is written by its
    // length. A word of 0x20001 ends as 10 0000 0000 0000 0001.
    char line[64];
    int n = std::snprintf(line, sizeof line, "%06X %06X ", w, v);
    for (int b = 17; b >= 0; --b) {
        line[n++] = static_cast<char>('0' + ((v >> b) & 1u));
        if (b == 16 || b == 12 || b == 8 || b == 4) line[n++] = ' ';
    }
    line[n++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(n), f);
}

}  // namespace

// Saves every setting the finale puts back before the first setter below changes it; a save moved
// below its setter would make the finale restore the download's value.
void AWG610::prelude() {
    progress = 0;
    if (observed()) {
        observed_.phase = Progress_Phase::prelude;
        notify_progress(observed_);
    }
    DAC_reset(0);
    module.ckrst(1);

    // The PE line as the module has it: Module's run controls switch it too.
    saved_pe = usb.pe_line.value_or(asic.pe_state) ? 1 : 0;
    saved_ck2s = asic.ck2s_state ? 1 : 0;
    saved_ate = asic.ate_state ? 1 : 0;
    // The failure count is taken before the read and compared after it, because the returned value
    // alone does not tell whether the transfer worked.
    const uint32_t failed = usb.failures->failed;
    saved_gal_rsel = module.gal_rsel() ? 1 : 0;
    // A state the read did not bring back is not known: the finale leaves it.
    gal_rsel_saved = usb.failures->failed == failed && !usb.failures->gate_closed();
    saved_vref = module.vref;
    saved_datan = module.datan;
    saved_doff = module.doff_state ? 1 : 0;

    asic.pe(false);
    asic.ck2s(false);
    module.module_gal_rsel(1);
    my_delay(100);
    asic.ate(false);
    module.module_vref(common.version_asic == 0x0AC ? module.VREF_write : VREF_DEFAULT);
    // Module id 3 is no model of the table; the prelude names it as it is.
    const AWG_Model* model = awg_model_of_id(common.module_id);
    // Id 3 gets a data level and no second clock reset. An id without a row gets the reset, as do
    // rows that leave prelude_clock_reset at true.
    if (common.module_id == 3) {
        module.module_datan(0x708);
    } else if (!model || model->prelude_clock_reset) {
        module.ckrst(1);
    }
    my_delay(500);
    log.report(download_report());
}

// Relies on the saved_ members, so it may run only after a prelude.
void AWG610::finale() {
    if (observed()) {
        observed_.phase = Progress_Phase::finale;
        notify_progress(observed_);
    }
    module.ckrst(0);
    my_delay(500);
    log.report("End of Writing DATA\n");
    asic.ate(saved_ate != 0);
    module.module_vref(saved_vref);
    module.module_datan(saved_datan);
    if (gal_rsel_saved) module.module_gal_rsel(saved_gal_rsel);
    asic.pe(saved_pe != 0);
    asic.ck2s(saved_ck2s != 0);
    module.set_doff(saved_doff != 0);
    DAC_reset(1);
    module.ckrst(0);
    my_delay(100);
    progress = 100;
    const WF& r = *wave.wf;
    module.multi_marker_enable(1, r.marker[1].enabled);
    module.multi_marker_enable(2, r.marker[2].enabled);
    module.multi_marker_polarity(1, r.marker[1].polarity);
}

// At most 100 polls 100 ms apart, so a RAM that is never reported as written costs about 10 s.
// Only gave_up is logged here; the caller decides what it means for the outcome.
Kit::Poll_Result AWG610::wait_ram_written() {
    Kit::Status_Poll poll;
    poll.count = POLL_LIMIT;
    poll.interval_ms = POLL_MS;
    poll.read = [this] { return common.usb_status(); };
    poll.each = [this](uint32_t status) {
        log.report(sformat("Status: %4X; Waiting USB_EP2_IN_SERVICE!!\n", status));
    };
    if (observed()) {
        observed_.phase = Progress_Phase::waiting;
        notify_progress(observed_);
    }
    const Kit::Poll_Result r = poll.run(usb);
    if (r == Kit::Poll_Result::gave_up) log.report("Error in Downloading!!\n");
    return r;
}

void AWG610::dump_data() {
    File dump(nullptr, &std::fclose);
    if (common.memory_dump) dump = open_dump(common.dump_directory, serial_number());

    progress = 25;
    // A negative count becomes 0 passes; cast directly, -1 would become 4294967295 RAMs.
    const uint32_t R = static_cast<uint32_t>(std::max<int16_t>(module.ram_number, 0));
    const uint32_t H = static_cast<uint32_t>(std::max<int16_t>(module.ram_banks, 0));
    // Progress per pass: 6 RAMs and 2 halves give 7.5. The zero test avoids a division by zero.
    double step = (R == 0 || H == 0) ? 0.0 : 90.0 / R / H;

    WF& rec = *wave.wf;
    const uint32_t id = common.module_id;
    const Layout layout = layout_of(id);
    // Added in 64 bits, because a large delay plus the length can pass 32 bits and would wrap to a
    // tiny size; the sum is capped at 0xFFFFFFFF where the word count is made.
    const uint64_t total = static_cast<uint64_t>(rec.delay) + rec.data_length;
    wave.window_length = rec.data_length;
    if (layout == Layout::sample16) {
        step = 100.0 / 12;
    } else if (layout == Layout::sample8) {
        step = 100.0 / 6;
    } else if (layout == Layout::two_channel) {
        // Only the selected channel's copy is replaced; the other keeps the record it held. The
        // channel number is set after the copy, so it ends as 0 or 1 whatever the record carried.
        WF& copy = channel_select == 0 ? wave.wf_a : wave.wf_b;
        copy.copy(rec);
        copy.channel = channel_select == 0 ? 0 : 1;
        wave.wf_a.report(log.file);
        wave.wf_b.report(log.file);
    }
    // At 4 samples per word, 1030 samples need 258 words, which are rounded up to 260.
    const uint32_t W = download_words(id, static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu)));
    log.report(sformat("Size: %08X\n", W));
    observed_ = Progress_Report{};
    // Which RAM passes this layout writes: a two-channel module's RAMs 2 and
    // 5 (channel A) or 0 and 3 (channel B) hold only the other channel's bits.
    auto writes = [&](uint32_t r) {
        if (layout != Layout::two_channel) return true;
        return channel_select == 0 ? !(r == 2 || r == 5) : !(r == 0 || r == 3);
    };
    uint32_t passes = 0;
    // A two-channel module with 6 RAMs and 2 halves makes 4 times 2, so 8 passes; with 256 words
    // each that is 6144 bytes at 3 bytes per word.
    for (uint32_t r = 0; r < R; ++r) passes += writes(r) ? H : 0;
    observed_.passes = passes;
    observed_.bytes_total = static_cast<uint64_t>(passes) * W * 3;
    // The report ends with the operation, whichever way it ends.
    struct Done {
        // Declared before the write state and therefore destroyed after it, so the done phase is
        // the last report on the early returns too.
        AWG610& self;
        ~Done() {
            if (!self.observed()) return;
            self.observed_.phase = Progress_Phase::done;
            self.notify_progress(self.observed_);
        }
    } done{*this};

    Kit::Write_State state(usb, [this] { prelude(); }, [this] { finale(); });
    if (state.prelude_failed()) {
        // Stopped at the first failure, as the data phase stops.
        state.note_prelude_failure(outcome, serial_number());
        state.finish();
        progress = 100;
        return;
    }
    progress = 50;
    if (observed()) {
        observed_.phase = Progress_Phase::pages;
        notify_progress(observed_);
    }
    if (pages.aux_pending) {
        // A current signature overrides the stored delay; without one, the page manager's own
        // value is used.
        if (common.current_signature) pages.aux_delay = common.current_signature->intnp_delay;
        pages.ini_aux_upage(pages.aux_delay, pages.guard_length);
        my_delay(100);
        pages.aux_pending = false;
    }

    progress = 75;
    bool no_pages = false;
    {
        // The page set-up stops at its first failure as the prelude does.
        const USB::Failure_Gate gate(usb.failures);
        no_pages = pages.ini_user_page(W);
        if (!no_pages) pages.user_page_set_wf(wave.wf0);
    }
    // Tested before no_pages, so a failed transfer is reported as such and not as a lack of pages.
    if (state.failed()) {
        pages.discard_user_page();
        state.note_prelude_failure(outcome, serial_number());
        state.finish();
        progress = 100;
        return;
    }
    if (no_pages) {
        progress = 100;
        log.report("Out of uPages!!\n");
        outcome.note(Outcome_Code::out_of_pages,
                     "out of uPages: the module stays in download state; stop it or download a shorter waveform");
        // Drops the finale, which leaves the module in the state the prelude set.
        state.dismiss();
        return;
    }
    pages.report();
    progress = 0;

    // Each pass sends its full packets and then one closing packet.
    const Kit::Data_Phase phase(usb, static_cast<uint64_t>(passes) * (W / SRAM_PORT::WORDS_PER_PACKET + 1));

    Wave_Stream ws(wave, W);
    const uint32_t code = static_cast<uint32_t>(rec.code);
    std::vector<uint32_t> block(std::min(W, BLOCK_WORDS));
    {
        // Behind the gate, the first failed transfer stops every later one:
        // no waveform data after it, no closing packet, no more polls.
        const USB::Failure_Gate gate(usb.failures);
        for (uint32_t h = 0; h < H && !gate.tripped(); ++h) {
            if (layout == Layout::sample16) {
                // The generator's half and the module's selected half must change together, or the
                // words of one half would land in the other.
                wave.bws_high = h == 1;
                if (h == 0) module.set_bws0(1);
                if (h == 1) module.set_bws1(1);
            }
            for (uint32_t r = 0; r < R && !gate.tripped(); ++r) {
                if (!writes(r)) continue;
                pages.assign_ram(static_cast<int16_t>(r));
                // Every RAM receives its own bits of the same word range, 0 to W - 1, so both the
                // generator and the page position start over for each pass.
                wave.pns_word_reinit = true;
                pages.rewind_user_page();
                // True for the one RAM and half that carry the INTNP control; the signed
                // comparison lets a negative setting match no pass.
                pages.is_control(static_cast<int32_t>(r) == module.intnp_ram &&
                                 static_cast<int32_t>(h) == module.intnp_bank);
                if (dump) std::fprintf(dump.get(), "**************** RAM[%c] ***************\n", static_cast<char>('A' + r));
                ++observed_.pass;
                observed_.ram = r;
                for (uint32_t w = 0; w < W && !gate.tripped();) {
                    // With W at 10000 the blocks are 4096, 4096 and 1808 words, so the buffer
                    // never needs more than BLOCK_WORDS entries.
                    const uint32_t n = std::min(W - w, BLOCK_WORDS);
                    ws.words(r, w, n, code, block.data());
                    for (uint32_t k = 0; k < n; ++k) {
                        // The dump takes the word before packing changes it in place: it shows
                        // 030001 where the stream carries C00001.
                        if (dump) dump_word(dump.get(), w + k, block[k]);
                        block[k] = pack(block[k]);
                    }
                    pages.write_word_stream(block.data(), n);
                    w += n;
                    if (observed()) {
                        observed_.phase = Progress_Phase::data;
                        observed_.bytes_done += static_cast<uint64_t>(n) * 3;
                        observed_.upage = pages.filling_upage();
                        notify_progress(observed_);
                    }
                }
                if (gate.tripped()) break;
                pages.flush();
                if (gate.tripped()) break;
                // A RAM that is not reported as written does not stop the download: the outcome
                // notes it and the next RAM follows.
                if (wait_ram_written() == Kit::Poll_Result::gave_up)
                    outcome.note(Outcome_Code::ram_not_written,
                                 sformat("module %u did not report RAM %c as written; its memory may be incomplete",
                                         serial_number(), static_cast<char>('A' + r)));
                // The fraction is dropped at each pass, so a step of 7.5 gives 7, 14, 21.
                progress = static_cast<uint32_t>(progress + step);
            }
        }
        if (gate.tripped()) {
            pages.discard_user_page();
            phase.note_failure(outcome, serial_number());
        }
    }

    my_delay(100);
    progress = 91;
    // The gate ended with the block above, so it no longer holds back the transfers that restore
    // the module.
    state.finish();
    dump.reset();
    progress = 100;
}

void AWG610::dump_data_aux() { dump_data_aux(pages.aux_delay, pages.guard_length); }

void AWG610::dump_data_aux(uint32_t delay, uint32_t guard) {
    // Clears the counts of an earlier download, which the prelude and finale would otherwise
    // report again.
    observed_ = Progress_Report{};
    Kit::Write_State state(usb, [this] { prelude(); }, [this] { finale(); });
    if (state.prelude_failed()) {
        state.note_prelude_failure(outcome, serial_number());
    } else {
        pages.ini_aux_upage(delay, guard);
        my_delay(100);
    }
    state.finish();
}

}  // namespace DOZ::AWG
