// The whole AWG download path, as a client drives it (AWG_API on a simulated
// module): generator, packing, page manager, SRAM port and the EP2 transfers.
//
// BM_host/...: one core, wall time, into a backend that discards the EP2 bytes
// (every other request goes to the simulated module), per layout, style and
// filter. Counters: Msamples_per_s; x_wire, the EP2 byte rate as a multiple of
// a high-speed bulk endpoint's 53 248 000 B/s (23.67 MS/s at 2.25 bytes a
// sample); and, on the SINE 3-RAM case, the numpy reference on the same work
// (tests/waveform/tools/wave_ref.py).
//
// BM_wire/...: one full-memory AWG620 download on the simulated bus with its
// wire model (virtual time, default module-side settings), synchronous and
// with transfers in flight: data_ms (the time an EP2 transfer was in progress,
// from its call or submit to its return or completion), ideal_ms
// (its EP2 bytes, headers included, at 53.248 MB/s), data_vs_ideal, waits_ms
// (the prescribed waits and poll intervals), total_ms.
//
// `bench_download --peak-rss [STYLE]` instead runs one full-memory download of
// the largest model (6 RAMs of 16 uPages) in that style (SINE when none) and
// prints the process's peak RSS, the simulated module memory and the difference
// (the library's own peak).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <kavex/awg_api.h>
#include <kavex/console.h>
#include <kavex/usb_backend.h>

#include "families/awg/awg_clr.h"
#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "waveform/layouts.h"
#include "waveform/waveform.h"
#include "numpy_reference.h"

namespace {

constexpr double WIRE_BYTES_PER_S = 53'248'000.0;

// The simulated bus, with EP2 OUT answered at once and the bytes dropped.
class Discard_Device : public USB::Usb_Device {
public:
    Discard_Device(std::unique_ptr<USB::Usb_Device> inner, uint64_t& bytes) : inner_(std::move(inner)), bytes_(bytes) {}
    USB::Transfer_Result control_transfer(const USB::Control_Setup& s, std::span<uint8_t> d, unsigned t) override {
        return inner_->control_transfer(s, d, t);
    }
    USB::Transfer_Result endpoint_transfer(uint8_t ep, std::span<uint8_t> d, unsigned t) override {
        if (ep != 0x02) return inner_->endpoint_transfer(ep, d, t);
        bytes_ += d.size();
        benchmark::DoNotOptimize(d.data());
        return {USB::Transfer_Status::ok, d.size()};
    }

private:
    std::unique_ptr<USB::Usb_Device> inner_;
    uint64_t& bytes_;
};

class Discard_Backend : public USB::Usb_Backend {
public:
    explicit Discard_Backend(std::shared_ptr<DOZ::Sim::Sim_Bus> bus) : bus_(std::move(bus)) {}
    std::vector<USB::Device_Entry> enumerate(USB::Device_Class c) override { return bus_->enumerate(c); }
    USB::Open_Result open(const USB::Device_Entry& e) override {
        USB::Open_Result r = bus_->open(e);
        if (r.device) r.device = std::make_unique<Discard_Device>(std::move(r.device), bytes);
        return r;
    }
    std::string name() const override { return "discard"; }
    uint64_t bytes = 0;

private:
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus_;
};

struct Model {
    const char* name;
    uint16_t pid;
    uint8_t subcat;
    bool fpga;
    uint32_t samples_per_word;
    uint32_t pages;  // uPages of 0xFFF0 words
    DOZ::Layout layout;
};
const Model models[] = {{"3ram", 0x100, 2, false, 4, 16, DOZ::Layout::ram3},
                        {"4bit", 0x102, 2, false, 4, 8, DOZ::Layout::bit4},
                        {"8sample", 0x100, 4, true, 8, 16, DOZ::Layout::sample8},
                        {"2channel", 0x100, 6, true, 4, 16, DOZ::Layout::two_channel},
                        {"16sample", 0x100, 5, true, 16, 8, DOZ::Layout::sample16}};

// A client's AWG on a fresh simulated module (serial number 1).
struct Rig {
    std::filesystem::path dir;
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
    std::shared_ptr<Discard_Backend> discard;
    std::unique_ptr<DOZ::AWG::AWG_API> api;
    DOZ::Sim::Sim_Module* sim = nullptr;
    bool layout_ok = false;  // the module opened in the layout the row names

