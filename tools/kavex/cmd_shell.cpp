// kavex shell SN: command-language lines and API properties on one module,
// with line editing and history on a terminal and plain lines otherwise.
#include <signal.h>
#include <unistd.h>

#include <editline/readline.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>

#include <kavex/awg_api.h>
#include "awg_session.h"
#include "cmd_family.h"
#include "bus_check.h"
#include "dsm_session.h"
#include <kavex/dsm_api.h>
#include "waveform_options.h"
#include "commands.h"
#include "text_format.h"

namespace kavex_tool {

using DOZ::AWG::AWG_API;

namespace {

// One API property: its getter, and its setter (null for read-only ones),
// which takes the text after the name and says whether it was a valid value.
struct Property {
    // Held as a bare pointer, so it must point to text that outlives the table; the string
    // literals used below do.
    const char* name;
    std::function<std::string(AWG_API&)> get;
    std::function<bool(AWG_API&, const std::string&)> set;
};

// Builds a property for an unsigned integer of type T. The getter widens the value to 32 bits and
// shows it in both bases, so 10 prints as "10 (0xA)". max has to fit in T, because the setter
// narrows the parsed number with a plain cast; channel_select, a uint8_t, passes 1.
template <class T>
Property u32_prop(const char* name, T (AWG_API::*get)() const, void (AWG_API::*set)(T), uint32_t max) {
    return {name, [get](AWG_API& a) { return sformat("%u (0x%X)", uint32_t((a.*get)()), uint32_t((a.*get)())); },
            set ? std::function<bool(AWG_API&, const std::string&)>([set, max](AWG_API& a, const std::string& v) {
                uint32_t n = 0;
                // Text that does not parse within max returns here, before the API is touched, so
                // a refused value leaves the old one in place.
                if (!parse_u32(v, max, n)) return false;
                (a.*set)(static_cast<T>(n));
                return true;
            })
                : nullptr};
}

// Builds an on/off property that reads and writes as "1" or "0". Unlike u32_prop it has no
// read-only form: the setter lambda is built whatever set holds.
Property bool_prop(const char* name, bool (AWG_API::*get)() const, void (AWG_API::*set)(bool)) {
    return {name, [get](AWG_API& a) { return std::string((a.*get)() ? "1" : "0"); },
            [set](AWG_API& a, const std::string& v) {
                // Just these two spellings count; "true", "on" or "01" are refused without calling
                // the setter.
                if (v != "0" && v != "1") return false;
                (a.*set)(v == "1");
                return true;
            }};
}

// Builds a read-only property: the null setter is what makes tool_line answer "is read only" and
// :props add its mark.
Property text_prop(const char* name, std::function<std::string(AWG_API&)> get) { return {name, std::move(get), nullptr}; }

// Gives the one property table, built on the first call and kept until the program ends. Its
// lambdas take the AWG_API as an argument and capture none, so the table is not tied to a session,
// and pointers into it from find_property stay valid.
const std::vector<Property>& properties() {
    static const std::vector<Property> table = [] {
        std::vector<Property> p = {
            {"code", [](AWG_API& a) { return std::to_string(a.get_code()); },
             [](AWG_API& a, const std::string& v) {
                 uint32_t n = 0;
                 // Codes run from 0 to 511, so the cast to a signed type below cannot overflow;
                 // 512 is refused.
                 if (!parse_u32(v, 511, n)) return false;
                 a.set_code(static_cast<int32_t>(n));
                 return true;
             }},
            text_prop("style", [](AWG_API& a) { return a.style(); }),
            u32_prop<uint32_t>("data_length", &AWG_API::get_data_length, &AWG_API::set_data_length, 0xFFFFFFFF),
            u32_prop<uint32_t>("delay", &AWG_API::get_delay, &AWG_API::set_delay, 0xFFFFFFFF),
            u32_prop<uint32_t>("loop_count", &AWG_API::get_loop_count, &AWG_API::set_loop_count, 0xFFFFFFFF),
            {"clock", [](AWG_API& a) { return sformat("%.9g", a.get_Clock_Frequency()); },
             [](AWG_API& a, const std::string& v) {
                 double x = 0;
                 // Zero and negative clocks are refused here, before the API sees them.
                 if (!parse_real(v, x) || x <= 0) return false;
                 a.set_Clock_Frequency(x);
                 return true;
             }},
            u32_prop<uint32_t>("marker1_start", &AWG_API::get_marker1_start, &AWG_API::set_marker1_start, 0xFFFFFFFF),
            u32_prop<uint32_t>("marker1_width", &AWG_API::get_marker1_width, &AWG_API::set_marker1_width, 0xFFFFFFFF),
            u32_prop<uint32_t>("marker2_start", &AWG_API::get_marker2_start, &AWG_API::set_marker2_start, 0xFFFFFFFF),
            u32_prop<uint32_t>("marker2_width", &AWG_API::get_marker2_width, &AWG_API::set_marker2_width, 0xFFFFFFFF),
            u32_prop<uint32_t>("marker3_start", &AWG_API::get_marker3_start, &AWG_API::set_marker3_start, 0xFFFFFFFF),
            u32_prop<uint32_t>("marker3_width", &AWG_API::get_marker3_width, &AWG_API::set_marker3_width, 0xFFFFFFFF),
            bool_prop("marker1_enabled", &AWG_API::get_marker1_enabled, &AWG_API::set_marker1_enabled),
            bool_prop("marker2_enabled", &AWG_API::get_marker2_enabled, &AWG_API::set_marker2_enabled),
            bool_prop("marker3_enabled", &AWG_API::get_marker3_enabled, &AWG_API::set_marker3_enabled),
            bool_prop("auto_armed", &AWG_API::get_auto_armed, &AWG_API::set_auto_armed),
            bool_prop("synci_enable", &AWG_API::get_synci_enable, &AWG_API::set_synci_enable),
            bool_prop("synco_enable", &AWG_API::get_synco_enable, &AWG_API::set_synco_enable),
            bool_prop("slave_mode", &AWG_API::get_slave_mode, &AWG_API::set_slave_mode),
            bool_prop("marker_enable", &AWG_API::get_marker_enable, &AWG_API::set_marker_enable),
            u32_prop<uint8_t>("channel_select", &AWG_API::get_channel_select, &AWG_API::set_channel_select, 1),
            {"user_page", [](AWG_API& a) { return std::to_string(a.get_user_page()); },
             [](AWG_API& a, const std::string& v) {
                 uint32_t n = 0;
                 // Pages 0 to 15 are accepted, which fits the int16_t the API takes.
                 if (!parse_u32(v, 15, n)) return false;
                 a.set_user_page(static_cast<int16_t>(n));
                 return true;
             }},
            text_prop("user_page_start", [](AWG_API& a) { return std::to_string(a.get_user_page_start()); }),
            text_prop("user_page_used_count", [](AWG_API& a) { return std::to_string(a.get_user_page_used_count()); }),
            text_prop("upage_available", [](AWG_API& a) { return std::to_string(a.get_upage_available()); }),
            text_prop("progress", [](AWG_API& a) { return std::to_string(a.get_progress()); }),
            text_prop("status", [](AWG_API& a) { return sformat("0x%04X", a.get_status()); }),
            text_prop("module_name", [](AWG_API& a) { return a.get_module_name(); }),
            text_prop("module_id", [](AWG_API& a) { return sformat("0x%X", a.get_module_id()); }),
            text_prop("device_sn", [](AWG_API& a) { return std::to_string(a.get_device_sn()); }),
            text_prop("firmware_version",
                      [](AWG_API& a) { return sformat("%u.%u", a.get_firmware_version(), a.get_firmware_subversion()); }),
        };
        // Adds eight pairs in the order para_u0, para_d0, para_u1 and so on, which is also the
        // order :props prints them.
        for (int i = 0; i < 8; ++i) {
            // The names are literals in static arrays because Property keeps only the pointer; a
            // name put together in a local string would be gone once the loop step ends.
            static const char* const U[8] = {"para_u0", "para_u1", "para_u2", "para_u3",
                                             "para_u4", "para_u5", "para_u6", "para_u7"};
            static const char* const D[8] = {"para_d0", "para_d1", "para_d2", "para_d3",
                                             "para_d4", "para_d5", "para_d6", "para_d7"};
            // i is captured by value, so each lambda keeps its own index after the loop has moved
            // on.
            p.push_back({U[i], [i](AWG_API& a) { return sformat("%llu", static_cast<unsigned long long>(a.get_para_u(i))); },
                         [i](AWG_API& a, const std::string& v) {
                             uint32_t n = 0;
                             if (!parse_u32(v, 0xFFFFFFFF, n)) return false;
                             a.set_para_u(i, n);
                             return true;
                         }});
            // Nine significant digits are shown, so a stored value with more digits prints
            // rounded: 1234567890 appears as 1.23456789e+09.
            p.push_back({D[i], [i](AWG_API& a) { return sformat("%.9g", a.get_para_d(i)); },
                         [i](AWG_API& a, const std::string& v) {
                             double x = 0;
                             if (!parse_real(v, x)) return false;
                             a.set_para_d(i, x);
                             return true;
                         }});
        }
        return p;
    }();
    return table;
}

// Looks a name up by exact, case-sensitive match, without the leading ':'. Returns null when there
// is none, which tool_line uses to fall through to its "unknown" error.
const Property* find_property(const std::string& name) {
    for (const Property& p : properties())
        if (name == p.name) return &p;
    return nullptr;
}

// Splits at runs of white space. Quotes have no meaning here, so a file name with a space in it
// arrives as two words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    return w;
}

// Written by hand, like the list in completion_words and the tests in Shell::tool_line; a new ':'
// line has to be added in all three to be run, completed and listed.
const char* const SHELL_HELP =
    "Lines without ':' go to the module's command language (\"!arm\", \"@div 2\", \"r2 3F\" ...).\n"
    "Lines with ':' are the tool's:\n"
    "  :NAME               show an API property      :NAME VALUE   set it\n"
    "  :wave OPTIONS       the waveform options of kavex download (--style, --length ...)\n"
    "  :download           download the current waveform (with progress)\n"
    "  :arm  :run  :stop  :trigger\n"
    "  :plot FILE.png|svg  what the module memory holds (simulated bus) or the generator's codes\n"
    "  :props              list the properties      :help   this text      :quit\n"
    "After each line the module's message texts follow as Talk: and Talk2:.\n";

std::string plain_lines(const std::string& text) {
    // Message texts start or end with line feeds; inner ones continue under the label.
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    // Together with the loop above this trims both ends. A text of nothing but line feeds is
    // already empty here, so first is npos and the result is an empty string.
    const std::size_t first = t.find_first_not_of("\r\n");
    t.erase(0, first == std::string::npos ? t.size() : first);
    std::string o;
    std::size_t from = 0;
    for (;;) {
        const std::size_t nl = t.find('\n', from);
        // Each inner line goes through plain_text on its own, and the line feeds between them are
        // put back by this loop.
        o += plain_text(t.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        // Seven spaces match the width of "Talk: " or "Talk2:" plus the space print_talk adds, so
        // "A\nB" prints B directly below A.
        o += "\n       ";
        from = nl + 1;
    }
    return o;
}

// The module's message texts after a line: only those that hold text.
template <class Session>
void print_talk(Session& s) {
    // Both texts are copied into locals first because the pairs in the loop hold references to
    // them.
    const std::string t1 = s.talk(), t2 = s.talk2();
    for (const auto& [label, text] : {std::pair<const char*, const std::string&>{"Talk: ", t1}, {"Talk2:", t2}}) {
        // A text of white space alone gets no label, so a quiet line prints nothing.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        std::string body = plain_lines(text);
        std::fprintf(out(), "%s %s\n", label, body.c_str());
    }
}

// What Tab completes: the tool's ':' lines and properties, and the command
// language's keywords.
std::vector<std::string> completion_words() {
    std::vector<std::string> w = {":wave", ":download", ":arm", ":run", ":stop", ":trigger", ":plot",
                                  ":props", ":help", ":quit"};
    for (const Property& p : properties()) w.push_back(std::string(":") + p.name);
    for (auto& k : AWG_API::command_keywords()) w.push_back(std::move(k));
    // unique drops only neighbouring duplicates, so the list has to be sorted before it.
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
    return w;
}

// Generator for rl_completion_matches, which calls it with state 0 for a new word and then again
// until it returns null. The static list and index carry the matches between those calls.
char* complete_word(const char* text, int state) {
    static std::vector<std::string> matches;
    static std::size_t next = 0;
    if (state == 0) {
        matches.clear();
        next = 0;
        const std::string prefix = text;
        // Prefix test; an empty prefix matches every word, so Tab on an empty line offers the
        // whole list.
        for (const auto& w : completion_words())
            if (w.compare(0, prefix.size(), prefix) == 0) matches.push_back(w);
    }
    if (next >= matches.size()) return nullptr;
    // The library frees each returned string with free, so it must be a malloc copy and not a
    // pointer into matches.
    return ::strdup(matches[next++].c_str());
}

char** complete_line(const char* text, int start, int) {
    rl_attempted_completion_over = 1;  // no file names
    // Only the first word of a line is completed. For later words the null result, with the flag
    // above set, means Tab offers nothing instead of file names.
    return start == 0 ? rl_completion_matches(text, complete_word) : nullptr;
}

// Runs lines on an AWG session it borrows, so the session must outlive it. run_shell needs only
// line() and status() from it, the same pair Dsm_Shell offers.
class Shell {
public:
    explicit Shell(Awg_Session& s) : s_(s) {}

    // Runs one line; false to end the shell.
    bool line(const std::string& text) {
        // A comment line ('#' first) is the shell's own: nothing is sent.
        const std::size_t first = text.find_first_not_of(" \t");
        // Blank and comment lines leave early, so they neither flush messages nor print the texts
        // of an earlier line again.
        if (first == std::string::npos || text[first] == '#') return true;
        auto w = words(text);
        if (w[0][0] == ':') {
            // On ':' lines a word starting with '#' begins a comment.
            for (std::size_t k = 0; k < w.size(); ++k)
                if (w[k][0] == '#') {
                    // ":wave --length 100 # test" keeps its first three words. Command-language
                    // lines are not cut, since '#' may belong to them.
                    w.resize(k);
                    break;
                }
        }
        line_failed_ = false;
        if (w[0][0] == ':') {
            // As the family parser does before a command line: this line's texts only.
            s_.flush_messages();
            // False comes back for the quit words alone; the check and the message texts below are
            // then skipped.
            if (!tool_line(w)) return false;
        } else {
            // The untouched text is sent, not the split words, so spacing and any '#' reach the
            // command language as typed.
            s_.command(text);
        }
        // What went wrong on the module, when the line itself said nothing.
        std::string e;
        // The module is asked only if the line has not reported an error itself, which keeps it to
        // one error per line.
        if (!line_failed_ && !s_.succeeded(w[0].c_str(), e)) error(e);
        print_talk(s_);
        // Pushes the output out after each line, so a program reading through a pipe sees the
        // answer before it sends the next line.
        std::fflush(out());
        return true;
    }
    // One failed line is enough: failed_ is never cleared, so later good lines do not bring back
    // EXIT_OK.
    int status() const { return failed_ ? EXIT_FAILED : EXIT_OK; }

private:
    void error(const std::string& m) {
        // Standard error and the output stream are buffered separately; flushing first keeps the
        // message after the text printed before it.
        std::fflush(out());
        std::fprintf(stderr, "error: %s\n", m.c_str());
        failed_ = true;
        line_failed_ = true;
    }

    // Runs one ':' line, with w[0] still holding the colon. Returns false only to quit; a mistake
    // is reported through error() and returns true, so the shell goes on.
    bool tool_line(const std::vector<std::string>& w) {
        const std::string cmd = w[0].substr(1);
        const std::vector<std::string> rest(w.begin() + 1, w.end());
        if (cmd == "quit" || cmd == "q" || cmd == "exit") return false;
        if (cmd == "help") {
            std::fputs(SHELL_HELP, out());
        } else if (cmd == "props") {
            for (const Property& p : properties())
                std::fprintf(out(), "  %-22s = %s%s\n", p.name, plain_text(p.get(s_.api())).c_str(),
                             p.set ? "" : "  (read only)");
        } else if (cmd == "download") {
            std::string e;
            if (!rest.empty()) {
                // Extra words are refused before anything is sent, so waveform options typed here
                // by habit do not start a download of the old waveform.
                error(":download takes no arguments (set the waveform with :wave)");
            } else if (!s_.download(true, e)) {
                error(e);
            } else {
                std::fprintf(out(), "downloaded %d uPage(s) from %d\n", s_.api().get_user_page_used_count(),
                             s_.api().get_user_page_start());
            }
        } else if (cmd == "wave") {
            wave(rest);
        } else if (cmd == "arm") {
            s_.arm();
        } else if (cmd == "run") {
            s_.restart();
        } else if (cmd == "stop") {
            s_.stop();
        } else if (cmd == "trigger") {
            s_.trigger();
        } else if (cmd == "plot") {
            // Property names are looked up only after the fixed words, so a property that shared
            // one of those words could not be reached.
            plot(rest);
        } else if (const Property* p = find_property(cmd)) {
            std::string v;
            // A lone "=" is dropped and the other words are joined by single spaces: ":delay = 5"
            // and ":delay 5" both give "5". ":delay =5" keeps its sign and passes "=5" to the
            // setter.
            for (const auto& x : rest)
                if (x != "=") v += (v.empty() ? "" : " ") + x;
            // No value means show, and this also covers ":delay =" with nothing after the sign.
            if (v.empty()) {
                std::fprintf(out(), "%s = %s\n", p->name, plain_text(p->get(s_.api())).c_str());
            } else if (!p->set) {
                error(std::string(p->name) + " is read only");
            } else if (!p->set(s_.api(), v)) {
                error("'" + v + "' is not a value for " + p->name);
            } else {
                // Reads the value back through the getter instead of echoing v, so the line shows
                // what the API now holds.
                std::fprintf(out(), "%s = %s\n", p->name, plain_text(p->get(s_.api())).c_str());
            }
        } else {
            error("unknown ':" + cmd + "' (:help lists the tool's lines, :props the properties)");
        }
        return true;
    }

    void wave(const std::vector<std::string>& args) {
        // Starts from a fresh set of options on each line; nothing is carried over in it from an
        // earlier :wave line.
        Waveform_Options wanted;
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string e;
            const int taken = take_waveform_option(args, i, wanted, e);
            // All options are read before anything is applied, so a bad one at the end of the line
            // leaves the session's waveform as it was. Negative means a bad option with its reason
            // in e, zero an option that is not known.
            if (taken < 0) return error(e);
            if (!taken) return error("unexpected '" + args[i] + "' (the options of kavex download)");
        }
        std::string e;
        // Resolving uses the clock the API holds now, so a :clock line has to come before :wave to
        // count. apply runs only if resolving succeeded.
        if (!resolve_waveform(wanted, e, s_.api().get_Clock()) || !s_.apply(wanted, e)) return error(e);
        std::fprintf(out(), "waveform: %s (code %d), %u samples, delay %u\n", s_.api().style().c_str(),
                     s_.api().get_code(), s_.api().get_data_length(), s_.api().get_delay());
    }

    void plot(const std::vector<std::string>& args) {
        if (args.size() != 1) return error(":plot takes one file name (.png or .svg)");
        Plot_Data d;
        uint64_t mismatches = 0;
        std::string e;
        // When the memory cannot be read, e holds the reason. That is printed as a note and not
        // through error(), so falling back to the generator does not make the shell's exit status
        // a failure.
        const bool memory = s_.memory_plot(d, mismatches, e);
        if (!memory) {
            std::fprintf(out(), "note: %s; plotting the generator's codes\n", e.c_str());
            d = s_.generator_plot();
        }
        if (!write_plot(d, args[0], 1000, 500, e)) return error(e);
        std::fprintf(out(), "%s: %zu samples from the %s", args[0].c_str(), d.codes.size(),
                     memory ? "module memory" : "generator");
        // The count is filled only by memory_plot; for generator codes there is nothing to
        // compare, so it is left out.
        if (memory) std::fprintf(out(), ", %llu differ from the generator", static_cast<unsigned long long>(mismatches));
        std::fprintf(out(), "\n");
    }

    Awg_Session& s_;
    // Stays set for the life of the shell, while line_failed_ starts afresh with each line.
    bool failed_ = false;
    bool line_failed_ = false;  // this line already printed its error
};

// The shell on a DSM or DST module: command-language lines (the DSM
// keywords included) and a few ':' lines of its own.
class Dsm_Shell {
public:
    explicit Dsm_Shell(Dsm_Session& s) : s_(s) {}

