/*
 * Builds the one table that ties a subcommand's name to its summary, its usage text and the
 * function that runs it. The table is made on the first call of commands(), and later calls hand
 * out the same object, so there is no registration step. Most usage texts stand in their rows as
 * literals; those of download and plot are first joined from a part of their own and option texts
 * that other code shares. That join has to come before the table, because the rows take pointers
 * into the joined strings. No command runs here: a row only holds the function for the caller to
 * call.
 */
#include "commands.h"

#include "family_session.h"
#include "dsm_session.h"
#include "waveform_options.h"

namespace kavex_tool {

namespace {

// Shared by the download and the plot help, so an edit here shows in both. Its last line is a
// heading, so style_params_help() has to be appended directly after it; text put in between would
// read as part of the parameter list. Neighbouring literals are joined without a separator, so
// each line carries its own \n. Nothing here enforces the numbers quoted (codes 0..511, parameters
// 0..7, sample codes 0..4095): a limit changed in the parsing code has to be carried over by hand.
// Being set from a literal, the pointer is ready before any run-time initialisation starts.
const char* const WAVEFORM_OPTIONS_TEXT =
    "Waveform options:\n"
    "  --style NAME|CODE  sine (default; 4 periods unless --freq HZ), ramp, constant,\n"
    "                     pulse, sinc, chirp_pch, pns ... or a code 0..511\n"
    "  --length N         data length in samples (default 1024)\n"
    "  --delay N          samples before the data window (default 0)\n"
    "  --NAME V           a parameter of the style by name (below); integers are\n"
    "                     decimal, or hexadecimal with 0x; frequencies take SI\n"
    "                     prefixes and units (2.5M, 1MHz, 10k); values out of\n"
    "                     range are refused with the range\n"
    "  --u I=V, --d I=V   integer / real parameter I (0..7) of the style\n"
    "  --tone F[,DB[,PH]] a tone of n_tone (repeat per tone): Hz, gain dB, phase\n"
    "  --file F           a waveform file instead of the options above\n"
    "  --samples F        your own samples instead of a style (with --delay only):\n"
    "                     text/CSV, one sample per line (codes 0..4095, or reals\n"
    "                     -1..1 written with a point), then optional marker columns\n"
    "                     (0/1 for markers 1..3); or .npy int16/float64/float32\n"
    "Parameters by style (frequencies relative to the generator clock, 2 GHz\n"
    "unless the module's clock is set otherwise):\n";

}  // namespace

// The three statics are initialised in the order written, once, on the first call; the language
// makes a second thread that arrives meanwhile wait until they are ready. The order matters: the
// two help strings must be complete before the table calls c_str() on them. At exit they are
// destroyed in reverse, the table first, so its rows do not outlive the text they were given.
// Building them on first use also avoids depending on the initialisation order of other source
// files, from which parts of the text come.
const std::vector<Command>& commands() {
    // Joined at run time because chirp_options_help() and style_params_help() are calls, which
    // literal joining cannot include. The leading std::string(...) is what makes the + signs work,
    // as two char pointers cannot be added. The option texts follow in the order of the usage
    // lines: chirp, then waveform with its style parameters, then the WM, DSM2 and SYN options.
    // The single "\n" pieces put a blank line between the blocks when the text before them already
    // ends its line. It has to be static: with a plain local, the pointer handed to the table
    // would dangle once the function returned.
    static const std::string download_help = std::string(
        "Usage: kavex [--sim] [--json] download SN [WAVEFORM OPTIONS] [--arm] [--trigger]\n"
        "       kavex [--sim] [--json] download SN [CHIRP OPTIONS]   (DSM and DST modules)\n"
        "       kavex [--sim] [--json] download SN [WM, DSM2 or SYN OPTIONS]\n"
        "\n"
        "Opens AWG module SN, puts the waveform into its current record and downloads\n"
        "it (\"!download\"), with a progress bar on standard error: phases, bytes,\n"
        "rate and time left (one line per phase when standard error is no terminal;\n"
        "kavex --quiet hides it). --arm arms the module afterwards,\n"
        "--trigger triggers it once. Example:\n"
        "  kavex --sim download 1 --style sine --freq 1e6 --length 0x4000 --arm --trigger\n"
        "Exit status 1 when the module is missing or the download failed (too few\n"
        "free uPages, a RAM that did not finish, the module left the bus).\n"
        "A DSM or DST module (product id 0x101, category 3 or 5; booted first when it\n"
        "runs its boot firmware) takes a chirp instead, e.g.\n"
        "  kavex --sim download 2 --chirp1 0x1000000 --chirp2 0x40000000 --chirp3 0x100000 --code triangle\n"
        "\n") + chirp_options_help() + "\n" + WAVEFORM_OPTIONS_TEXT + style_params_help() + "\n" + FAMILY_OPTIONS_TEXT;
    // Takes the same waveform block as download, again with the style parameters directly behind
    // its closing heading. The chirp options are not repeated; the text sends the reader to
    // download for them, and the WM, DSM2 and SYN options are left out because this usage text
    // offers plot only the waveform and chirp kinds. It is static const for the same reason as
    // download_help: its c_str() pointer goes into a row and stays good only while the string
    // lives unchanged.
    static const std::string plot_help = std::string(
        "Usage: kavex plot [SN] OUTPUT.png|OUTPUT.svg [WAVEFORM OPTIONS] [--model ID]\n"
        "                  [--size WxH] [--csv FILE]\n"
        "\n"
        "Draws the 12-bit DAC codes of a waveform over its sample addresses (delay\n"
        "included), with the three marker lanes and the uPage boundaries.\n"
        "Without SN: the codes the generator gives, with the uPages a download would\n"
        "have; --model: the module id whose layout counts the words (default 0x1000).\n"
        "With SN on the simulated bus: the waveform is downloaded into AWG module SN\n"
        "and read back from its memory; exit status 1 when a code differs from the\n"
        "generator's. With --sim-state and no waveform options: what the module\n"
        "memory holds as an earlier command left it (nothing is downloaded).\n"
        "With SN on real modules (whose memory cannot be read): the\n"
        "generator's codes for that module's model; nothing is sent to it.\n"
        "--csv also writes address, code and the marker bits as text; --size: the\n"
        "picture in pixels (default 1000x500).\n"
        "A DSM or DST module takes the chirp options of download instead; its plot\n"
        "shows the top 12 bits of the frequency word over the address, read back from\n"
        "both memory halves on the simulated bus, with the marker, INT1 and DDS-reset\n"
        "lanes (in the marker 1 to 3 places of the CSV).\n"
        "\n") + WAVEFORM_OPTIONS_TEXT + style_params_help();
    // A row gives, in this order, the name typed on the command line, the one-line summary, the
    // full usage text and the handler. A new command needs a row here and a declaration of its
    // handler in commands.h; the compiler notices a missing handler but not a missing row. The
    // usage texts promise exit statuses, ranges and file names that the handlers have to keep, for
    // example 1..1000 triggers 10 ms apart, so both sides change together. In the shell example
    // the backslashes are doubled so that the user sees \n and can paste the printf line as it
    // stands.
    static const std::vector<Command> table = {
        {"list", "the modules on the bus: product id, serial number, identity",
         "Usage: kavex [--sim] [--json] list\n"
         "\n"
         "Walks the bus once per product id (0x100 AWG; 0x101 DSM, DSM2, SYN; 0x002 WM)\n"
         "and prints each module's product id, serial number, name, alias, category\n"
         "and aux code, the firmware it runs (alias and version; \"-\" when the module\n"
         "cannot be opened now), and the number of unprogrammed controllers (04B4:8613).\n",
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
         "Exit status 1 when no such module is on the bus.\n",
         cmd_info},
        {"sim", "show or write the simulated bus file",
         "Usage: kavex [--sim-bus FILE] [--json] sim [--write FILE]\n"
         "\n"
         "Prints the simulated bus as a bus file: the built-in bus, or the one\n"
         "--sim-bus / KAVEX_SIM_BUS names, checked line by line. With --write the text\n"
         "goes to FILE instead (replacing it), ready to edit and pass to --sim-bus.\n",
         cmd_sim},
        {"doctor", "check this computer's set-up: backend, bus access, folders",
         "Usage: kavex [--sim] [--json] doctor\n"
         "\n"
         "Checks, one line each: the USB backend, the devices of the module class\n"
         "and whether this user may open them, the modules that answer, the other\n"
         "bus (this computer's through libusb on the simulated bus; what the\n"
         "simulated bus holds otherwise), the udev rules, and that the log folder is\n"
         "writable. Each problem comes with what to do about it.\n"
         "Exit status 1 when a check fails.\n",
         cmd_doctor},
        {"download", "download a waveform (AWG, WM), a chirp (DSM) or settings (DSM2, SYN) into a module",
         download_help.c_str(),
         cmd_download},
        {"run", "start a module's output (AWG, DSM: its stored waveform again)",
         "Usage: kavex [--sim] [--json] run SN [--arm]\n"
         "\n"
         "AWG: applies the calibration of the current clock and restarts the waveform\n"
         "the module holds (\"!restart\"; waveform codes 253 to 255 run free).\n"
         "DSM, DST: \"!restart\" through the DSM API. DSM2: free run, or armed with\n"
         "--arm. SYN: out of reset. WM: its download starts it (kavex download SN).\n",
         cmd_run},
        {"stop", "stop a module's output",
         "Usage: kavex [--sim] [--json] stop SN\n"
         "\n"
         "AWG: switches ATE and CK2S off, selects RSEL 1, then stops the module\n"
         "(\"!stop\"). DSM, DST: the DSM API's stop. DSM2: abort. SYN: held in reset.\n"
         "WM: its master reset.\n",
         cmd_stop},
        {"trigger", "trigger a module (AWG, DSM, DST)",
         "Usage: kavex [--sim] [--json] trigger SN [--count N]\n"
         "\n"
         "Triggers the module once, or N times (1..1000) 10 ms apart. A module that is\n"
         "not armed is not triggered: the command says so and exits 1.\n",
         cmd_trigger},
        {"status", "the decoded status of a module",
         "Usage: kavex [--sim] [--json] status SN\n"
         "\n"
         "Asks the module for its status word and names the bits that are set:\n"
         "ARMED, BURST_MODE, AUTO_SGN, AUTO_TRIG, SLAVE, WITH_GUARD_PAGE, INF_LOOP,\n"
         "CLOCK_FREQ_CHANGE.\n",
         cmd_status},
        {"shell", "an interactive prompt on one module",
         "Usage: kavex [--sim] shell SN\n"
         "(the shell prints text; it has no --json form)\n"
         "\n"
         "Reads lines: the module's command language (\"!arm\", \"@div 2\", \"r2 3F\" ...)\n"
         "and, starting with ':', the tool's own: ':NAME' shows an API property,\n"
         "':NAME VALUE' sets it, ':props' lists them; ':wave OPTIONS' (the waveform\n"
         "options of download), ':download', ':arm', ':run', ':stop', ':trigger',\n"
         "':plot FILE' (what the module memory holds), ':help', ':quit'.\n"
         "After a line it prints the module's message texts as \"Talk:\" and\n"
         "\"Talk2:\" when they hold text; errors go to stderr; '#' starts a comment\n"
         "line. On a terminal: line editing, Tab completion and history\n"
         "(~/.kavex_history); otherwise plain lines from standard input, e.g.\n"
         "  printf '!arm\\n:status\\n' | kavex --sim shell 1\n"
         "On a DSM or DST module the lines go to the DSM command language (\"R1\",\n"
         "\"xdlen 100\", \"!iqsela 1\" ...) and the ':' lines are ':download [CHIRP\n"
         "OPTIONS]', ':chirp', ':status', ':plot FILE', ':arm', ':run', ':stop', ':help',\n"
         "':quit'. On a DSM2, SYN or WM module the lines go to its family's command\n"
         "entry, and ':status', ':help' and ':quit' are the tool's.\n"
         "Exit status 1 when a line failed.\n",
         cmd_shell},
        {"demo", "the whole path on the simulated bus, in a few seconds",
         "Usage: kavex [--json] demo [--out DIR]\n"
         "\n"
         "On the simulated bus (--sim-bus / KAVEX_SIM_BUS as usual): lists the\n"
         "modules, opens the first AWG, downloads a 4-period sine of 0x4000 samples\n"
         "with the progress bar, arms and triggers it, reads the module memory back\n"
         "into DIR/demo.png and DIR/demo.svg (default: the current folder) and prints\n"
         "a summary (with --json: only the summary, as one JSON object).\n"
         "Exit status 1 when the memory does not hold the generator's codes.\n",
         cmd_demo},
        {"completion", "print the bash completion script of kavex",
         "Usage: kavex completion bash\n"
         "\n"
         "Prints a bash completion script made from the tool's command table:\n"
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
         "come back, ends the boot at once with status 1 after the library's line.\n",
         cmd_boot},
        {"plot", "draw the codes of a waveform (PNG or SVG), from a module's memory",
         plot_help.c_str(),
         cmd_plot},
        {"serve", "serve the modules over SCPI sockets (VISA TCPIP SOCKET)", SERVE_HELP, cmd_serve},
    };
    // Hands out a reference, so no row is copied. The vector is const and does not grow after it
    // is built, so callers may keep pointers or iterators to its rows until the program ends.
    return table;
}

}  // namespace kavex_tool
