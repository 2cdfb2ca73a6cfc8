#include "commands.h"

namespace kavex_tool {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"list", "the modules on the bus: product id, serial number, identity",
         "Usage: kavex [--sim] [--json] list\n"
         "\n"
         "Walks the bus once per product id (0x100 AWG; 0x101 DSM, DSM2, SYN; 0x002 WM)\n"
         "and prints each module's product id, serial number, name, alias, category\n"
         "and aux code, and the number of unprogrammed controllers (04B4:8613).\n",
         cmd_list},
        {"info", "the identity and firmware of one module",
         "Usage: kavex [--sim] [--json] info SN [--pid PID]\n"
         "\n"
         "Opens the module with serial number SN (0..255) and prints its identity\n"
         "record, its manufacture record and the identity of the firmware it runs.\n"
         "Without --pid the product ids 0x100, 0x101 and 0x002 are searched in turn.\n"
         "Exit status 1 when no such module is on the bus.\n",
         cmd_info},
        {"sim", "show or write the simulated bus file",
         "Usage: kavex [--sim-bus FILE] sim [--write FILE]\n"
         "\n"
         "Prints the simulated bus as a bus file: the built-in bus, or the one\n"
         "--sim-bus / KAVEX_SIM_BUS names, checked line by line. With --write the text\n"
         "goes to FILE instead (replacing it), ready to edit and pass to --sim-bus.\n",
         cmd_sim},
        {"doctor", "check this computer's set-up: backend, bus access, folders",
         "Usage: kavex [--sim] [--json] doctor\n"
         "\n"
         "Checks, one line each: the USB backend, the devices of the module class\n"
         "and whether this user may open them, the udev rules, and that the log\n"
         "folder is writable. Each problem comes with what to do about it.\n"
         "Exit status 1 when a check fails.\n",
         cmd_doctor},
        {"plot", "draw the codes of a waveform (PNG or SVG)",
         "Usage: kavex plot OUTPUT.png|OUTPUT.svg [WAVEFORM OPTIONS] [--model ID]\n"
         "                  [--size WxH] [--csv FILE]\n"
         "\n"
         "Draws the 12-bit DAC codes the generator gives a waveform over its sample\n"
         "addresses (delay included), with the three marker lanes and the uPage\n"
         "boundaries a download would have. --csv also writes address, code and the\n"
         "marker bits as text. --model: the module id whose layout counts the words\n"
         "(default 0x1000); --size: the picture in pixels (default 1000x500).\n"
         "\n"
         "Waveform options:\n"
         "  --style NAME|CODE  sine (default; 4 periods unless --d 0=HZ), ramp, constant,\n"
         "                     pulse, sinc, chirp_pch, pns ... or a code 0..511\n"
         "  --length N         data length in samples (default 1024)\n"
         "  --delay N          samples before the data window (default 0)\n"
         "  --u I=V, --d I=V   integer / real parameter I (0..7) of the style\n"
         "  --file F           a waveform file instead of the options above\n",
         cmd_plot},
    };
    return table;
}

}  // namespace kavex_tool