    Rig(const Model& m, bool discard_ep2) {
        dir = std::filesystem::temp_directory_path() / ("kavex_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);  // the library's logs go below the current folder
        DOZ::Sim::Sim_Module_Config c;
        c.product_id = m.pid;
        c.cat = 2;
        c.subcat = m.subcat;
        c.sn = 1;
        c.name = "AWG";
        bus = DOZ::Sim::make_bus({c});
        sim = &bus->module(0);
        sim->state<DOZ::Sim::Sim_Fpga_State>().present = m.fpga;
        DOZ::Sim::install_sim_bus(bus);
        if (discard_ep2) {
            discard = std::make_shared<Discard_Backend>(bus);
            USB::install_backend(discard);
        }
        api = std::make_unique<DOZ::AWG::AWG_API>();
        if (m.pid == 0x100) {
            api->ini(1);
        } else {
            api->ini(m.pid, 1);
            api->module_ini();  // its 3 RAMs
            // The identity read there names the 3-RAM model; the 4-bit memory is
            // the one opened by its product id.
            if (m.layout == DOZ::Layout::bit4) api->awg->common.module_id = 2;
        }
        layout_ok = DOZ::layout_of(api->awg->common.module_id) == m.layout;
        api->set_delay(0);
    }
    ~Rig() {
        api.reset();
        DOZ::Sim::uninstall_sim_bus();
        std::error_code ec;
        std::filesystem::current_path(dir.parent_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
    void waveform(uint32_t code, uint32_t length, bool filter) {
        api->set_code(static_cast<int32_t>(code));
        api->set_data_length(length);
        api->set_isinc_on(filter);
        DOZ::WAVEFORM& g = api->awg->wave;
        g.wf->para_d = {123456789.0, 0.3, 0.02, 1, 1, 1, 1, 1};
        g.wf->para_u = {3, 37, 5, 1, 1, 1, 1, 1};
        if (code == DOZ::TWO_TONE) g.wf->para_u = {3, 37, 5, 41, 1, 1, 1, 1};
        if (code == DOZ::CHIRP_PCT) {
            g.wf->para_d[0] = 0.001;
            g.wf->para_u = {length / 4, length / 2, 1, 1, 1, 1, 1, 1};
        }
        if (code == DOZ::SIN_AB_PHASED) g.wf->para_d[0] = 33.0;
        if (code == DOZ::CHIRP_PCH) {
            g.wf->para_d = {0.001, 0.3, 1, 1, 1, 1, 1, 1};
            g.wf->para_u = {length / 4, length / 2, 1, 1, 1, 1, 1, 1};
        }
        if (code == DOZ::SINC) g.wf->para_d = {0.9, 0.05, 0.0003, 1, 1, 1, 1, 1};
        if (code == DOZ::PULSE) {
            g.wf->para_u = {length / 6, 9, length / 4, 13, 1, 1, 1, 1};
            g.wf->para_d[0] = 0.8;
        }
        if (code == DOZ::CONSTANT) g.wf->para_u[0] = 0x9C3;
        if (code == DOZ::USER_DATA_TABLE) g.user_table.load({0x123, 0x456, 0x789, 0xABC});
        if (code == DOZ::N_TONE) {
            api->para_grid_ini(3, 3);
            const double rows[3][3] = {{7.3e7, -3.0, 0.0}, {3.1e8, 0.0, 0.125}, {1.2e8, -6.0, 0.5}};  // f, dB, phase
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t k = 0; k < 3; ++k) api->para_grid_assign(r, k, rows[r][k]);
        }
        if (code == DOZ::PNS_WORD) {
            api->para_grid_ini(3, 3);
            const double rows[3][3] = {{0, 7, 0}, {5, 11, 0}, {11, 13, 0}};  // bit, order, seed
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t k = 0; k < 3; ++k) api->para_grid_assign(r, k, rows[r][k]);
        }
    }
};

void host(benchmark::State& state, const Model& m, uint32_t code, bool filter) {
    Rig rig(m, true);
    // About 4 M samples (1 M with the filter on), whole uPages' worth or less.
    const uint64_t target = filter ? (1u << 20) : (4u << 20);
    const uint64_t most = static_cast<uint64_t>(m.pages) * 0xFFF0 * m.samples_per_word;
    const uint32_t length = static_cast<uint32_t>(std::min(target, most) / m.samples_per_word * m.samples_per_word);
    rig.waveform(code, length, filter);
    if (!rig.layout_ok) {
        state.SkipWithError("the module did not open in the layout of this row");
        return;
    }
    uint64_t samples = 0;
    const uint64_t bytes0 = rig.discard->bytes;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.api->download();
        if (!rig.api->get_outcome().ok()) {
            state.SkipWithError(rig.api->get_outcome().message.c_str());
            return;
        }
        samples += length;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double bytes = static_cast<double>(rig.discard->bytes - bytes0);
    state.counters["Msamples_per_s"] = static_cast<double>(samples) / s * 1e-6;
    state.counters["x_wire"] = bytes / s / WIRE_BYTES_PER_S;
    if (m.pid == 0x100 && m.subcat == 2 && code == DOZ::SINE && !filter) {
        const double np = kavex_bench::numpy_rate(length / 4);
        state.counters["numpy_Msamples_per_s"] = np * 1e-6;
        state.counters["ratio_to_numpy"] = np > 0.0 ? static_cast<double>(samples) / s / np : 0.0;
    }
}

void wire(benchmark::State& state, bool in_flight) {
    const Model& m = models[0];
    for (auto _ : state) {
        Rig rig(m, false);
        rig.api->awg->usb.handle->set_queue_depth(in_flight ? 0 : 1);
        const uint32_t length = m.pages * 0xFFF0 * m.samples_per_word;
        rig.waveform(DOZ::SINE, length, false);
        auto& clock = rig.bus->clock();
        const auto before = rig.sim->wire.counters;
        const uint64_t t0 = rig.bus->now_ns();
        const uint64_t w0 = clock.waited_ms();
        rig.api->download();
        if (!rig.api->get_outcome().ok()) {
            state.SkipWithError(rig.api->get_outcome().message.c_str());
            return;
        }
        const auto& c = rig.sim->wire.counters;
        const double data_ms = static_cast<double>(c.ep2_busy_ns - before.ep2_busy_ns) * 1e-6;
        const double ideal_ms = static_cast<double>(c.ep2_bytes - before.ep2_bytes) / WIRE_BYTES_PER_S * 1e3;
        state.counters["data_ms"] = data_ms;
        state.counters["ideal_ms"] = ideal_ms;
        state.counters["data_vs_ideal"] = data_ms / ideal_ms;
        state.counters["waits_ms"] = static_cast<double>(clock.waited_ms() - w0);
        state.counters["total_ms"] = static_cast<double>(rig.bus->now_ns() - t0) * 1e-6;
        state.counters["ep2_MB"] = static_cast<double>(c.ep2_bytes - before.ep2_bytes) * 1e-6;
        state.counters["naks"] = static_cast<double>(c.naks - before.naks);
        state.counters["max_in_flight"] = static_cast<double>(c.max_in_flight);
    }
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long page_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

int peak_rss(uint32_t code) {
    const Model m = {"8sample", 0x100, 4, true, 8, 16, DOZ::Layout::sample8};
    const long before = peak_rss_kib();
    double module_mib = 0.0;
    long faults[2] = {0, 0};
    {
        Rig rig(m, false);
        const uint32_t length = m.pages * 0xFFF0 * m.samples_per_word;
        rig.waveform(code, length, false);
        // Twice on the same module: the second download finds the simulated
        // memory and the library's code memory already there.
        for (long& f : faults) {
            const long f0 = page_faults();
            rig.api->download();
            f = page_faults() - f0;
            if (!rig.api->get_outcome().ok()) {
                std::fprintf(stderr, "download failed: %s\n", rig.api->get_outcome().message.c_str());
                return 1;
            }
        }
        const auto& mem = rig.sim->state<DOZ::Sim::Sim_Memory>();
        std::size_t bytes = 0;
        for (const auto& [key, page] : mem.pages) bytes += page.words.capacity() * sizeof(uint32_t);
        module_mib = static_cast<double>(bytes) / (1 << 20);
        std::printf("EP2 bytes %.1f MB a download, transcript entries %zu\n",
                    static_cast<double>(rig.sim->wire.counters.ep2_bytes) * 0.5e-6, rig.bus->transcript().size());
    }
    const long peak = peak_rss_kib();
    std::printf("page faults: first download %ld, second download %ld\n", faults[0], faults[1]);
    std::printf("peak RSS %.1f MiB (%.1f MiB before the downloads), simulated module memory %.1f MiB, "
                "library's own peak %.1f MiB\n",
                static_cast<double>(peak) / 1024, static_cast<double>(before) / 1024, module_mib,
                static_cast<double>(peak - before) / 1024 - module_mib);
    return 0;
}

struct Style {
    const char* name;
    uint32_t code;
};
const Style styles[] = {{"SINE", DOZ::SINE},         {"SIN_AB", DOZ::SIN_AB}, {"TWO_TONE", DOZ::TWO_TONE},
                        {"CHIRP_PCT", DOZ::CHIRP_PCT}, {"RAMP", DOZ::RAMP},     {"USER_DEFINED", DOZ::USER_DEFINED},
                        {"PNS", DOZ::PNS},           {"PNS_WORD", DOZ::PNS_WORD}, {"SIN_AB_PHASED", DOZ::SIN_AB_PHASED},
                        {"N_TONE", DOZ::N_TONE},     {"CHIRP_PCH", DOZ::CHIRP_PCH}, {"SINC", DOZ::SINC},
                        {"PULSE", DOZ::PULSE},       {"CONSTANT", DOZ::CONSTANT},   {"FREQ_HOP", DOZ::FREQ_HOP},
                        {"DC_SCREEN", DOZ::DC_SCREEN}, {"TEST_PATTERN", DOZ::TEST_PATTERN},
                        {"USER_DATA_TABLE", DOZ::USER_DATA_TABLE}};

void register_all() {
    for (const Model& m : models)
        for (const Style& st : styles)
            for (bool filter : {false, true}) {
                const std::string name =
                    std::string("BM_host/") + m.name + "/" + st.name + (filter ? "/filter_on" : "/filter_off");
                const Model* mp = &m;
                const uint32_t code = st.code;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { host(s, *mp, code, filter); })
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.3)
                    ->UseRealTime();
            }
    for (bool in_flight : {false, true})
        benchmark::RegisterBenchmark(in_flight ? "BM_wire/AWG620_full/in_flight" : "BM_wire/AWG620_full/synchronous",
                                     [=](benchmark::State& s) { wire(s, in_flight); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    DOZ::set_console_sink([](std::string_view) {});  // the library's search traces
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--peak-rss") == 0) {
            // An optional style name after it (SINE when none).
            if (i + 1 >= argc) return peak_rss(DOZ::SINE);
            for (const Style& st : styles)
                if (std::strcmp(argv[i + 1], st.name) == 0) return peak_rss(st.code);
            std::fprintf(stderr, "--peak-rss: no style %s\n", argv[i + 1]);
            return 2;
        }
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
