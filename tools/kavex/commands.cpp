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
    };
    return table;
}

}  // namespace kavex_tool
