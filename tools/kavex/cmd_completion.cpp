// kavex completion bash: a completion script made from the command table and
// the settings tables, so it never falls behind the commands, their options
// and the modules' settings.
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include <kavex/module.h>

#include "commands.h"

namespace kavex_tool {

namespace {

// The "--name" words of a help text.
std::set<std::string> options_of(const char* help) {
    // Collects into a set, so an option named several times in the help is offered once, and the
    // words come out sorted.
    std::set<std::string> out;
    const std::string h = help;
    // The search resumes two characters on, behind the dashes just seen; the continue below takes
    // the same step.
    for (std::size_t at = h.find("--"); at != std::string::npos; at = h.find("--", at + 2)) {
        // Dashes inside a word or a line of dashes do not start an option. In "[--json]" the match
        // at 1 follows '[', end stops at 7 on ']', and the 6 characters "--json" are kept.
        if (at > 0 && h[at - 1] != ' ' && h[at - 1] != '[' && h[at - 1] != '(' && h[at - 1] != '\n') continue;
        std::size_t end = at + 2;
        while (end < h.size() && (std::isalnum(static_cast<unsigned char>(h[end])) || h[end] == '-')) ++end;
        // "--NAME" and the like stand for options, they are none.
        if (end > at + 2 && std::islower(static_cast<unsigned char>(h[at + 2]))) out.insert(h.substr(at, end - at));
    }
    return out;
}

}  // namespace

int cmd_completion(const Global_Options&, const std::vector<std::string>& args) {
    const Command& self = *find_command("completion");
    if (wants_help(self, args)) return EXIT_OK;
    if (args.size() != 1 || args[0] != "bash") return usage_error(self, "give the shell: bash");
    std::string names;
    for (const Command& c : commands()) names += std::string(names.empty() ? "" : " ") + c.name;
    std::FILE* o = out();
    std::fprintf(o,
                 "# bash completion for kavex (made by: kavex completion bash)\n"
                 "_kavex() {\n"
                 "    local cur=${COMP_WORDS[COMP_CWORD]} cmd= i\n"
                 "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
                 "        case ${COMP_WORDS[i]} in -*) ;; *) cmd=${COMP_WORDS[i]}; break ;; esac\n"
                 "    done\n"
                 "    local global=\"--help --version -V --sim --sim-bus --json --log-dir --verbose\"\n"
                 "    case $cmd in\n"
                 "    '') COMPREPLY=($(compgen -W \"%s $global\" -- \"$cur\")) ;;\n",
                 names.c_str());
    // The keys of every family's settings table: get takes them all, set
    // those that act at once.
    std::set<std::string> keys, at_once;
    for (const DOZ::Family_Identity& f : DOZ::FAMILY_IDENTITIES) {
        const DOZ::Settings_Table table = DOZ::settings_table(f.family);
        for (const DOZ::Setting& s : table.settings()) {
            keys.insert(s.key);
            if (s.at_once) at_once.insert(s.key);
        }
    }
    for (const Command& c : commands()) {
        std::string opts;
        for (const auto& w : options_of(c.help)) opts += (opts.empty() ? "" : " ") + w;
        if (std::string(c.name) == "set" || std::string(c.name) == "get")
            for (const auto& k : std::string(c.name) == "set" ? at_once : keys) opts += " " + k;
        std::fprintf(o, "    %s) COMPREPLY=($(compgen -W \"%s --help $global\" -- \"$cur\")) ;;\n", c.name,
                     opts.c_str());
    }
    std::fprintf(o,
                 "    esac\n"
                 "    [[ $cur == -* ]] || COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
                 "}\n"
                 "complete -F _kavex kavex\n");
    return EXIT_OK;
}

}  // namespace kavex_tool
