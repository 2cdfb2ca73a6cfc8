// kavex shell SN: command-language lines and the module's settings on one
// module of any family, with line editing and history on a terminal and
// plain lines otherwise.
#include <signal.h>
#include <unistd.h>

#include <editline/readline.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include <kavex/sim.h>

#include "bus_check.h"
#include "cmd_module.h"
#include "commands.h"
#include "options.h"
#include "session.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

// Splits at runs of white space. Quotes have no meaning here, so a file name with a space in it
// arrives as two words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    return w;
}

const char* const SHELL_HELP =
    "Lines without ':' go to the module's command language (\"!arm\", \"@div 2\", \"r2 3F\" ...).\n"
    "Lines with ':' are the tool's:\n"
    "  :KEY               show a setting of the module's table (or a fact)   :KEY VALUE   set it\n"
    "  :wave OPTIONS      the settings as kavex download takes them (--style, --length ...)\n"
    "  :download [OPTIONS]  set them and download (with progress)\n"
    "  :arm  :run  :stop  :trigger  :status\n"
    "  :plot FILE.png|svg what the module memory holds (simulated bus) or the generator's codes\n"
    "  :props             list the settings and facts   :help   this text   :quit\n"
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

// What Tab completes: the tool's ':' lines, the settings and facts, and the
// command language's keywords.
std::vector<std::string> g_completion_words;

char* complete_word(const char* text, int state) {
    static std::vector<std::string> matches;
    static std::size_t next = 0;
    if (state == 0) {
        matches.clear();
        next = 0;
        const std::string prefix = text;
        for (const auto& w : g_completion_words)
            if (w.compare(0, prefix.size(), prefix) == 0) matches.push_back(w);
    }
    if (next >= matches.size()) return nullptr;
    return ::strdup(matches[next++].c_str());
}

char** complete_line(const char* text, int start, int) {
    rl_attempted_completion_over = 1;  // no file names
    // Only the first word of a line is completed. For later words the null result, with the flag
    // above set, means Tab offers nothing instead of file names.
    return start == 0 ? rl_completion_matches(text, complete_word) : nullptr;
}

const char* const TOOL_LINES[] = {":wave", ":download", ":arm",  ":run",  ":stop", ":trigger",
                                  ":status", ":plot",   ":props", ":help", ":quit"};

class Shell {
public:
    Shell(Session& s, bool progress) : s_(s), progress_(progress) {}

    std::vector<std::string> completion_words() {
        std::vector<std::string> w(std::begin(TOOL_LINES), std::end(TOOL_LINES));
        for (const DOZ::Setting& r : s_.module().settings()) w.push_back(":" + r.key);
        for (const DOZ::Module_Fact& f : s_.module().facts()) w.push_back(":" + f.key);
        for (auto& k : s_.module().command_keywords()) w.push_back(std::move(k));
        std::sort(w.begin(), w.end());
        w.erase(std::unique(w.begin(), w.end()), w.end());
        return w;
    }

    // Runs one line; false to end the shell.
    bool line(const std::string& text) {
        // A comment line ('#' first) is the shell's own: nothing is sent.
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#') return true;
        auto w = words(text);
        line_failed_ = false;
        if (w[0][0] == ':') {
            // On ':' lines a word starting with '#' begins a comment.
            for (std::size_t k = 0; k < w.size(); ++k)
                if (w[k][0] == '#') {
                    w.resize(k);
                    break;
                }
            // As the family parser does before a command line: this line's texts only.
            s_.module().flush_messages();
            if (!tool_line(w)) return false;
        } else {
            const std::string command = text.substr(first);
            s_.module().command(command);
            // A line no table takes does nothing: the language says so only
            // in its message text (printed below), so the line has failed.
            if (s_.module().outcome().ok() && !s_.module().command_taken())
                error(sformat("'%s' is no command of the module's language (:help lists the tool's ':' lines)",
                              plain_text(command).c_str()));
        }
        // What went wrong on the module, when the line itself said nothing.
        std::string e;
        if (!line_failed_ && !Session::succeeded(s_.module().outcome(), w[0].c_str(), e)) error(e);
        print_talk();
        std::fflush(out());
        return true;
    }
    int status() const { return failed_ ? EXIT_FAILED : EXIT_OK; }
    bool failed() const { return failed_; }

private:
    void error(const std::string& m) {
        // Standard error and the output stream are buffered separately; flushing first keeps the
        // message after the text printed before it.
        std::fflush(out());
        std::fprintf(stderr, "error: %s\n", m.c_str());
        failed_ = true;
        line_failed_ = true;
    }

