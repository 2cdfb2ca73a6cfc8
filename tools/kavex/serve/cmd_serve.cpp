// kavex serve: every module of the bus on its own SCPI socket.
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include <kavex/output_dir.h>

#include "cli.h"
#include "commands.h"
#include "log_dirs.h"
#include "serve/module_registry.h"
#include "serve/scpi_server.h"
#include "web/web_server.h"

namespace kavex_tool {

const char* const SERVE_HELP =
    "Usage: kavex [--sim] serve [--module SN=PORT]... [--port PORT] [--bind ADDR]\n"
    "                           [--data-dir DIR] [--allow-permanent] [--block-timeout SEC]\n"
    "                           [--http PORT]\n"
    "\n"
    "Serves the modules of the bus over SCPI sockets (VISA resource\n"
    "TCPIP::host::PORT::SOCKET): newline-terminated messages, units separated by\n"
    "';', IEEE 488.2 common commands, waveform data as definite-length blocks.\n"
    "Each module has its own port: --module SN=PORT (repeated) serves those\n"
    "modules only; otherwise every module, in the order of kavex list, from\n"
    "--port up (default 5025). Port 0 lets the system pick a free one. One line\n"
    "per module on standard output, 'SN=<sn> family=<family> port=<port>', then\n"
    "'ready'.\n"
    "  --bind ADDR        the address to listen on (default 127.0.0.1); SCPI\n"
    "                     sockets have no authentication\n"
    "  --data-dir DIR     command-language keywords that read or write files on\n"
    "                     this computer (SYST:COMM \"!user_file ...\" and the like)\n"
    "                     are allowed, and only for files inside DIR\n"
    "  --allow-permanent  allow EEPROM, identity and signature writes\n"
    "  --block-timeout SEC a block not complete SEC seconds after it began closes\n"
    "                     its connection (default 30)\n"
    "  --http PORT        also the web panel on PORT of the --bind address (0: the\n"
    "                     system picks one); prints 'http=<port> url=<address>',\n"
    "                     the address carrying the panel's access token\n"
    "A connection that starts like an HTTP request is closed. SIGINT or SIGTERM\n"
    "ends the server. See the README for the command tree and the error codes.\n"
    "Examples:\n"
    "  kavex --sim serve --http 0\n"
    "  kavex --sim serve --module 1=5025 --module 5=5030 --block-timeout 10\n"
    "  kavex serve --bind 0.0.0.0 --port 6000 --data-dir /srv/kavex/waves\n"
    "The first serves the simulated bus from port 5025 up (the AWG, SN 1, on 5025)\n"
    "with the web panel; a SCPI client on TCPIP::127.0.0.1::5025::SOCKET then\n"
    "drives the AWG, and a browser opens the address after 'url='.\n";

namespace {

// Moves `i` onto the value, and the caller's loop increment then steps past it. At the end of the
// arguments it returns false and leaves `i` and `v` as they were.
bool take_value(const std::vector<std::string>& args, std::size_t& i, std::string& v) {
    if (i + 1 >= args.size()) return false;
    v = args[++i];
    return true;
}

}  // namespace

// Works in stages: parse the options, pick the bus, choose modules and ports, open the modules,
// listen, then run the socket loop on this thread until a signal comes. Each stage returns an exit
// code on failure, and the destructors of the locals undo what was already started. Port numbers
// are printed only after the listener has them.
int cmd_serve(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("serve");
    if (wants_help(self, args)) return EXIT_OK;
    std::vector<std::pair<uint32_t, uint16_t>> wanted;
    uint32_t base_port = 5025;
    bool base_given = false;
    kavex_serve::Server_Options options;
    DOZ::Remote_Policy policy;
    bool bind_given = false;
    std::optional<uint16_t> http_port;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        uint32_t n = 0;
        if (a == "--module") {
            // npos stands for both a missing value and a value without '=', so one test below
            // covers the two. "1234=5025" splits into serial number 1234 and port 5025.
            const std::size_t eq = take_value(args, i, v) ? v.find('=') : std::string::npos;
            uint32_t sn = 0, port = 0;
            if (eq == std::string::npos || !parse_u32(v.substr(0, eq), 0xFFFF, sn) ||
                !parse_u32(v.substr(eq + 1), 65535, port))
                return usage_error(self, "--module takes SN=PORT (PORT 0..65535)");
            // The cast loses nothing, because parse_u32 was given 65535 as the limit.
            wanted.emplace_back(sn, static_cast<uint16_t>(port));
        } else if (a == "--port") {
            if (!take_value(args, i, v) || !parse_u32(v, 65535, n)) return usage_error(self, "--port takes 0..65535");
            base_port = n;
            // Remembered apart from the number, so that an explicit --port 5025 is also refused
            // next to --module.
            base_given = true;
        } else if (a == "--bind") {
            if (!take_value(args, i, options.bind)) return usage_error(self, "--bind needs an address");
            bind_given = true;
        } else if (a == "--data-dir") {
            if (!take_value(args, i, v)) return usage_error(self, "--data-dir needs a folder");
            std::error_code ec;
            // The error_code overload makes an unreadable path count as no folder instead of
            // throwing.
            if (!std::filesystem::is_directory(v, ec)) return usage_error(self, "--data-dir: no folder " + v);
            // Made absolute now, so a later change of the working directory cannot move the
            // permitted folder.
            policy.data_folder = std::filesystem::absolute(v, ec);
        } else if (a == "--http") {
            if (!take_value(args, i, v) || !parse_u32(v, 65535, n)) return usage_error(self, "--http takes 0..65535");
            http_port = static_cast<uint16_t>(n);
        } else if (a == "--allow-permanent") {
            policy.allow_permanent = true;
        } else if (a == "--block-timeout") {
            // Zero is refused separately, as the limit passed to parse_u32 only bounds the top.
            if (!take_value(args, i, v) || !parse_u32(v, 86400, n) || n == 0)
                return usage_error(self, "--block-timeout takes 1..86400 seconds");
            options.block_timeout = std::chrono::seconds(n);
        } else {
            return usage_error(self, "unknown option '" + a + "'");
        }
    }
    if (!wanted.empty() && base_given) return usage_error(self, "--port and --module do not go together");
    // Comes after all option checks, so a usage mistake ends the command before a bus is set up.
    if (!install_backend(g)) return EXIT_USAGE;
    const bool simulated = sim_bus_in_use();
    if (bind_given)
        std::fprintf(stderr,
                     "kavex serve: warning: listening on %s; SCPI sockets have no authentication: anyone who "
                     "reaches this address can drive the modules\n",
                     options.bind.c_str());
    // Compares the text only: a host name such as "localhost" gets the warning too, while the
    // default address, used without --bind, does not.
    if (bind_given && http_port && options.bind != "127.0.0.1" && options.bind != "::1")
        std::fprintf(stderr,
                     "kavex serve: warning: the web panel on %s is plain HTTP: its token and pages cross the "
                     "network unencrypted\n",
                     options.bind.c_str());

