#pragma once
// The web panel's HTTP server (cpp-httplib): the page and its JSON API over
// the modules of a kavex_serve::Module_Registry.
//
// Every request needs the server's token: the page's first load carries it
// in the address (?token=...), the page then sends it in the X-Kavex-Token
// header and keeps it in the tab's session storage; the page's address
// without a token (a reload, a bookmark) answers a short HTML page that says
// how to open the panel and, in a tab that kept the token, opens it again.
// The Host header must name the address and port listened on and an Origin
// header, when sent, this server (no DNS rebinding, no requests from other
// sites). Requests that change something are POST only. Each request is
// bounded (bounded_http.h): its body to body_limit bytes, its line and
// headers to head_limit; past either the connection closes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "serve/module_registry.h"


namespace kavex_web {

class Event_Hub;
class Web_Panel;
class Bounded_Http;

struct Web_Options {
    std::string bind = "127.0.0.1";
    uint16_t port = 0;             // 0: the system picks one
    std::size_t max_streams = 8;   // open event streams (pages) at once
    std::size_t body_limit = 64 * 1024;
    std::size_t head_limit = 16 * 1024;
    // An event stream writes at least this often (a page that went away
    // frees its place soon).
    std::chrono::milliseconds stream_keepalive{5000};
    // The token; empty: a random one (make_token). Tests and the fuzzer set one.
    std::string token;
};

class Web_Server {
public:
    Web_Server(kavex_serve::Module_Registry& registry, Web_Options options);
    ~Web_Server();  // stops
    Web_Server(const Web_Server&) = delete;
    Web_Server& operator=(const Web_Server&) = delete;

    // Binds and starts serving on threads of its own; the port bound, or 0
    // with `error`.
    uint16_t start(std::string& error);
    // The page's address with the token (for the start-up line only).
    std::string url() const;
    // Ends the streams, the server and its threads.
    void stop();

    // The requests in `bytes` as one connection from a client would send
    // them, handled as start() handles them (for options.port, without
    // listening or threads): the bytes of the answers, at most `max_output`.
    // For tests and the fuzzer.
    std::string serve_bytes(std::string_view bytes, std::size_t max_output = 1024 * 1024);

private:
    void poll_loop();
    // The routes and checks, for the Host rule of `port` (once).
    void install(uint16_t port);
    bool installed_ = false;

    kavex_serve::Module_Registry& registry_;
    Web_Options options_;
    std::string token_;
    uint16_t port_ = 0;
    std::unique_ptr<Event_Hub> hub_;
    std::unique_ptr<Web_Panel> panel_;
    std::unique_ptr<Bounded_Http> http_;
    std::shared_ptr<std::atomic<std::size_t>> streams_;
    std::thread listener_, poller_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool attached_ = false;
};

// A random token of 64 hexadecimal digits (from the system's random source).
std::string make_token();
// Compares a given token with the server's in time independent of where
// they differ.
bool token_matches(const std::string& given, const std::string& expected);

}  // namespace kavex_web