    void print_talk() {
        const std::string t1 = s_.module().talk(), t2 = s_.module().talk2();
        for (const auto& [label, text] : {std::pair<const char*, const std::string&>{"Talk: ", t1}, {"Talk2:", t2}}) {
            if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            std::fprintf(out(), "%s %s\n", label, plain_lines(text).c_str());
        }
    }

    // A verb as kavex run, stop and trigger do it: a trigger only on an armed
    // module, and what the module then reports.
    void verb(DOZ::Verb v) {
        DOZ::Driver::Module& m = s_.module();
        std::string e;
        if (!m.supports(v)) {
            const DOZ::Outcome o = v == DOZ::Verb::arm ? m.arm() : v == DOZ::Verb::run ? m.run()
                                   : v == DOZ::Verb::stop ? m.stop()
                                                          : m.trigger();
            return error(o.message);
        }
        DOZ::Outcome o;
        if (v == DOZ::Verb::trigger) {
            std::string outcome;
            if (!trigger_armed(m, 1, "':arm'", o, e, outcome)) return error(e);
        } else {
            o = v == DOZ::Verb::arm ? m.arm() : v == DOZ::Verb::run ? m.run() : m.stop();
        }
        if (!Session::succeeded(o, DOZ::verb_name(v), e)) return error(e);
        const DOZ::Module_Status st = m.status();
        std::fprintf(out(), "%s; %s\n", m.done_text(v).c_str(), reported_text(st, m.status_note(v, st)).c_str());
    }

    bool tool_line(const std::vector<std::string>& w) {
        const std::string cmd = w[0].substr(1);
        const std::vector<std::string> rest(w.begin() + 1, w.end());
        DOZ::Driver::Module& m = s_.module();
        if (cmd == "quit" || cmd == "q" || cmd == "exit") return false;
        if (cmd == "help") {
            std::fputs(SHELL_HELP, out());
        } else if (cmd == "props") {
            for (const DOZ::Setting& r : m.settings())
                std::fprintf(out(), "  %-24s = %s\n", r.key.c_str(), plain_text(shown_value(r, m.get(r.key))).c_str());
            for (const DOZ::Module_Fact& f : m.facts())
                std::fprintf(out(), "  %-24s = %s  (read only)\n", f.key.c_str(), plain_text(f.text).c_str());
        } else if (cmd == "wave" || cmd == "download") {
            if (!options(rest)) return true;
            if (cmd == "wave") {
                std::fprintf(out(), "waveform: %s\n", record().c_str());
                return true;
            }
            std::string e;
            DOZ::Wrapped_Samples wraps;
            int status = 0;
            if (!check_wrap(m, batch_, wraps, status)) {
                failed_ = line_failed_ = true;
                return true;
            }
            if (!s_.download(progress_, e)) return error(e), true;
            std::fprintf(out(), "%s\n", m.done_text(DOZ::Verb::download).c_str());
        } else if (cmd == "arm") {
            verb(DOZ::Verb::arm);
        } else if (cmd == "run") {
            verb(DOZ::Verb::run);
        } else if (cmd == "stop") {
            verb(DOZ::Verb::stop);
        } else if (cmd == "trigger") {
            verb(DOZ::Verb::trigger);
        } else if (cmd == "status") {
            const DOZ::Module_Status st = m.status();
            std::fprintf(out(), "status = %s (0x%04X)\n", st.text.c_str(), st.word);
        } else if (cmd == "plot") {
            plot(rest);
        } else if (const DOZ::Setting* r = m.table().find(cmd)) {
            std::string v;
            for (const auto& x : rest)
                if (x != "=") v += (v.empty() ? "" : " ") + x;
            if (!v.empty()) {
                const DOZ::Outcome o = m.set(r->key, v);
                std::string e;
                if (!Session::succeeded(o, r->key.c_str(), e)) return error(e), true;
            }
            std::fprintf(out(), "%s = %s\n", r->key.c_str(), plain_text(shown_value(*r, m.get(r->key))).c_str());
        } else if (const std::optional<DOZ::Module_Fact> f = fact(cmd)) {
            if (!rest.empty()) return error(cmd + " is read only"), true;
            std::fprintf(out(), "%s = %s\n", f->key.c_str(), plain_text(f->text).c_str());
        } else {
            error("unknown ':" + cmd + "' (:help lists the tool's lines, :props the settings)");
        }
        return true;
    }

    std::optional<DOZ::Module_Fact> fact(const std::string& key) {
        for (DOZ::Module_Fact& f : s_.module().facts())
            if (f.key == key) return f;
        return std::nullopt;
    }

    std::string record() {
        const std::optional<DOZ::Module_Fact> r = fact("record");
        return r ? r->text : "set";
    }