    // Runs one line and returns false only on :quit or :exit. Lines without ':' go to the session
    // whole; the rest are matched with their colon in place.
    bool line(const std::string& text) {
        const auto w = words(text);
        if (w.empty()) return true;
        if (w[0][0] != ':') {
            s_.command(text);
            print_talk(s_);
            return true;
        }
        std::string e;
        const std::string& cmd = w[0];
        if (cmd == ":quit" || cmd == ":exit") return false;
        // Clears older message texts, so that print_talk at the end shows only what this line
        // caused.
        s_.flush_messages();
        if (cmd == ":help") {
            std::fputs(":download [CHIRP OPTIONS], :status, :chirp, :plot FILE, :arm, :run, :stop, :help, :quit;\n"
                       "other lines go to the module's command language (\"R1\", \"xdlen 100\", \"!arm\" ...)\n",
                       out());
            return true;
        }
        if (cmd == ":download") {
            Chirp_Options c;
            std::vector<std::string> args(w.begin() + 1, w.end());
            for (std::size_t i = 0; i < args.size(); ++i) {
                // The chirp options get the first look at each word; --length and --delay are
                // tried only when it returns zero.
                const int taken = take_chirp_option(args, i, c, e);
                if (taken < 0) return error(e);
                if (taken) continue;
                uint32_t v = 0;
                const bool length = args[i] == "--length";
                // The tests run left to right: the word must be one of the two names, a word must
                // follow, and only then is that word read and parsed.
                if ((!length && args[i] != "--delay") || i + 1 >= args.size() || !parse_u32(args[i + 1], 0xFFFFFFFFu, v))
                    return error("':download' takes the chirp options, --length N and --delay N");
                (length ? c.length : c.delay) = v;
                // Steps over the value just used. With "--length 100" at index 0, c.length becomes
                // 100, i goes to 1 here and the loop moves it to 2.
                ++i;
            }
            // Reached only when every argument was valid, so a mistyped option changes nothing in
            // the session.
            s_.apply(c);
            if (!s_.download(false, e)) return error(e);
            std::fprintf(out(), "downloaded %u samples\n", s_.api().get_data_length());
        } else if (cmd == ":status") {
            std::fprintf(out(), "status 0x%04X\n", s_.status());
        } else if (cmd == ":chirp") {
            DOZ::DSM::DSMX& a = s_.api();
            std::fprintf(out(), "chirp1 0x%llX chirp2 0x%llX chirp3 0x%llX reset %u %u %u code %d length %u delay %u\n",
                         static_cast<unsigned long long>(a.get_chirp1()), static_cast<unsigned long long>(a.get_chirp2()),
                         static_cast<unsigned long long>(a.get_chirp3()), a.get_RESET_T1(), a.get_RESET_T2(),
                         a.get_RESET_T3(), a.get_code(), a.get_data_length(), a.get_delay());
        } else if (cmd == ":plot" && w.size() == 2) {
            Plot_Data data;
            uint64_t mismatches = 0;
            // There is no fallback to generator codes as in Shell::plot: if the memory cannot be
            // read, the line fails and no file is written.
            if (!s_.memory_plot(data, mismatches, e) || !write_plot(data, w[1], 1000, 500, e)) return error(e);
            std::fprintf(out(), "%s: %zu samples, %llu differ from the generator\n", w[1].c_str(), data.codes.size(),
                         static_cast<unsigned long long>(mismatches));
        } else if (cmd == ":arm" || cmd == ":run" || cmd == ":stop") {
            if (cmd == ":arm") s_.api().arm();
            if (cmd == ":run") s_.api().restart();
            if (cmd == ":stop") s_.api().stop();
            // The + 1 skips the colon, so the session is asked about "arm", "run" or "stop".
            if (!s_.succeeded(cmd.c_str() + 1, e)) return error(e);
        } else {
            return error("unknown line " + cmd + " (:help lists them)");
        }
        print_talk(s_);
        return true;
    }
    int status() const { return failed_ ? EXIT_FAILED : EXIT_OK; }

private:
    // Returns true so that a caller can write "return error(e)": the line ends there, without the
    // message texts, and the shell keeps running.
    bool error(const std::string& e) {
        std::fprintf(stderr, "kavex: %s\n", e.c_str());
        failed_ = true;
        return true;
    }
    Dsm_Session& s_;
    bool failed_ = false;
};

constexpr int HISTORY_LINES = 1000;

// Gives an empty string when HOME is unset or empty; run_shell then neither reads nor writes a
// history file.
std::string history_file() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.kavex_history" : std::string();
}

}  // namespace

