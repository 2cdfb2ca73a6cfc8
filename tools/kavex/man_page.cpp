/*
 * Assembles the manual page as one string of roff markup, from top to bottom. Plain text passes
 * through roff, which escapes it, and help texts also pass through verbatim, which keeps their
 * columns. Literals that already hold macros or font changes are appended directly, because
 * escaping them would print the markup. man_page either joins all sections with one subsection per
 * command, or makes a short page from a single command's summary and help.
 */
#include "man_page.h"

#include <string_view>

#include "commands.h"

namespace kavex_tool {

namespace {

// Text as man(7) shows it: backslashes and minus signs escaped, a line that
// starts with a control character made plain.
std::string roff(std::string_view text) {
    std::string o;
    // The first character of the text is at a line start too. There a text such as ".5 V" becomes
    // "\&.5 V": the zero-width \& stops roff from reading the dot as a request.
    bool line_start = true;
    for (const char c : text) {
        if (line_start && (c == '.' || c == '\'')) o += "\\&";
        if (c == '\\')
            o += "\\e";
        else if (c == '-')
            o += "\\-";
        else
            o += c;
        line_start = c == '\n';
    }
    // The macro appended next is recognised only at the start of a line, so text that is not empty
    // must end in a newline. Empty text stays empty.
    if (!o.empty() && o.back() != '\n') o += '\n';
    return o;
}

// A help text kept as written: its lines and columns are its layout.
std::string verbatim(std::string_view text) { return ".nf\n" + roff(text) + ".fi\n"; }

// The name must not be empty: roff returns an empty string for it, and pop_back needs a character
// to remove. The title line takes the name unescaped, the NAME section takes it escaped.
std::string header(const std::string& name, const std::string& what) {
    std::string n = roff(name);
    n.pop_back();  // its line end: the name and what it does are one line
    return ".TH " + name + " 1 \"\" \"kavex " KAVEX_VERSION "\" \"User Commands\"\n.SH NAME\n" + n + " \\- " +
           roff(what);
}

// The summary is filled as a normal paragraph, while .PP separates it from the help, whose line
// breaks are kept.
std::string command_section(const Command& c, const char* heading) {
    return std::string(heading) + " \"kavex " + c.name + "\"\n" + roff(c.summary) + ".PP\n" + verbatim(c.help);
}

const char* const DESCRIPTION =
    "Finds, boots and drives Kavex signal-generation modules: arbitrary waveform\n"
    "generators (AWG), chirp modules (DSM, DST, DSM2), the two-channel synthesizer\n"
    "(SYN) and the waveform module (WM). Each command names a module by its serial\n"
    "number (SN, 0..255). With --sim every command runs on a simulated bus of one\n"
    "module of each family (AWG SN 1, DSM SN 2, DSM2 SN 3, SYN SN 4, WM SN 5), so\n"
    "each example below runs on a computer with no module attached; --sim-state\n"
    "keeps that bus between commands.\n";

const char* const ENVIRONMENT =
    "KAVEX_BACKEND=sim   the simulated bus, as --sim\n"
    "KAVEX_SIM_BUS       the simulated bus file, as --sim-bus\n"
    "KAVEX_SIM_STATE     the simulated modules' state file, as --sim-state\n"
    "KAVEX_LOG_DIR       the folder of the library's log files, as --log-dir\n"
    "KAVEX_FIRMWARE_DIR  where kavex boot looks for its images\n"
    "XDG_STATE_HOME      the per-user state folder (default ~/.local/state)\n";

const char* const FILES =
    "~/.local/state/kavex/logs/RUN/   the library's log files of one run, a folder\n"
    "                                 per module (latest: the last run)\n"
    "~/.kavex_history                 the shell's history on a terminal\n";

}  // namespace

std::string man_page(const Command* only) {
    if (only) {
        // The command's help serves as the synopsis, so this page needs no separate list of
        // options.
        return header(std::string("kavex-") + only->name, only->summary) + ".SH SYNOPSIS\n" + verbatim(only->help) +
               ".SH SEE ALSO\n.BR kavex (1)\n";
    }
    std::string m = header("kavex", "find, boot and drive Kavex signal-generation modules");
    m += ".SH SYNOPSIS\n.B kavex\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n";
    m += ".SH DESCRIPTION\n" + roff(DESCRIPTION);
    // This sentence bypasses roff, so its minus signs are escaped by hand; only the option list
    // goes through verbatim.
    m += ".SH OPTIONS\nBefore or after the command; \\-\\-opt=value works too.\n.PP\n" + verbatim(global_options_text());
    m += ".SH COMMANDS\n";
    for (const Command& c : commands()) m += command_section(c, ".SS");
    m += ".SH EXIT STATUS\n0 done, 1 the operation failed, 2 bad command line or setup; a condition the library cannot "
         "continue from exits with its own status.\n";
    m += ".SH ENVIRONMENT\n" + verbatim(ENVIRONMENT);
    m += ".SH FILES\n" + verbatim(FILES);
    m += ".SH SEE ALSO\nThe README of the source, and kavex COMMAND \\-\\-help.\n";
    return m;
}

}  // namespace kavex_tool
