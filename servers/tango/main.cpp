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

int main(int argc, char* argv[]) {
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
