// Opens the AWG module given on the command line, downloads a sine, checks
// the outcome and prints the decoded status.
//
//   awg_sine SN            a module on this computer's bus
//   awg_sine --sim SN      the built-in simulated bus (AWG SN 1)
//   awg_sine --sim-bus FILE SN
#include <cstdio>
#include <cstdlib>
#include <string>

#include <kavex/awg_api.h>
#include <kavex/console.h>
#include <kavex/module_status.h>
#include <kavex/sim.h>

int main(int argc, char** argv) {
    DOZ::Sim::Sim_Setup sim;
    bool simulated = false;
    int sn = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sim") {
            simulated = true;
        } else if (a == "--sim-bus" && i + 1 < argc) {
            simulated = true;
            sim.bus_file = argv[++i];
        } else {
            char* end = nullptr;
            const long v = std::strtol(a.c_str(), &end, 10);
            if (*end || v < 0 || v > 255) {
                std::fprintf(stderr, "usage: awg_sine [--sim | --sim-bus FILE] SN\n");
                return 2;
            }
            sn = static_cast<int>(v);
        }
    }
    if (sn < 0) {
        std::fprintf(stderr, "usage: awg_sine [--sim | --sim-bus FILE] SN\n");
        return 2;
    }
    if (std::string error; simulated && !DOZ::Sim::install_simulated_bus(sim, error)) {
        std::fprintf(stderr, "awg_sine: %s\n", error.c_str());
        return 1;
    }

    // The library's console lines (the bus walk of a search) are not wanted here.
    DOZ::set_console_sink([](std::string_view) {});

    DOZ::AWG::AWG_API awg;
    awg.ini(sn);
    if (!awg.get_outcome()) {
        std::fprintf(stderr, "awg_sine: opening module %d: %s\n", sn, awg.get_outcome().message.c_str());
        return 1;
    }
    // 4096 samples, four periods of a sine at the module's clock.
    const uint32_t length = 4096;
    awg.set_code(DOZ::SINE);
    awg.set_data_length(length);
    awg.set_delay(0);
    awg.set_para_d(0, 4.0 * awg.get_Clock() / length);
    awg.download();
    if (!awg.get_outcome()) {
        std::fprintf(stderr, "awg_sine: download: %s\n", awg.get_outcome().message.c_str());
        return 1;
    }
    const uint32_t status = awg.get_status();
    std::printf("SN %d %s: sine of %u samples downloaded; status 0x%04X: %s\n", sn, awg.get_module_name().c_str(),
                length, status, DOZ::status_text(status).c_str());
    return 0;
}
