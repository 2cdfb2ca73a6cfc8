// kavex: the command-line tool for Kavex modules and the simulated bus.
#include <cstdio>

#include <kavex/fatal.h>

#include "cli.h"

int main(int argc, char** argv) {
    int status;
    try {
        status = kavex_tool::run_tool(argc, argv);
    } catch (const DOZ::Fatal_Error& e) {
        // The library has printed its message; the process ends with its status.
        status = e.status;
    }
    std::fflush(kavex_tool::out());
    return status;
}
