// kavex: the command-line tool for Kavex modules and the simulated bus.
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include <kavex/fatal.h>

#include "cli.h"

int main(int argc, char** argv) {
    int status;
    try {
        status = kavex_tool::run_tool(argc, argv);
    } catch (const DOZ::Fatal_Error& e) {
        // The library has printed its message; the process ends with its status.
        status = e.status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kavex: out of memory\n");
        status = 1;
    } catch (const std::length_error& e) {
        // A size past what a container can hold: an allocation that cannot be made.
        std::fprintf(stderr, "kavex: out of memory (%s)\n", e.what());
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavex: internal error: %s\n", e.what());
        status = 1;
    }
    std::fflush(kavex_tool::out());
    return status;
}