    // The options of kavex download, into the module.
    bool options(const std::vector<std::string>& args) {
        const DOZ::Settings_Table& table = s_.module().table();
        Option_Reader reader(table);
        std::string e;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const int taken = reader.take(args, i, e);
            if (taken < 0) return error(e), false;
            if (!taken) return error("unexpected '" + args[i] + "' (the options of kavex download)"), false;
        }
        Option_Batch batch;
        if (!reader.finish(batch, e)) return error(e), false;
        const DOZ::Outcome checked = table.check_all(batch.values);
        if (!checked.ok()) return error(with_option_names(checked.message, batch, table)), false;
        int status = 0;
        batch_ = batch;
        if (!check_waveform_file(batch, status) || !apply_batch(s_, batch, table, status)) {
            failed_ = line_failed_ = true;
            return false;
        }
        return true;
    }

    void plot(const std::vector<std::string>& args) {
        if (args.size() != 1) return error(":plot takes one file name (.png or .svg)");
        Plot_Data d;
        std::optional<uint64_t> mismatches;
        std::string e;
        // Before a download: what the memory holds, where it can be read so.
        const bool kept = !s_.downloaded() && DOZ::Sim::module_memory_kept(s_.module());
        const bool memory = s_.memory(kept, d, mismatches, e);
        if (!memory) {
            std::fprintf(out(), "note: %s; plotting the generator's codes\n", e.c_str());
            d = plot_data(s_.module().generator_picture());
        }
        if (!write_plot(d, args[0], 1000, 500, e)) return error(e);
        std::fprintf(out(), "%s: %zu samples from the %s", args[0].c_str(), d.codes.size(),
                     memory ? "module memory" : "generator");
        if (mismatches)
            std::fprintf(out(), ", %llu differ from the generator", static_cast<unsigned long long>(*mismatches));
        if (d.wrapped_count)
            std::fprintf(out(), ", %llu wrapped (marked red)", static_cast<unsigned long long>(d.wrapped_count));
        std::fprintf(out(), "\n");
    }

    Session& s_;
    bool progress_;       // the download's progress display (not under --quiet)
    Option_Batch batch_;  // the last options given (:wave, :download)
    bool failed_ = false;
    bool line_failed_ = false;  // this line already printed its error
};

constexpr int HISTORY_LINES = 1000;

// Gives an empty string when HOME is unset or empty; run_shell then neither reads nor writes a
// history file.
std::string history_file() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.kavex_history" : std::string();
}

int run_shell(Shell& shell, uint32_t sn, const std::string& model) {
    if (!::isatty(STDIN_FILENO)) {
        // A script stops at its first failed line: what follows may rely on it.
        std::size_t n = 0;
        for (std::string l; std::getline(std::cin, l);) {
            ++n;
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (!shell.line(l)) break;
            if (shell.failed()) {
                std::fflush(out());
                std::fprintf(stderr, "kavex shell: stopped at line %zu, which failed\n", n);
                break;
            }
        }
        return shell.status();
    }
    std::fprintf(out(), "kavex shell on SN %u %s (:help for help, :quit or Ctrl-D to leave)\n", sn,
                 plain_text(model).c_str());
    std::fflush(out());
    rl_outstream = out();
    const std::string hist = history_file();
    using_history();
    g_completion_words = shell.completion_words();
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
    if (!hist.empty()) read_history(hist.c_str());
    const std::string prompt = sformat("kavex %u> ", sn);
    while (char* raw = readline(prompt.c_str())) {
        const std::string l = raw;
        std::free(raw);
        if (l.find_first_not_of(" \t") != std::string::npos) add_history(l.c_str());
        if (!shell.line(l)) break;
    }
    if (!hist.empty()) write_history(hist.c_str());
    std::fputc('\n', out());
    return EXIT_OK;
}

}  // namespace

int cmd_shell(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("shell");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<uint32_t> sn;
    for (const auto& a : args) {
        uint32_t v = 0;
        if (sn || !parse_u32(a, 255, v)) return usage_error(self, "'" + a + "' is not a serial number (0..255)");
        sn = v;
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    if (g.json) return usage_error(self, "the shell prints text; --json is not available for it");
    if (!install_backend(g)) return EXIT_USAGE;
    const std::optional<Bus_Module> found = find_module(*sn, std::nullopt);
    if (!found) return EXIT_FAILED;
    Session s;
    if (!s.open(*found, DOZ::Open_Kind::configure)) return EXIT_FAILED;
    Shell shell(s, !g.quiet);
    return run_shell(shell, *sn, s.model());
}

}  // namespace kavex_tool
