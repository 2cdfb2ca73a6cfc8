// kavex: the command-line tool for Kavex modules and the simulated bus.
#include <cstdio>
#include <cstring>
#include <string>

#include "backend_select.h"
#include "cmd_list.h"
#include "support/fatal.h"

namespace {

const char* const USAGE =
    "Usage: kavex [--sim] [--sim-bus FILE] [--json] COMMAND [ARGS]\n"
    "\n"
    "Finds, boots and drives Kavex signal-generation modules.\n"
    "\n"
    "Options:\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "  --sim         use the simulated bus (also KAVEX_BACKEND=sim)\n"
    "  --sim-bus F   the simulated bus file (also KAVEX_SIM_BUS)\n"
    "  --json        machine-readable output\n"
    "\n"
    "Commands:\n"
    "  list          the modules on the bus: product id, serial number, identity\n";

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string arg = argv[1];
    if (arg == "--help" || arg == "-h" || arg == "help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (arg == "--version") {
        std::printf("kavex %s\n", KAVEX_VERSION);
        return 0;
    }
    // Global options, then the command.
    kavex_tool::Backend_Options backend;
    bool json = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--sim") {
            backend.sim = true;
        } else if (opt == "--sim-bus") {
            if (i + 1 >= argc) {
                std::fputs("kavex: --sim-bus needs a file name\n", stderr);
                return 2;
            }
            backend.sim_bus = argv[++i];
        } else if (opt == "--json") {
            json = true;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string command = argv[i];
    if (command == "list") {
        std::string error;
        if (!kavex_tool::select_backend(backend, error)) {
            std::fprintf(stderr, "kavex: %s\n", error.c_str());
            return 2;
        }
        return kavex_tool::cmd_list(json);
    }
    std::fprintf(stderr, "kavex: unknown command '%s' (see kavex --help)\n", command.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const DOZ::Fatal_Error& e) {
        return e.status;
    }
}
