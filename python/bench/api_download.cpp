// A full-memory AWG download through AWG_API on the simulated bus, as a
// program over the public API does it, linked against the same shared
// libraries as the Python module: the C++ side of python_overhead.py.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <kavex/awg_api.h>
#include <kavex/output_dir.h>
#include <kavex/console.h>
#include <kavex/sim.h>

namespace {

void BM_Awg_Full_Memory_Download(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavex_bench_api_download";
    std::filesystem::create_directories(dir);
    DOZ::set_output_dir(dir);
    DOZ::set_console_sink({});
    std::string error;
    if (!DOZ::Sim::install_simulated_bus({}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    DOZ::AWG::AWG_API awg;
    awg.ini(1);
    awg.set_delay(0);
    awg.set_code(31);  // ramp
    awg.set_data_length(static_cast<uint32_t>(awg.user_sample_capacity()));
    awg.set_para_u(0, 1);
    awg.set_para_u(1, 1);
    awg.download();  // warm-up
    for (auto _ : state) {
        awg.download();
        if (!awg.get_outcome().ok()) state.SkipWithError(awg.get_outcome().message.c_str());
    }
    state.counters["samples"] = static_cast<double>(awg.get_data_length());
    awg.Dispose();
    DOZ::Sim::uninstall_simulated_bus();
    std::filesystem::remove_all(dir);
}
// One download per repetition: the script takes the best repetition, as it
// does on the Python side.
BENCHMARK(BM_Awg_Full_Memory_Download)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10);

}  // namespace