    // The served modules, in listing order or as asked.
    const auto found = kavex_serve::Module_Registry::discover();
    std::vector<std::pair<kavex_serve::Module_Info, uint16_t>> serve;
    if (wanted.empty()) {
        // Wider than a port on purpose. From 65535 the first module gets 65535 and the count
        // becomes 65536, which the test below catches for a second module; 16 bits would wrap to 0
        // and ask for a free port instead.
        uint32_t port = base_port;
        for (const auto& f : found) {
            if (!f.skipped.empty()) {
                std::fprintf(stderr, "kavex serve: module %u is not served: %s\n", f.info.sn, f.skipped.c_str());
                // Leaves before the increment, so a skipped module uses up no port number.
                continue;
            }
            if (port > 65535) return fail(EXIT_USAGE, "not enough ports above --port for every module");
            serve.emplace_back(f.info, static_cast<uint16_t>(port));
            // A base of 0 must stay 0, so that every module asks the system for a free port.
            if (base_port != 0) ++port;
        }
    } else {
        for (const auto& [sn, port] : wanted) {
            const kavex_serve::Module_Registry::Found* f = nullptr;
            // The `!f` keeps the first match if a serial number is listed twice.
            for (const auto& x : found)
                if (x.info.sn == sn && !f) f = &x;
            if (!f) return fail(EXIT_FAILED, "no module " + std::to_string(sn) + " on the bus");
            if (!f->skipped.empty())
                return fail(EXIT_FAILED, "module " + std::to_string(sn) + " cannot be served: " + f->skipped);
            serve.emplace_back(f->info, port);
        }
    }
    if (serve.empty()) return fail(EXIT_FAILED, "no module to serve");