// Declared ahead because cmd_shell calls it, for both shell types, above its definition.
template <class Shell_Type>
int run_shell(Shell_Type& shell, uint32_t sn, const std::string& model);

int cmd_shell(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("shell");
    if (wants_help(self, args)) return EXIT_OK;
    // Optional, since 0 is a valid serial number and could not stand for "not given".
    std::optional<uint32_t> sn;
    for (const auto& a : args) {
        uint32_t v = 0;
        // A second argument is refused as well, even if it is a good number: the shell works on
        // one module.
        if (sn || !parse_u32(a, 255, v)) return usage_error(self, "'" + a + "' is not a serial number (0..255)");
        sn = v;
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    if (g.json) return usage_error(self, "the shell prints text; --json is not available for it");
    int dispatched = -1;
    // An engaged result hands the whole shell to family_shell. Otherwise a dispatched value of 0
    // or more is a finished exit status, and the initial -1 means to carry on below.
    if (const auto f = dispatch_family(g, args, dispatched)) return family_shell(*f, *sn);
    if (dispatched >= 0) return dispatched;
    // Has to come before find_module, which looks on the bus this sets up.
    if (!install_backend(g)) return EXIT_USAGE;
    {
        const std::optional<Bus_Module> found = find_module(*sn, std::nullopt);
        if (!found) return EXIT_FAILED;
        if (is_dsm_module(*found)) {
            Dsm_Session s;
            if (!s.open(*sn)) return EXIT_FAILED;
            // The shell keeps a reference to s, so s is declared first and both live until
            // run_shell returns.
            Dsm_Shell shell(s);
            return run_shell(shell, *sn, s.model());
        }
    }
    Awg_Session s;
    if (!s.open(*sn)) return EXIT_FAILED;
    Shell shell(s);
    return run_shell(shell, *sn, s.model());
}

template <class Shell_Type>
int run_shell(Shell_Type& shell, uint32_t sn_value, const std::string& model) {
    const std::optional<uint32_t> sn = sn_value;
    // Input from a pipe or file gets no greeting, prompt or history, and its exit status tells
    // whether a line failed.
    if (!::isatty(STDIN_FILENO)) {
        for (std::string l; std::getline(std::cin, l);) {
            // getline removes only the line feed; this drops the carriage return left by CRLF
            // files.
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (!shell.line(l)) break;
        }
        return shell.status();
    }
    std::fprintf(out(), "kavex shell on SN %u %s (:help for help, :quit or Ctrl-D to leave)\n", *sn,
                 plain_text(model).c_str());
    std::fflush(out());
    // Prompt and editing go to the same stream as the results, so the two stay in order.
    rl_outstream = out();
    const std::string hist = history_file();
    using_history();
    rl_attempted_completion_function = complete_line;
    // Ctrl-C drops the line being typed and gives a fresh prompt; Ctrl-D ends.
    rl_catch_signals = 0;
    struct sigaction sa {};
    sa.sa_handler = [](int) {
        const char nl = '\n';
        (void)!::write(STDOUT_FILENO, &nl, 1);
        rl_replace_line("", 0);
        rl_on_new_line();
        rl_redisplay();
    };
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // The last HISTORY_LINES lines are kept, in memory and in the file.
    stifle_history(HISTORY_LINES);
    // Read after the limit is set, so a longer file is cut to the newest lines as it loads.
    if (!hist.empty()) read_history(hist.c_str());
    const std::string prompt = sformat("kavex %u> ", *sn);
    // readline returns null at end of input, which is Ctrl-D on an empty line. Otherwise the line
    // is malloc memory owned by the caller, hence the copy and the free.
    while (char* raw = readline(prompt.c_str())) {
        const std::string l = raw;
        std::free(raw);
        // Added before it runs, so a line that fails, or the final :quit, can still be recalled.
        if (l.find_first_not_of(" \t") != std::string::npos) add_history(l.c_str());
        if (!shell.line(l)) break;
    }
    // Both ways out of the loop come through here, so the history is saved after :quit as well as
    // Ctrl-D.
    if (!hist.empty()) write_history(hist.c_str());
    std::fputc('\n', out());
    // An interactive session ends with EXIT_OK whatever its lines did; shell.status() counts only
    // for piped input.
    return EXIT_OK;
}

}  // namespace kavex_tool
