// The DSM downloads, the auxiliary-page write and their prelude and finale.
#include <algorithm>
#include <vector>

#include "families/dsm/dsm730.h"
#include "families/dsm/dsm_models.h"
#include "families/kit/data_phase.h"
#include "families/kit/status_poll.h"
#include "families/kit/write_state.h"
#include "support/common.h"
#include "support/format.h"

namespace DOZ::DSM {

namespace {

constexpr uint32_t ASIC_MA172 = 0x0AC;
constexpr uint32_t BLOCK_WORDS = 4096;  // words computed ahead of the page writes

// Each of the two passes covers half of the progress range: pass 0 gives 0 to 49 and pass 1 gives
// 50 to 99. Word 30 of 120 in pass 1 gives 50 + 1500 / 120 = 62. The product is taken in 64 bits
// because 50 * t can exceed 32 bits. n must not be 0, which holds because the callers' loops run
// only while t is below n.
uint32_t percent(uint32_t pass, uint32_t t, uint32_t n) {
    return pass * 50 + static_cast<uint32_t>(50ull * t / n);
}

// Words t .. t+count-1 of a pass of n (block[0] is word t) to write(words, run), the
// words of one percentage per call, progress set before each as writing them word
// by word sets it; stops once the gate trips. Returns the next word.
template <class Write>
uint32_t write_by_percent(uint32_t& progress, uint32_t pass, uint32_t t, uint32_t n, const uint32_t* block,
                          uint32_t count, const USB::Failure_Gate& gate, Write write) {
    for (uint32_t k = 0; k < count && !gate.tripped();) {
        progress = percent(pass, t, n);
        // The division rounds up: with n = 120 and t = 0 it gives (1 * 120 + 49) / 50 = 3, and
        // word 3 is the first with 50 * 3 / 120 = 1. The result is greater than t, so a run holds
        // at least one word and the loop moves on.
        const uint64_t next = ((50ull * t / n + 1) * n + 49) / 50;  // first word of the next percentage
        const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(count - k, next - t));
        write(block + k, run);
        k += run;
        t += run;
    }
    return t;
}

}  // namespace

void DSM730::dump_data() {
    const int32_t code = wave.wf->code;
    if (code == 253 || code == 254 || code == 255)
        dump_data_to_upage(0);
    else if (code == USER_DEFINED)
        dump_data(1);
    else
        dump_data(0);
}

void DSM730::dump_data(uint32_t user) {
    if (common.version_asic == ASIC_MA172) {
        dump_data_MA172(user);
        return;
    }
    progress = 100;
    outcome.note(Outcome_Code::not_supported,
                 sformat("module %u (ASIC version %03X) has no user-page download: nothing was sent", usb.di.sn,
                         common.version_asic));
}

// Reads the present settings into the saved_ fields first and changes them afterwards; a setter
// moved above its save would make the finale restore the download value. The DDS phase reset and
// ckrst are not saved, since the finale sets both to 0 whatever they were.
void DSM730::dump_data_prelude() {
    dds.phase_reset(1);
    module.ckrst(1);
    // The PE line as the module has it: Module's run controls switch it too.
    saved_pe = usb.pe_line.value_or(asic.pe_state) ? 1 : 0;
    saved_ck2s = asic.ck2s_state ? 1 : 0;
    // The failure count is taken just before the read, so that only a failure of this read clears
    // rsel_saved.
    const uint32_t failed = usb.failures->failed;
    saved_rsel = module.gal_rsel() ? 1 : 0;
    // A state the read did not bring back is not known: the finale leaves it.
    rsel_saved = usb.failures->failed == failed && !usb.failures->gate_closed();
    my_delay(100);
    saved_ate = asic.ate_state ? 1 : 0;
    saved_vref = module.vref;
    saved_datan = module.datan;

    asic.pe(false);
    asic.ck2s(false);
    module.module_gal_rsel(1);
    my_delay(100);
    asic.ate(false);
    uint32_t vref = VREF_OTHER;
    if (common.version_asic == ASIC_MA172) {
        // A module id without a table row is allowed and gets VREF_DOWNLOAD, 0x226 = 550 mV, like
        // a row without download_vref_write. Other ASIC versions keep 0x2EE = 750 mV.
        const DSM_Model* m = dsm_model_of_id(common.module_id);
        vref = (m && m->download_vref_write) ? module.VREF_write : VREF_DOWNLOAD;
    }
    module.module_vref(vref);
    module.module_datan(DATAN_DOWNLOAD);
    my_delay(500);
    log.report(parameter_report());
}