    // Declared ahead of the server and the web panel that are built on them, so the loop and the
    // registry are destroyed after those, on early returns as well.
    asio::io_context io;
    kavex_serve::Module_Registry registry(policy, simulated);
    // A module that cannot be opened (another program holds it) is left out
    // when every module is served; one asked for by --module ends the server.
    std::vector<uint16_t> ports;
    for (const auto& [info, port] : serve) {
        const std::string family = kavex_serve::family_name(info.family);
        const auto dir = module_log_dir(family, info.sn);
        // The fallback folder sits under the output folder and is named by family and serial
        // number, so modules do not share one.
        const std::filesystem::path folder = dir ? *dir : DOZ::output_dir() / (family + "-SN" + std::to_string(info.sn));
        std::string error;
        if (registry.add(info, folder, error)) {
            // Appended only after add() succeeded, which keeps ports[k] matched with
            // registry.modules()[k]. Ports were dealt out earlier, so a module that fails to open
            // leaves a gap: of 5025, 5026 and 5027 with the middle one failing, 5025 and 5027
            // remain.
            ports.push_back(port);
            continue;
        }
        if (!wanted.empty()) return fail(EXIT_FAILED, error);
        std::fprintf(stderr, "kavex serve: module %u is not served: %s\n", info.sn, error.c_str());
    }
    if (ports.empty()) return fail(EXIT_FAILED, "no module could be opened");
    kavex_serve::Scpi_Server server(io, registry, options);
    for (std::size_t k = 0; k < ports.size(); ++k) {
        kavex_serve::Served_Module& m = *registry.modules()[k];
        std::string error;
        // Gives the port really bound, which differs from ports[k] when that is 0. A result of 0
        // is the failure mark.
        const uint16_t port = server.listen(m, ports[k], error);
        if (port == 0) return fail(EXIT_FAILED, error);
        std::fprintf(out(), "SN=%u family=%s port=%u\n", m.info().sn, kavex_serve::family_name(m.info().family),
                     port);
    }
    // Stays null without --http, hence the test before stopping it at the end.
    std::unique_ptr<kavex_web::Web_Server> web;
    if (http_port) {
        kavex_web::Web_Options web_options;
        web_options.bind = options.bind;
        web_options.port = *http_port;
        web = std::make_unique<kavex_web::Web_Server>(registry, web_options);
        std::string error;
        const uint16_t port = web->start(error);
        if (port == 0) return fail(EXIT_FAILED, error);
        std::fprintf(out(), "http=%u url=%s\n", port, web->url().c_str());
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // Capturing by reference works because the handler runs inside io.run() below, while these
    // locals exist. An error code means the wait was cancelled, not that a signal came.
    signals.async_wait([&](const asio::error_code& ec, int) {
        if (ec) return;
        std::fprintf(stderr, "kavex serve: stopping\n");
        server.close();
        io.stop();
    });
    std::fprintf(out(), "ready\n");
    // Standard output to a pipe is usually block-buffered. Without the flush, a script waiting for
    // "ready" would see neither it nor the port lines while the server runs.
    std::fflush(out());
    io.run();
    // The panel must stop before the registry, because registry.stop() destroys the modules the
    // panel was given.
    if (web) web->stop();
    registry.stop();
    // The workers have stopped: the simulated modules' state is final.
    if (std::string error; !save_sim_state(error)) return fail(EXIT_FAILED, error);
    return EXIT_OK;
}

}  // namespace kavex_tool
