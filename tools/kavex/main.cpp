// kavex: the command-line tool for Kavex modules and the simulated bus.
#include <cstdio>
#include <cstring>
#include <string>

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
    "  (none yet)\n";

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
    std::fprintf(stderr, "kavex: unknown command '%s' (see kavex --help)\n", arg.c_str());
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