// Needs a prelude to have filled the saved_ fields, because it writes them back without checking;
// only the GAL state carries its own flag. Progress reaches 100 here, as the passes themselves end
// at 99.
void DSM730::dump_data_finale() {
    my_delay(100);
    asic.ate(saved_ate != 0);
    module.module_vref(saved_vref);
    module.module_datan(saved_datan);
    if (rsel_saved) module.module_gal_rsel(saved_rsel ? 1 : 0);
    asic.pe(saved_pe != 0);
    asic.ck2s(saved_ck2s != 0);
    module.ckrst(0);
    dds.phase_reset(0);
    my_delay(100);
    log.report("-----------------------------------------\n");
    log.report("End of Downloading DATA\n");
    log.report("-----------------------------------------\n\n");
    progress = 100;
}

// The high half goes first here and the low half second, the opposite of dump_data_to_upage.
// Write_State is handed the prelude and the finale as callbacks, so each exit has to settle it:
// finish() on the failure and normal paths, dismiss() when the pages run out.
void DSM730::dump_data_MA172(uint32_t user) {
    log.report("In DSM730::write_data_MA172 ...\n");
    log.report(common.memory_dump, "Memory Dump: %s\n");
    if (common.memory_dump) write_data(user);

    WF& rec = *wave.wf;
    rec.channel = 0;
    Kit::Write_State state(usb, [this] { dump_data_prelude(); }, [this] { dump_data_finale(); });
    if (state.prelude_failed()) {
        // Stopped at the first failure, as the data phase stops.
        state.note_prelude_failure(outcome, usb.di.sn);
        state.finish();
        return;
    }
    // The user page holds the delay samples ahead of the data, so a delay of 16 and a length of
    // 1000 make 1016 words in each pass.
    const uint32_t n = rec.delay + rec.data_length;
    bool no_pages = false;
    {
        // The page set-up stops at its first failure as the prelude does.
        const USB::Failure_Gate gate(usb.failures);
        pages.aux_upage_write();
        my_delay(100);
        if (!gate.tripped()) no_pages = pages.ini_user_page(n);
        if (!gate.tripped() && !no_pages) pages.user_page_set_wf(wave.wf0);
    }
    if (state.failed()) {
        pages.discard_user_page();
        state.note_prelude_failure(outcome, usb.di.sn);
        state.finish();
        return;
    }
    if (no_pages) {
        // The finale does not run on this path, so progress has to be completed here.
        progress = 100;
        log.report("Out of uPages!!\n");
        outcome.note(Outcome_Code::out_of_pages,
                     "out of uPages: the module stays in download state; stop it or download a shorter waveform");
        state.dismiss();
        return;
    }
    pages.report();

    const Kit::Data_Phase phase(usb, 2ull * (n / SRAM_PORT::WORDS_PER_PACKET + 1));
    // Bounds the buffer at 4096 words however long the waveform is; a shorter one gets exactly n.
    std::vector<uint32_t> block(std::min<uint32_t>(n, BLOCK_WORDS));
    {
        // Behind the gate the first failed transfer stops every later one.
        const USB::Failure_Gate gate(usb.failures);
        for (uint32_t p = 0; p < 2 && !gate.tripped(); ++p) {
            log.report(static_cast<int32_t>(p), "In Loop %d for RAM writing...\n");
            if (p == 0) {
                module.set_bwsh(1);
                pages.is_control(true);
            } else {
                module.set_bwsl(1);
                pages.is_control(false);
            }
            // Both halves belong to the same addresses, so the second pass has to start over from
            // the beginning, not go on where the first one ended.
            pages.assign_ram(0);
            pages.rewind_user_page();
            for (uint32_t t = 0; t < n && !gate.tripped();) {
                const uint32_t count = std::min<uint32_t>(n - t, BLOCK_WORDS);
                // The first block of a pass asks for t = 0 and so restarts the generator; the
                // later blocks must follow without a gap because its state carries over. If the
                // gate trips inside a block, the generator is already ahead of the words written,
                // but the next pass would begin at 0 again.
                half_words(user, p == 0, t, count, block.data());
                t = write_by_percent(progress, p, t, n, block.data(), count, gate, [&](const uint32_t* w, uint32_t run) {
                    pages.write_word_stream(w, run);
                });
            }
            // Checked before and after the flush, so a failed pass skips the one-second wait and
            // the status poll.
            if (gate.tripped()) break;
            pages.flush();
            if (gate.tripped()) break;
            my_delay(1000);
            Kit::Status_Poll poll;
            poll.count = POLL_LIMIT;
            poll.interval_ms = 0;
            poll.read = [this] { return common.usb_status(); };
            // Giving up is only noted in the outcome: the other half is still written and the
            // finale still runs.
            if (poll.run(usb) == Kit::Poll_Result::gave_up)
                outcome.note(Outcome_Code::ram_not_written,
                             sformat("module %u did not report the %s memory half as written; its memory may be "
                                     "incomplete",
                                     usb.di.sn, p == 0 ? "high" : "low"));
        }
        if (gate.tripped()) {
            pages.discard_user_page();
            phase.note_failure(outcome, usb.di.sn);
        }
    }
    state.finish();
}

