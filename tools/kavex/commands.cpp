#include "commands.h"

#include <kavex/module.h>

#include "options.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

const char* const FILE_OPTIONS_TEXT =
    "  --file F                 a waveform file into the record (alone: the file is the\n"
    "                           whole waveform). Keys the file does not give take their\n"
    "                           defaults (one line says how many); a key it gives that\n"
    "                           cannot be read (not a number, hidden by a '{' never\n"
    "                           closed, a NUL byte, a last line cut short) refuses the\n"
    "                           file with its line, exit 1\n"
    "  --show-defaults          with --file: list each key not given with its default\n"
    "  --accept-defaults        with --file: take a file whose keys cannot all be read\n"
    "                           (such a key keeps the value the record had)\n"
    "  --samples F              your own samples as the record (with --delay only):\n"
    "                           text/CSV, one sample per line (codes 0..4095, or reals\n"
    "                           -1..1 written with a point), then optional marker columns\n"
    "                           (0/1 for markers 1..3); or .npy int16/float64/float32\n"
    "  --no-wrap                refuse a waveform of which a sample wraps (exit 1):\n"
    "                           a value past full scale plays as its low 12 bits, so it\n"
    "                           jumps to the other end of the codes; without it the\n"
    "                           count and the first such sample are said\n"
    "Integers are decimal, or hexadecimal with 0x, and take no SI prefix (write\n"
    "10000, not 10k); values with a unit take SI prefixes as SI writes them (2.5M,\n"
    "1MHz, 10k: k is kilo, m milli, M mega; K is none).\n";

// "product id 0x0101, categories 3, 5"
std::string identity_text(const DOZ::Family_Identity& f) {
    std::string t = sformat("product id 0x%04X", f.product_id);
    std::string cats;
    for (uint32_t c = 0; c < 64; ++c)
        if ((f.categories >> c) & 1u) cats += (cats.empty() ? "" : ", ") + std::to_string(c);
    if (!cats.empty()) t += (cats.find(',') == std::string::npos ? ", category " : ", categories ") + cats;
    return t;
}

// Each family's options, from its settings table.
std::string family_options_help() {
    std::string s;
    for (const DOZ::Family_Identity& f : DOZ::FAMILY_IDENTITIES)
        s += sformat("%s modules (%s):\n", f.name, identity_text(f).c_str()) +
             options_help(DOZ::settings_table(f.family));
    return s;
}

