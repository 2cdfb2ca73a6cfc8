// The memory words of the current record as firmware source arrays.
#include <algorithm>
#include <memory>
#include <vector>

#include "families/awg/awg610.h"
#include "support/paths.h"
#include "waveform/layouts.h"
#include "waveform/wave_stream.h"

namespace DOZ::AWG {

// Generates the same kind of words as dump_data() but without a prelude or finale. It sizes the
// arrays from the data length alone and writes one for every RAM and half, including RAMs that a
// two-channel download skips.
void AWG610::fw_data() {
    const auto path = output_path("AWG_FW.dat");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.string().c_str(), "w+"), &std::fclose);
    if (!f) return;

    const uint32_t id = common.module_id;
    const uint32_t W = fw_data_words(id, wave.wf->data_length);
    const uint32_t R = static_cast<uint32_t>(std::max<int16_t>(module.ram_number, 0));
    const uint32_t H = static_cast<uint32_t>(std::max<int16_t>(module.ram_banks, 0));
    const uint32_t code = static_cast<uint32_t>(wave.wf->code);
    const bool halves = layout_of(id) == Layout::sample16;
    // The half selection is shared with the download, so it is put back at the end.
    const bool saved_high = wave.bws_high;

    Wave_Stream ws(wave, W);
    constexpr uint32_t BLOCK = 4096;
    std::vector<uint32_t> words(std::min(W, BLOCK));
    for (uint32_t h = 0; h < H; ++h) {
        // The arrays hold what the download writes: each half's own words,
        // and PN words restarted for every RAM.
        if (halves) wave.bws_high = h == 1;
        for (uint32_t r = 0; r < R; ++r) {
            std::fprintf(f.get(), "BYTE\txdata\tRAM%c_DATA_%c[] = {", static_cast<char>('A' + r), h == 0 ? 'L' : 'H');
            wave.pns_word_reinit = true;
            for (uint32_t w = 0; w < W; ++w) {
                // The buffer is refilled at words 0, 4096, 8192 and so on, which keeps w % BLOCK
                // pointing at word w.
                if (w % BLOCK == 0) ws.words(r, w, std::min(W - w, BLOCK), code, words.data());
                const uint32_t p = pack(words[w % BLOCK]);
                // The first line holds 5 words and later ones 6, with breaks before words 5, 11
                // and 17. Without w >= 5 the unsigned subtraction would wrap and also break before
                // word 1.
                if (w >= 5 && (w - 5) % 6 == 0) {
                    std::fputs(", \n\t", f.get());
                } else if (w > 0) {
                    std::fputs(" , ", f.get());
                }
                // Low byte first: 0x80000F is written as 0x0F, 0x00, 0x80.
                std::fprintf(f.get(), "0x%02X, 0x%02X, 0x%02X", p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
            }
            std::fputs("\t};\n\n", f.get());
        }
    }
    wave.bws_high = saved_high;
}

}  // namespace DOZ::AWG