void DSM730::dump_data_to_upage(uint32_t user) {
    log.report("In DSM730::dump_data_to_upage ...\n");
    log.report(common.memory_dump, "Memory Dump: %s\n");
    if (common.memory_dump) write_data(user);

    Kit::Write_State state(usb, [this] { dump_data_prelude(); }, [this] { dump_data_finale(); });
    if (state.prelude_failed()) {
        state.note_prelude_failure(outcome, usb.di.sn);
        state.finish();
        return;
    }
    const WF& rec = *wave.wf;
    const uint32_t L = rec.data_length;
    // The reset window is the first T samples of the record, and it has an effect only from
    // application version 3.0 on.
    const uint32_t T = rec.reset_t1 + rec.reset_t2 + rec.reset_t3;
    const bool v3 = common.version_app >= 3.0;
    // Each pass ends with the stream's own last packet and one more, empty one.
    const Kit::Data_Phase phase(usb, 2ull * (L / SRAM_PORT::WORDS_PER_PACKET + 2));
    std::vector<uint32_t> block(std::min<uint32_t>(L, BLOCK_WORDS));
    {
        const USB::Failure_Gate gate(usb.failures);
        for (uint32_t p = 0; p < 2 && !gate.tripped(); ++p) {
            log.report(static_cast<int32_t>(p), "In Loop %d for RAM writing...\n");
            pages.write_word_stream_to_upage_ini();
            if (p == 0)
                module.set_bwsl(1);
            else
                module.set_bwsh(1);
            sram.assign_ram(0);
            for (uint32_t t = 0; t < L && !gate.tripped();) {
                const uint32_t count = std::min<uint32_t>(L - t, BLOCK_WORDS);
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t at = t + k;
                    // Called for quiet samples too, although their value is dropped: the generator
                    // has to see each t in order, or the samples after the window would be wrong.
                    const uint32_t v = wave_function(user, at);
                    // The reset window counts from t itself here, not from t - D.
                    const bool quiet = at < T && v3;
                    // The frequency word is split into 18 low and 14 high bits: v = 0x12345678
                    // gives 0x5678 in the low pass and 0x48D in the high one. The flags are added
                    // to the high word even in the quiet window, where only the frequency bits
                    // become 0.
                    uint32_t w;
                    if (p == 0) {
                        w = quiet ? 0 : (v & 0x3FFFF);
                    } else {
                        w = INT1(at) | marker_bits(user, at);
                        if (!quiet) w |= (v >> 18) & 0x3FFF;
                    }
                    // Moves bits 16-17 to bits 22-23 of the stream word, so 0x3FFFF becomes
                    // 0xC0FFFF.
                    block[k] = pack(w);
                }
                t = write_by_percent(progress, p, t, L, block.data(), count, gate, [&](const uint32_t* w, uint32_t run) {
                    pages.write_word_stream_to_upage(w, run, L, p == 1);
                });
            }
            if (gate.tripped()) break;
            sram.flush_ram_port();
            if (gate.tripped()) break;
            my_delay(500);
        }
        if (gate.tripped()) phase.note_failure(outcome, usb.di.sn);
    }
    state.finish();
}

void DSM730::dump_data_aux() { dump_data_aux(pages.aux_delay, pages.guard_length); }

// Uses the same prelude and finale as the waveform downloads. A failed prelude skips the page
// write, yet finish() is still reached.
void DSM730::dump_data_aux(uint32_t start, uint32_t length) {
    Kit::Write_State state(usb, [this] { dump_data_prelude(); }, [this] { dump_data_finale(); });
    if (state.prelude_failed()) {
        state.note_prelude_failure(outcome, usb.di.sn);
    } else {
        pages.ini_aux_upage(start, length);
        my_delay(100);
    }
    state.finish();
}

}  // namespace DOZ::DSM