// Each family's settings by key (those a set writes at once, or all).
std::string family_keys_help(bool at_once_only) {
    std::string s;
    for (const DOZ::Family_Identity& f : DOZ::FAMILY_IDENTITIES) {
        const std::string keys = keys_help(DOZ::settings_table(f.family), at_once_only);
        if (!keys.empty()) s += sformat("%s modules (%s):\n", f.name, identity_text(f).c_str()) + keys;
    }
    return s;
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::string download_help = std::string(
        "Usage: kavex [--sim] [--json] download SN [OPTIONS] [--arm] [--trigger]\n"
        "\n"
        "Opens module SN as its family opens it (with its start-up settings), puts the\n"
        "options into it and downloads: an AWG or DSM module's waveform record streams\n"
        "into its memory, a WM module's table is written and runs, a DSM2 or SYN\n"
        "module's settings act as they are set (it needs some). The options are the\n"
        "module's settings table (below): every value is checked against it, and\n"
        "against the rules between settings, before anything is sent, and a value that\n"
        "does not fit is refused with its range (exit 2). The progress bar is on\n"
        "standard error: phases, bytes, rate and time left (one line per phase when\n"
        "standard error is no terminal; kavex --quiet hides it). --arm arms the module\n"
        "afterwards, --trigger triggers it once. Samples that wrap (see --no-wrap) are\n"
        "counted on standard error and in the JSON (\"wrapped\", \"first_wrapped\").\n"
        "Examples:\n"
        "  kavex --sim download 1 --style sine --freq 1MHz --length 0x4000 --arm --trigger\n"
        "  kavex --sim download 1 --style chirp_pct --fstart 0.01 --fstop 0.2 --t1 0 --t2 4096 --length 4096\n"
        "  kavex --sim download 1 --file ramp.wfa --show-defaults\n"
        "  kavex --sim download 2 --chirp1 0x1000000 --chirp2 0x40000000 --chirp3 0x100000 --code triangle\n"
        "  kavex --sim download 3 --chirp1 1000 --chirp2 2000 --triangle\n"
        "  kavex --sim download 4 --freq-code-a 0x1A2B3C4D --phase-code-b 0x234\n"
        "  kavex --sim download 5 --style ramp --freq-a 3 --freq-b 2\n"
        "Exit status 1 when the module is missing, the download failed (too few\n"
        "free uPages, a RAM that did not finish, the module left the bus), a waveform\n"
        "file was refused or --no-wrap refused the waveform.\n"
        "\n") + FILE_OPTIONS_TEXT +
        "\n"
        "The settings of each family (the range with its unit, and the default that\n"
        "plays: what an unset setting holds after the opening):\n" + family_options_help();
    static const std::string plot_help = std::string(
        "Usage: kavex plot [SN] OUTPUT.png|OUTPUT.svg [OPTIONS] [--model ID]\n"
        "                  [--size WxH] [--csv FILE]\n"
        "\n"
        "Draws the 12-bit codes of a module's memory over its sample addresses (delay\n"
        "included), with the three lanes of its flag bits (an AWG's markers; a DSM's\n"
        "marker, INT1 and DDS reset, its frequency word shown by its top 12 bits) and\n"
        "the uPage boundaries. The options are those of kavex download (a WM module's\n"
        "--style, --freq-a and --freq-b too). Samples whose value wraps are marked red\n"
        "and counted in the result line (JSON: \"wrapped\", \"first_wrapped\").\n"
        "Without SN: the codes the generator gives, with the uPages a download would\n"
        "have; --model: the module id of the model (default 0x1000, the AWG620).\n"
        "With SN on the simulated bus: the options are downloaded into module SN and its\n"
        "memory is read back; exit status 1 when a code differs from the generator's.\n"
        "With SN and no options: a WM module's table as the module holds it (no table\n"
        "is written); with --sim-state, an AWG's memory as an earlier command left it\n"
        "(nothing is sent; a DSM's cannot be drawn so: exit 1).\n"
        "With SN on real modules (whose memory cannot be read): the generator's codes\n"
        "for that module's model; nothing is sent to it.\n"
        "--csv also writes address, code and the lane bits as text; --size: the\n"
        "picture in pixels, 200..8000 x 150..8000 (default 1000x500). DSM2 and SYN\n"
        "modules have no memory to draw. Examples:\n"
        "  kavex plot sinc.png --style sinc --amp 0.5 --x-scaling-factor 0.05 --length 4096\n"
        "  kavex --sim plot 1 sine.svg --style sine --length 0x4000 --csv sine.csv\n"
        "  kavex --sim --sim-state bus.state plot 5 table.png\n"
        "\n") + FILE_OPTIONS_TEXT;
    static const std::string set_help = std::string(
        "Usage: kavex [--sim] [--json] set SN KEY VALUE [KEY VALUE ...]\n"
        "\n"
        "Opens module SN without its start-up settings (only what is set is written),\n"
        "checks every value against its family's settings table and the rules between\n"
        "settings (a value that does not fit is refused with its range, exit 2, and\n"
        "nothing is sent), writes them and prints each as the module then holds it.\n"
        "What a download writes (the waveform record, a WM table) goes to kavex\n"
        "download instead. Values as kavex download takes them. Example:\n"
        "  kavex --sim set 3 chirp1 0x2000000 marker_width 9\n"
        "The keys set takes, by family (kind; reported: the module reports it,\n"
        "remembered: the library keeps what it writes; range, default):\n") + family_keys_help(true);
    static const std::string get_help = std::string(
        "Usage: kavex [--sim] [--json] get SN [KEY ...]\n"
        "\n"
        "Opens module SN without its start-up settings and prints its settings, or the\n"
        "KEYs given: one the module reports as it reports it; one the library only\n"
        "remembers as \"-\" (not written since it was opened). --json prints\n"
        "{\"sn\": N, \"model\": ..., \"family\": ..., \"settings\": {\"KEY\": value or null}}.\n"
        "Example:\n"
        "  kavex --sim get 3 chirp1 datalength\n"
        "The keys, by family (kind; reported or remembered; at once: set acts now, at\n"
        "download: the next download writes it; range, default):\n") + family_keys_help(false);
    static const std::vector<Command> table = {
        {"list", "the modules on the bus: product id, serial number, identity",
         "Usage: kavex [--sim] [--json] list\n"
         "\n"
         "Walks the bus once per product id (0x100 AWG; 0x101 DSM, DSM2, SYN; 0x002 WM)\n"
         "and prints each module's product id, serial number, name, alias, category\n"
         "and aux code, the firmware it runs (alias and version; \"-\" when the module\n"
         "cannot be opened now), and the number of unprogrammed controllers (04B4:8613).\n"
         "A module on its boot firmware is marked so, with 'kavex boot SN' where its\n"
         "image is known. Examples:\n"
         "  kavex --sim list\n"
         "  kavex --json list\n",
         cmd_list},
        {"info", "the identity and firmware of one module",
         "Usage: kavex [--sim] [--json] info SN [--pid PID]\n"
         "\n"
         "Opens the module with serial number SN (0..255) and prints its identity\n"
         "record, its manufacture record and the identity of the firmware it runs;\n"
         "for an AWG also the model its subcategory and aux code select (module id,\n"
         "name, ASIC, VREF_write, uPages, RAMs, FPGA and EEPROM signatures; \"-\"\n"
         "where the model keeps the module's setting).\n"
         "Without --pid the product ids 0x100, 0x101 and 0x002 are searched in turn.\n"
         "Nothing is written to the module. Exit status 1 when no such module is on the\n"
         "bus. Example:\n"
         "  kavex --sim info 2\n",
         cmd_info},
        {"sim", "show or write the simulated bus file",
         "Usage: kavex [--sim-bus FILE] [--json] sim [--write FILE]\n"
         "\n"
         "Prints the simulated bus as a bus file: the built-in bus, or the one\n"
         "--sim-bus / KAVEX_SIM_BUS names, checked line by line. With --write the text\n"
         "goes to FILE instead (replacing it), ready to edit and pass to --sim-bus.\n"
         "Example:\n"
         "  kavex sim --write bus.txt && kavex --sim-bus bus.txt list\n",
         cmd_sim},
        {"doctor", "check this computer's set-up: backend, bus access, folders",
         "Usage: kavex [--sim] [--json] doctor\n"
         "\n"
         "Checks, one line each: the USB backend, the devices of the module class\n"
         "and whether this user may open them, the modules that answer, the other\n"
         "bus (this computer's through libusb on the simulated bus; what the\n"
         "simulated bus holds otherwise), the udev rules, and that the log folder is\n"
         "writable. Each problem comes with what to do about it.\n"
         "Exit status 1 when a check fails. Example:\n"
         "  kavex doctor\n",
         cmd_doctor},
        {"download", "download a waveform (AWG, WM), a chirp (DSM) or settings (DSM2, SYN) into a module",
         download_help.c_str(),
         cmd_download},
        {"run", "start a module's output (AWG, DSM: its stored waveform again)",
         "Usage: kavex [--sim] [--json] run SN [--arm]\n"
         "\n"
         "Opens module SN without its start-up settings (what run needs is read, nothing\n"
         "is written but the run) and starts it in its family's terms: an AWG or DSM\n"
         "applies the calibration of the current clock and restarts the waveform the\n"
         "module holds (\"!restart\"; waveform codes 253 to 255 run free); a DSM2 runs\n"
         "free; a SYN leaves reset; a WM runs when its table is downloaded (kavex\n"
         "download SN). --arm arms it instead (AWG, DSM: \"!arm\"; DSM2: armed).\n"
         "It prints what was sent and what the module's status word then says, and,\n"
         "where the family knows, why the word does not show it (a DSM2 or SYN keeps\n"
         "its run state in its FPGA):\n"
         "  SN 1 AWG620: run sent; the module reports ARMED (status 0x0001)\n"
         "Examples:\n"
         "  kavex --sim --sim-state bus.state download 1 --style ramp\n"
         "  kavex --sim --sim-state bus.state run 1\n"
         "  kavex --sim run 3 --arm\n",
         cmd_run},
        {"stop", "stop a module's output",
         "Usage: kavex [--sim] [--json] stop SN\n"
         "\n"
         "Opens module SN without its start-up settings and stops it in its family's\n"
         "terms: an AWG or DSM switches ATE and CK2S off, selects RSEL 1, then stops\n"
         "(\"!stop\"); a DSM2 aborts; a SYN is held in reset; a WM gets its master reset.\n"
         "It prints what was sent and what the module then reports, as kavex run does.\n"
         "Example:\n"
         "  kavex --sim stop 2\n",
         cmd_stop},
        {"trigger", "trigger a module (AWG, DSM, DST)",
         "Usage: kavex [--sim] [--json] trigger SN [--count N]\n"
         "\n"
         "Opens module SN without its start-up settings and triggers it once, or N\n"
         "times (1..1000) 10 ms apart. A module that is not armed is not triggered: the\n"
         "command says so and exits 1; DSM2, SYN and WM modules take no trigger.\n"
         "Example:\n"
         "  kavex --sim --sim-state bus.state download 1 --arm\n"
         "  kavex --sim --sim-state bus.state trigger 1 --count 3\n",
         cmd_trigger},
        {"status", "the decoded status of a module",
         "Usage: kavex [--sim] [--json] status SN\n"
         "\n"
         "Opens module SN only to identify it and asks for its status word (nothing is\n"
         "written to the module), then names the bits that are set: ARMED, BURST_MODE,\n"
         "AUTO_SGN, AUTO_TRIG, SLAVE, WITH_GUARD_PAGE, INF_LOOP, CLOCK_FREQ_CHANGE\n"
         "(1, 2, 4 ... 128), or that none is. The word is the module status request's\n"
         "(request 20). Examples:\n"
         "  kavex --sim status 2\n"
         "  kavex --sim --json status 2\n",
         cmd_status},
        {"set", "write settings of a module (checked against its settings table)", set_help.c_str(), cmd_set},
        {"get", "read the settings of a module", get_help.c_str(), cmd_get},
        {"shell", "an interactive prompt on one module",
         "Usage: kavex [--sim] shell SN\n"
         "(the shell prints text; it has no --json form)\n"
         "\n"
         "Reads lines: the module's command language (\"!arm\", \"@div 2\", \"r2 3F\" ...)\n"
         "and, starting with ':', the tool's own: ':KEY' shows a setting of the module's\n"
         "table (kavex set --help lists them) or a fact (module_name, status ...),\n"
         "':KEY VALUE' sets it, ':props' lists them; ':wave OPTIONS' (the options of\n"
         "download), ':download [OPTIONS]', ':arm', ':run', ':stop', ':trigger',\n"
         "':status', ':plot FILE' (what the module memory holds), ':help', ':quit'.\n"
         "After a line it prints the module's message texts as \"Talk:\" and\n"
         "\"Talk2:\" when they hold text; errors go to stderr; '#' starts a comment\n"
         "line. On a terminal: line editing, Tab completion and history\n"
         "(~/.kavex_history); otherwise plain lines from standard input. Example:\n"
         "  printf '!arm\\n:status\\n' | kavex --sim shell 1\n"
         "The lines go to the module's family's command entry (a DSM's \"R1\",\n"
         "\"xdlen 100\", \"!iqsela 1\" ...); the ':' lines are the same for every family\n"
         "and do what the commands do (:trigger refuses a module that is not armed, as\n"
         "kavex trigger does). A line fails when the module reports a failure, no table\n"
         "of the command language takes it, or a ':' line is unknown or refused.\n"
         "Exit status 1 when a line failed; from standard input that is not a\n"
         "terminal the shell stops at the first failed line.\n",
         cmd_shell},
        {"demo", "the whole path on the simulated bus, in a few seconds",
         "Usage: kavex [--json] demo [--out DIR]\n"
         "\n"
         "On the simulated bus (--sim-bus / KAVEX_SIM_BUS as usual): lists the\n"
         "modules, opens the first AWG, downloads a 4-period sine of 0x4000 samples\n"
         "with the progress bar, arms and triggers it, reads the module memory back\n"
         "into DIR/demo.png and DIR/demo.svg (default: the current folder) and prints\n"
         "a summary (with --json: only the summary, as one JSON object).\n"
         "Exit status 1 when the memory does not hold the generator's codes. Example:\n"
         "  kavex demo --out /tmp/demo\n",
         cmd_demo},
        {"completion", "print the bash completion script of kavex",
         "Usage: kavex completion bash\n"
         "\n"
         "Prints a bash completion script made from the tool's command table and the\n"
         "modules' settings tables. Example:\n"
         "  source <(kavex completion bash)\n"
         "or install it as /usr/share/bash-completion/completions/kavex.\n",
         cmd_completion},
        {"boot", "load the module firmware into a DSM or DST module on its boot firmware",
         "Usage: kavex [--sim] [--json] boot SN [--firmware-dir DIR]\n"
         "\n"
         "Runs the two-stage boot of DSM or DST module SN when it runs its boot\n"
         "firmware (aux 255) and its EEPROM option allows it: the buffer downloader\n"
         "(\"downloader.hex\") into the controller RAM, the module found again, then its\n"
         "image (\"dsm737.hex\", \"dst590.hex\") through the downloader, the module found\n"
         "again; one progress line per second of waiting on standard error. The images\n"
         "are looked up in DIR, then in KAVEX_FIRMWARE_DIR, then in the current folder.\n"
         "Exit status 1 when the module is missing or stays on its boot firmware (the\n"
         "reason is printed); a missing or refused image, or a module that does not\n"
         "come back, ends the boot at once with status 1 after the library's line.\n"
         "Example:\n"
         "  kavex boot 20 --firmware-dir /usr/share/kavex/firmware\n",
         cmd_boot},
        {"plot", "draw the codes of a waveform (PNG or SVG), from a module's memory",
         plot_help.c_str(),
         cmd_plot},
        {"serve", "serve the modules over SCPI sockets (VISA TCPIP SOCKET)", SERVE_HELP, cmd_serve},
    };
    return table;
}

}  // namespace kavex_tool
