#include "cli.h"

#include <unistd.h>
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "log_dirs.h"
#include "man_page.h"
#include <kavex/console.h>
#include <kavex/downloader_memo.h>
#include <kavex/fatal.h>
#include <kavex/version.h>

namespace kavex_tool {

namespace {

const char* const GLOBAL_OPTIONS =
    "  --help         show this help (kavex COMMAND --help: help of one command)\n"
    "  --version, -V  show the tool's and the library's versions\n"
    "  --sim          use the simulated bus (also KAVEX_BACKEND=sim)\n"
    "  --sim-bus F    the simulated bus file (also KAVEX_SIM_BUS); implies --sim\n"
    "  --sim-state F  keep the simulated modules' state in F between commands\n"
    "                 (also KAVEX_SIM_STATE); implies --sim\n"
    "  --json         machine-readable output: one JSON object on standard output;\n"
    "                 a failure prints {\"error\": TEXT, \"outcome\": NAME}, NAME the\n"
    "                 library's outcome (not_found, busy, transfer_failed ...) or\n"
    "                 usage, not_armed, wrapped, mismatch, file_error, failed\n"
    "  --log-dir D    where the library writes its log files (also KAVEX_LOG_DIR;\n"
    "                 default: a folder per run below ~/.local/state/kavex/logs)\n"
    "  --verbose      show the library's console traces on stderr\n"
    "  --quiet        no progress display on stderr\n";

const char* const GLOBAL_EXIT =
    "Exit status: 0 done, 1 the operation failed, 2 bad command line or setup;\n"
    "a condition the library cannot continue from exits with its own status.\n";

const char* const GLOBAL_HELP_HELP =
    "kavex help COMMAND (or kavex COMMAND --help): the help of one command, with\n"
    "its units, ranges, defaults and examples; kavex help --man: this manual as a\n"
    "man page, a section per command (kavex help --man | man -l -).\n";

void print_global_help(std::FILE* f) {
    std::fprintf(f,
                 "Usage: kavex [OPTIONS] COMMAND [ARGS]\n\nFinds, boots and drives Kavex signal-generation modules.\n\n"
                 "Options (before or after the command; --opt=value works too):\n%s\n%s\n%s\nCommands:\n",
                 GLOBAL_OPTIONS, GLOBAL_EXIT, GLOBAL_HELP_HELP);
    for (const Command& c : commands()) std::fprintf(f, "  %-10s %s\n", c.name, c.summary);
}

}  // namespace

const char* global_options_text() { return GLOBAL_OPTIONS; }

std::FILE* out() { return stdout; }

// The sink gets a string_view, which need not end in a null byte, so the text is written by its
// length.
void separate_console(bool verbose) {
    // The library's traces go through its console sink; standard output stays
    // the tool's own.
    if (verbose) DOZ::set_console_sink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
    else DOZ::set_console_sink(nullptr);
}

namespace {

struct Failure {
    bool kept = false;
    std::string message, outcome;
};
Failure g_failure;
std::string g_outcome;  // the library outcome behind the next failure

}  // namespace

void note_outcome(const std::string& outcome) { g_outcome = outcome; }

void note_failure(int status, const std::string& message, const std::string& outcome) {
    if (g_failure.kept) return;
    g_failure.kept = true;
    g_failure.message = message;
    while (!g_failure.message.empty() && g_failure.message.back() == '\n') g_failure.message.pop_back();
    g_failure.outcome = !outcome.empty()    ? outcome
                        : !g_outcome.empty() ? g_outcome
                        : status == EXIT_USAGE ? "usage"
                                               : "failed";
}

std::string failure_json() {
    if (!g_failure.kept) return "";
    return "{\"error\": " + json_text(g_failure.message) + ", \"outcome\": " + json_text(g_failure.outcome) + "}";
}

int fail(int status, const std::string& message, const std::string& outcome) {
    std::fprintf(stderr, "kavex: %s\n", message.c_str());
    note_failure(status, message, outcome);
    return status;
}

int usage_error(const Command& cmd, const std::string& message) {
    std::fprintf(stderr, "kavex %s: %s (see kavex %s --help)\n", cmd.name, message.c_str(), cmd.name);
    note_failure(EXIT_USAGE, std::string(cmd.name) + ": " + message, "usage");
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

// Checks each character before converting, because strtoull itself would accept leading spaces and
// a sign. "0x1F" gives 31 and "010" gives 10, while "0x" alone fails: it is too short to count as
// hexadecimal, and x is no decimal digit. value is written only on success.
bool parse_u32(const std::string& text, uint32_t max, uint32_t& value) {
    // Decimal, or hexadecimal with 0x: a leading zero is no octal prefix.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // errno catches numbers too large for strtoull, which it would return as its maximum; the max
    // test then keeps the caller's range, so the cast below loses nothing.
    if (errno || *end || n > max) return false;
    value = static_cast<uint32_t>(n);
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
    // Set only after success, so a failed call leaves a later one free to try again.
    installed = true;
    return true;
}

const Command* find_command(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

namespace {

// "--name=value" becomes "--name" "value" (the value may hold '=' itself).
std::vector<std::string> split_option_values(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        const std::size_t eq = w.find('=');
        // Splits at the first '=' and only when a name follows the dashes: "--sim-bus=a=b" gives
        // "--sim-bus" and "a=b", while "--=x" stays whole.
        if (w.size() > 2 && w.compare(0, 2, "--") == 0 && eq != std::string::npos && eq > 2) {
            words.push_back(w.substr(0, eq));
            words.push_back(w.substr(eq + 1));
        } else {
            words.push_back(w);
        }
    }
    return words;
}

// none means the word is no global option and the caller decides what to do with it; for help and
// version the caller does the printing.
enum class Global_Word { none, taken, help, version, error };

// Takes a global option at words[i] (advancing past its value).
Global_Word take_global(const std::vector<std::string>& words, std::size_t& i, Global_Options& g,
                        std::string& error) {
    // opt stays bound to the option word when ++i moves on to the value, so the tests on it after
    // that step still hold.
    const std::string& opt = words[i];
    if (opt == "--help" || opt == "-h") return Global_Word::help;
    if (opt == "--version" || opt == "-V") return Global_Word::version;
    if (opt == "--sim") {
        g.backend.sim = true;
    } else if (opt == "--sim-bus" || opt == "--log-dir") {
        if (i + 1 >= words.size()) {
            error = opt + (opt == "--sim-bus" ? " needs a file name" : " needs a folder");
            return Global_Word::error;
        }
        (opt == "--sim-bus" ? g.backend.sim_bus : g.log_dir) = words[++i];
        if (opt == "--sim-bus") g.backend.sim = true;  // a bus file is for the simulated bus
    } else if (opt == "--sim-state") {
        if (i + 1 >= words.size()) {
            error = "--sim-state needs a file name";
            return Global_Word::error;
        }
        g.backend.sim_state = words[++i];
        g.backend.sim = true;  // a state file is for the simulated bus
    } else if (opt == "--json") {
        g.json = true;
    } else if (opt == "--verbose") {
        g.verbose = true;
    } else if (opt == "--quiet") {
        g.quiet = true;
    } else {
        return Global_Word::none;
    }
    return Global_Word::taken;
}

}  // namespace

namespace {

int run_words(int argc, char** argv, Global_Options& g);

// With --json, a run that failed ends with its failure as one JSON object on
// standard output, as a run that succeeds ends with its result.
void print_failure_json(const Global_Options& g, int status) {
    if (!g.json || status == EXIT_OK) return;
    const std::string j = failure_json();
    if (!j.empty()) std::fprintf(out(), "%s\n", j.c_str());
}

}  // namespace

int run_tool(int argc, char** argv) {
    Global_Options g;
    int status = EXIT_FAILED;
    try {
        status = run_words(argc, argv, g);
    } catch (const DOZ::Fatal_Error& e) {
        // The library has printed its message.
        note_failure(e.status, e.what(), "fatal");
        print_failure_json(g, e.status);
        std::fflush(out());
        throw;
    }
    print_failure_json(g, status);
    std::fflush(out());
    return status;
}

namespace {

int run_words(int argc, char** argv, Global_Options& g) {
    if (argc < 2) {
        print_global_help(stderr);
        return EXIT_USAGE;
    }
    const std::vector<std::string> words = split_option_values(argc, argv);
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& opt = words[i];
        std::string error;
        const Global_Word w = take_global(words, i, g, error);
        if (w == Global_Word::help) {
            print_global_help(stdout);
            return EXIT_OK;
        }
        if (w == Global_Word::version) {
            std::printf("kavex %s (library %s)\n", KAVEX_VERSION, DOZ::library_version());
            return EXIT_OK;
        }
        if (w == Global_Word::error) return fail(EXIT_USAGE, error);
        if (w == Global_Word::taken) continue;
        if (opt.size() > 1 && opt[0] == '-') return fail(EXIT_USAGE, "unknown option '" + opt + "' (see kavex --help)");
        break;
    }
    if (i >= words.size()) {
        print_global_help(stderr);
        return EXIT_USAGE;
    }
    const std::string name = words[i];
    if (name == "help") {
        // kavex help --man [COMMAND]: the manual page.
        if (i + 1 < words.size() && words[i + 1] == "--man") {
            const Command* c = i + 2 < words.size() ? find_command(words[i + 2]) : nullptr;
            if (i + 2 < words.size() && !c)
                return fail(EXIT_USAGE, "unknown command '" + words[i + 2] + "' (see kavex --help)");
            std::fputs(man_page(c).c_str(), stdout);
            return EXIT_OK;
        }
        if (i + 1 < words.size()) {
            if (const Command* c = find_command(words[i + 1])) {
                std::fputs(c->help, stdout);
                return EXIT_OK;
            }
        }
        print_global_help(stdout);
        return EXIT_OK;
    }
    const Command* cmd = find_command(name);
    if (!cmd) return fail(EXIT_USAGE, "unknown command '" + name + "' (see kavex --help)");
    // Global options after the command are taken too (kavex list --sim);
    // "--help" there stays the command's.
    std::vector<std::string> args;
    for (std::size_t k = i + 1; k < words.size(); ++k) {
        std::string error;
        if (words[k] == "--help" || words[k] == "-h" || words[k] == "--version" || words[k] == "-V") {
            args.push_back(words[k]);
            continue;
        }
        const Global_Word w = take_global(words, k, g, error);
        if (w == Global_Word::error) return fail(EXIT_USAGE, error);
        if (w == Global_Word::none) args.push_back(words[k]);
    }
    setup_log_dir(g);
    // A boot that failed after its first stage in an earlier run is finished
    // by the next open of the module, in any run.
    DOZ::set_downloader_memo_file(DOZ::state_downloader_memo_file());
    separate_console(g.verbose);
    int status = EXIT_FAILED;
    try {
        status = cmd->run(g, args);
    } catch (...) {
        // A command the library ended (a module that did not come back) leaves
        // the simulated modules as it left them, as a command that returns does.
        if (std::string error; !save_sim_state(error)) fail(EXIT_FAILED, error);
        finish_log_dir();
        throw;
    }
    if (std::string error; !save_sim_state(error)) status = fail(EXIT_FAILED, error);
    finish_log_dir();
    return status;
}

}  // namespace

}  // namespace kavex_tool
