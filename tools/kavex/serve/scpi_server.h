#pragma once
// The SCPI socket front end: one listening port per module, any number of
// clients on each. A client's messages run on the module's worker one after
// the other, and the clients of one module take turns message by message; the
// network thread only frames bytes and writes answers, so a stalled client
// holds up nobody else.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serve/module_registry.h"
#include "serve/scpi_protocol.h"

namespace asio {
class io_context;
}

namespace kavex_serve {

struct Server_Options {
    std::string bind = "127.0.0.1";
    Framer_Limits limits;
    // A block whose bytes have not all come by then closes the connection.
    std::chrono::milliseconds block_timeout{30000};
    // Answers queued for one client before its connection stops being read.
    std::size_t max_output = 4 * 1024 * 1024;
    // Messages received and not yet run before its connection stops being read.
    std::size_t max_pending = 64;
};

class Scpi_Server {
public:
    Scpi_Server(asio::io_context& io, Module_Registry& registry, Server_Options options);
    ~Scpi_Server();
    Scpi_Server(const Scpi_Server&) = delete;
    Scpi_Server& operator=(const Scpi_Server&) = delete;

    // Listens for module m on `port` (0: the system picks one). The port, or
    // 0 with `error`.
    uint16_t listen(Served_Module& m, uint16_t port, std::string& error);
    // Stops accepting and closes every connection.
    void close();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kavex_serve
