// The web panel's request handling: one client connection's bytes (requests
// with their methods, paths, headers and JSON bodies, kept alive one after
// the other) through the same checks, routes and panel as `kavex serve
// --http`, over the built-in simulated bus, without a socket. (An event
// stream answers its headers only here: the library ends a stream's body
// when no socket listens.)
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <kavex/sim.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "serve/module_registry.h"
#include "web/web_server.h"

namespace {

constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr uint16_t PORT = 8080;

// The modules of the built-in bus, served by one panel for the whole run.
struct Served_Panel {
    std::unique_ptr<kavex_serve::Module_Registry> registry;
    std::unique_ptr<kavex_web::Web_Server> web;

    Served_Panel() {
        std::string error;
        KAVEX_FUZZ_CHECK(DOZ::Sim::install_simulated_bus({}, error));
        registry = std::make_unique<kavex_serve::Module_Registry>(DOZ::Remote_Policy{}, true);
        for (const auto& f : kavex_serve::Module_Registry::discover())
            KAVEX_FUZZ_CHECK(registry->add(f.info, kavex_fuzz::scratch_dir() / ("SN" + std::to_string(f.info.sn)),
                                           error));
        kavex_web::Web_Options o;
        o.port = PORT;
        o.token = TOKEN;
        // An event stream writes at once and ends at the output's limit.
        o.stream_keepalive = std::chrono::milliseconds(0);
        web = std::make_unique<kavex_web::Web_Server>(*registry, o);
    }
};

void replace_all(std::string& s, std::string_view mark, std::string_view with) {
    for (std::size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at + with.size()))
        s.replace(at, mark.size(), with);
}

std::size_t count(std::string_view s, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = s.find(part); at != std::string_view::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// The input's "@T" stands for the token and "@H" for this server's Host
// value, so that requests pass the checks as the page's do. Inputs with more
// than one download, or that reach the command language (the `command`
// target's), are left out: one input stays cheap. Promises: every answer is
// an HTTP/1.1 response and none is a 500 (a handler that failed); a first
// answer that is JSON parses.
extern "C" int kavex_fuzz_web(const uint8_t* data, size_t size) {
    kavex_fuzz::scratch_dir();
    // Never destroyed: its workers and the bus stay until the process ends.
    static Served_Panel* const panel = new Served_Panel;
    std::string in(reinterpret_cast<const char*>(data), size);
    if (count(in, "download") > 1 || in.find("command") != std::string::npos) return 0;
    replace_all(in, "@T", TOKEN);
    replace_all(in, "@H", "127.0.0.1:" + std::to_string(PORT));
    const std::string out = panel->web->serve_bytes(in, 256 * 1024);
    if (out.empty()) return 0;
    KAVEX_FUZZ_CHECK(out.rfind("HTTP/1.1 ", 0) == 0);
    KAVEX_FUZZ_CHECK(out.rfind("HTTP/1.1 500 ", 0) != 0 && out.find("\r\nHTTP/1.1 500 ") == std::string::npos);
    // The first answer: its headers, and a JSON body whole in the output (a
    // HEAD answer has none).
    const std::size_t head_end = out.find("\r\n\r\n");
    KAVEX_FUZZ_CHECK(head_end != std::string::npos);
    const std::string head = out.substr(0, head_end);
    const std::size_t length_at = head.find("\r\nContent-Length: ");
    if (in.rfind("HEAD", 0) == 0 || head.find("\r\nContent-Type: application/json") == std::string::npos ||
        length_at == std::string::npos)
        return 0;
    const std::size_t length = std::stoul(head.substr(length_at + 18, 12));
    if (out.size() - head_end - 4 < length) return 0;
    KAVEX_FUZZ_CHECK(nlohmann::json::accept(out.substr(head_end + 4, length)));
    return 0;
}

namespace kavex_fuzz {

const std::vector<Target>& targets() {
#define KAVEX_FUZZ_ROW(name) Target{#name, kavex_fuzz_##name},
    static const std::vector<Target> list = {KAVEX_FUZZ_PUBLIC_TARGETS(KAVEX_FUZZ_ROW)};
#undef KAVEX_FUZZ_ROW
    return list;
}

}  // namespace kavex_fuzz
