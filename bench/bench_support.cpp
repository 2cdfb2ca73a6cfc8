// Benchmarks of the support services: the file reader's character rate.
#include <benchmark/benchmark.h>

#include <string>

#include "support/tp.h"

// Times reading a 10,000-line text that is built once, before the timed loop. Each pass makes a
// fresh reader and alternates read_word and trash until eof; the summed word lengths keep the
// reads from being optimised away.
static void BM_tp_read_words(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "KEY_" + std::to_string(i) + " = " + std::to_string(i * 3) + " ; note\r\n";
    for (auto _ : state) {
        auto r = DOZ::TP::from_text(text, 0x22, 16384);
        size_t words = 0;
        while (!r->eof) {
            words += r->read_word(1024).size();
            r->trash();
        }
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_tp_read_words);
