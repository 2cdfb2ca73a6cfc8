// kavex-tango: a Tango device server for the modules. Tango's own options
// apply (instance name, -nodb -dlist, -file=, -ORBendPoint, -v); one more of
// ours, --kavex-bus=VALUE, gives the Bus property's value when the server
// runs without a database. The library's traces go to Tango's logging
// (server_log.h), never to standard output.
#include <tango.h>

#include <cstring>
#include <iostream>
#include <vector>

#include "kavex_class.h"
#include "kavex_device.h"
#include "server_bus.h"
#include "server_log.h"

// A class per family of the library's identity table.
void Tango::DServer::class_factory() {
    for (const DOZ::Family_Identity& f : DOZ::FAMILY_IDENTITIES)
        add_class(new kavex_tango::Kavex_Class(kavex_tango::family_table(f.family)));
}

namespace {

// Tango's own usage line goes to stderr with status 255; a user asking for
// help gets ours on stdout, and status 0.
void print_help() {
    std::cout << "Usage: kavex-tango INSTANCE [-v[LEVEL]] [-file=FILE | -nodb [-dlist DEVICES]]\n"
                 "                   [-ORBendPoint giop:tcp:HOST:PORT] [--kavex-bus=VALUE]\n"
                 "\n"
                 "A Tango device server for Kavex signal-generation modules, each device one\n"
                 "module, one device class per module family:\n"
                 "  ";
    const char* sep = "";
    for (const DOZ::Family_Identity& f : DOZ::FAMILY_IDENTITIES) {
        std::cout << sep << "Kavex" << f.name;
        sep = ", ";
    }
    std::cout << "\n"
                 "\n"
                 "  INSTANCE           the server's instance name\n"
                 "  -v[LEVEL]          Tango's trace level (1..5)\n"
                 "  -file=FILE         devices and properties from FILE instead of a database\n"
                 "  -nodb -dlist DEVS  no database: the devices named (CLASS::domain/family/member)\n"
                 "  -ORBendPoint E     where the server listens (giop:tcp:HOST:PORT)\n"
                 "  --kavex-bus=VALUE  the Bus property when there is no database: usb (the\n"
                 "                     modules on this computer), sim or a simulated bus file\n"
                 "  --help             this help\n"
                 "\n"
                 "Without -file or -nodb the server takes its devices from the Tango database\n"
                 "that TANGO_HOST names. Example:\n"
                 "  kavex-tango test -nodb -dlist KavexAWG::test/awg/1 --kavex-bus=sim \\\n"
                 "      -ORBendPoint giop:tcp:127.0.0.1:12345\n"
                 "See kavex-tango(1).\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print_help();
            return 0;
        }
    }
    static const char BUS[] = "--kavex-bus=";
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], BUS, sizeof BUS - 1) == 0)
            kavex_tango::set_default_bus(argv[i] + sizeof BUS - 1);
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    try {
        Tango::Util* tg = Tango::Util::init(n, args.data());
        kavex_tango::route_traces();
        tg->server_init(false);
        std::cout << "Ready to accept request" << std::endl;
        tg->server_run();
        kavex_tango::stop_server_traces();
    } catch (const std::bad_alloc&) {
        std::cerr << "kavex-tango: out of memory" << std::endl;
        return 1;
    } catch (const CORBA::Exception& e) {
        Tango::Except::print_exception(e);
        return 1;
    }
    Tango::Util::instance()->server_cleanup();
    // Downloads of devices deleted meanwhile end, and release their modules.
    kavex_tango::join_retired_workers();
    std::cout << "kavex-tango: stopped" << std::endl;
    return 0;
}
