// The DSM download stream: both memory halves of a chirp (2 x (D + L)
// generator steps, each packed into a 3-byte stream word), one core, against
// the wire rate of a high-speed bulk endpoint (13 packets of 512 bytes per
// 125 us microframe). The counter "x_wire" is how many times faster than the
// wire the words are made; it should stay at 4 or more.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "families/dsm/dsm_clr.h"
#include "support/paths.h"

namespace {

constexpr double WIRE_BYTES_PER_S = 13.0 * 512 / 125e-6;

void BM_DsmStream(benchmark::State& state, uint32_t module_id, int32_t code) {
    DOZ::set_output_dir(std::filesystem::temp_directory_path() / "kavex_bench_dsm");
    DOZ::DSM::DSM_CLR d;
    d.log.log_off();
    d.common.module_id = module_id;
    d.common.version_app = 4.0;
    DOZ::WF& r = *d.wave.wf;
    r.delay = 64;
    r.data_length = 0xFFF0 * 8 - 64;
    r.reset_t1 = 100;
    r.reset_t2 = 20;
    r.reset_t3 = 5;
    r.chirp1 = 0x1000000;
    r.chirp2 = 0x70000000;
    r.chirp3 = 0x1234;
    r.code = code;
    r.marker[1].start = 10;
    r.marker[1].width = 1000;
    const uint32_t n = r.delay + r.data_length;
    std::vector<uint32_t> block(4096);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int half = 0; half < 2; ++half)
            for (uint32_t t = 0; t < n; t += 4096) {
                const uint32_t count = std::min<uint32_t>(4096, n - t);
                d.half_words(0, half == 0, t, count, block.data());
                sum += block[0];
            }
        benchmark::DoNotOptimize(sum);
    }
    const double words = 2.0 * n;
    state.counters["half_words_per_s"] =
        benchmark::Counter(words, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_wire"] =
        benchmark::Counter(words * 3 / WIRE_BYTES_PER_S, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_DsmStream, rising_dsm737, 0x3300, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DsmStream, triangle_dsm776, 0x3700, 1)->Unit(benchmark::kMillisecond);

}  // namespace
