#include "cli.h"

#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "log_dirs.h"
#include "support/console.h"
#include "support/paths.h"

namespace kavex_tool {

namespace {

const char* const GLOBAL_HELP =
    "Usage: kavex [OPTIONS] COMMAND [ARGS]\n"
    "\n"
    "Finds, boots and drives Kavex signal-generation modules.\n"
    "\n"
    "Options (before the command):\n"
    "  --help         show this help (kavex COMMAND --help: help of one command)\n"
    "  --version      show the version\n"
    "  --sim          use the simulated bus (also KAVEX_BACKEND=sim)\n"
    "  --sim-bus F    the simulated bus file (also KAVEX_SIM_BUS)\n"
    "  --sim-state F  keep the simulated modules' state in F between commands\n"
    "                 (also KAVEX_SIM_STATE)\n"
    "  --json         machine-readable output\n"
    "  --log-dir D    where the library writes its log files (also KAVEX_LOG_DIR;\n"
    "                 default: a folder per run below ~/.local/state/kavex/logs)\n"
    "  --verbose      show the library's console traces on stderr\n"
    "  --quiet        no progress display on stderr\n"
    "\n"
    "Exit status: 0 done, 1 the operation failed, 2 bad command line or setup;\n"
    "a condition the library cannot continue from exits with its own status.\n"
    "\n"
    "Commands:\n";

void print_global_help(std::FILE* f) {
    std::fputs(GLOBAL_HELP, f);
    for (const Command& c : commands()) std::fprintf(f, "  %-9s %s\n", c.name, c.summary);
}

}  // namespace

std::FILE* out() { return stdout; }

void separate_console(bool verbose) {
    // The library's traces go through its console sink; standard output stays
    // the tool's own.
    if (verbose) DOZ::set_console_sink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
    else DOZ::set_console_sink(nullptr);
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "kavex: %s\n", message.c_str());
    return status;
}

int usage_error(const Command& cmd, const std::string& message) {
    std::fprintf(stderr, "kavex %s: %s (see kavex %s --help)\n", cmd.name, message.c_str(), cmd.name);
    return EXIT_USAGE;
}

bool wants_help(const Command& cmd, const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(cmd.help, out());
            return true;
        }
    }
    return false;
}

bool parse_u32(const std::string& text, uint32_t max, uint32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end || n > max) return false;
    value = static_cast<uint32_t>(n);
    return true;
}

bool parse_real(const std::string& text, double& value) {
    if (text.empty() || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno || *end || !std::isfinite(v)) return false;
    value = v;
    return true;
}

std::string json_text(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

std::string plain_text(const std::string& s) {
    std::string o;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            o += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            o += buf;
        }
    }
    return o;
}

bool install_backend(const Global_Options& global) {
    // One backend per process: a command that runs others (the demo) installs it once.
    static bool installed = false;
    if (installed) return true;
    std::string error;
    if (!select_backend(global.backend, error)) {
        fail(EXIT_USAGE, error);
        return false;
    }
    installed = true;
    return true;
}

const Command* find_command(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

int run_tool(int argc, char** argv) {
    if (argc < 2) {
        print_global_help(stderr);
        return EXIT_USAGE;
    }
    Global_Options g;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            print_global_help(stdout);
            return EXIT_OK;
        } else if (opt == "--version") {
            std::printf("kavex %s\n", KAVEX_VERSION);
            return EXIT_OK;
        } else if (opt == "--sim") {
            g.backend.sim = true;
        } else if (opt == "--sim-bus" || opt == "--log-dir") {
            if (i + 1 >= argc) return fail(EXIT_USAGE, opt + (opt == "--sim-bus" ? " needs a file name" : " needs a folder"));
            (opt == "--sim-bus" ? g.backend.sim_bus : g.log_dir) = argv[++i];
        } else if (opt == "--sim-state") {
            if (i + 1 >= argc) return fail(EXIT_USAGE, "--sim-state needs a file name");
            g.backend.sim_state = argv[++i];
        } else if (opt == "--json") {
            g.json = true;
        } else if (opt == "--verbose") {
            g.verbose = true;
        } else if (opt == "--quiet") {
            g.quiet = true;
        } else if (opt.size() > 1 && opt[0] == '-') {
            return fail(EXIT_USAGE, "unknown option '" + opt + "' (see kavex --help)");
        } else {
            break;
        }
    }
    if (i >= argc) {
        print_global_help(stderr);
        return EXIT_USAGE;
    }
    const std::string name = argv[i];
    if (name == "help") {
        if (i + 1 < argc) {
            if (const Command* c = find_command(argv[i + 1])) {
                std::fputs(c->help, stdout);
                return EXIT_OK;
            }
        }
        print_global_help(stdout);
        return EXIT_OK;
    }
    const Command* cmd = find_command(name);
    if (!cmd) return fail(EXIT_USAGE, "unknown command '" + name + "' (see kavex --help)");
    setup_log_dir(g);
    separate_console(g.verbose);
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    int status = cmd->run(g, args);
    if (std::string error; !save_sim_state(error)) status = fail(EXIT_FAILED, error);
    finish_log_dir();
    std::fflush(out());
    return status;
}

}  // namespace kavex_tool
