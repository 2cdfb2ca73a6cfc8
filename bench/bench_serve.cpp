// The SCPI server's round trip as a VISA client makes it: a command that has
// no answer, then a query, each in its own write on a socket that leaves
// Nagle's algorithm on (as PyVISA's does). Without an immediate
// acknowledgement of the command the query waits for the delayed one (about
// 40 ms on Linux); with it an exchange takes a fraction of a millisecond.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <asio.hpp>

#include <kavex/output_dir.h>
#include <kavex/sim.h>

#include "serve/module_registry.h"
#include "serve/scpi_server.h"

namespace {

// A server on the built-in simulated bus, its AWG on a port of its own.
struct Served_Awg {
    std::filesystem::path folder;
    asio::io_context io;
    std::unique_ptr<kavex_serve::Module_Registry> registry;
    std::unique_ptr<kavex_serve::Scpi_Server> server;
    std::thread thread;
    uint16_t port = 0;

    Served_Awg() {
        folder = std::filesystem::temp_directory_path() / ("kavex-bench-serve-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        DOZ::set_output_dir(folder);
        std::string error;
        if (!DOZ::Sim::install_simulated_bus({}, error)) std::abort();
        registry = std::make_unique<kavex_serve::Module_Registry>(DOZ::Remote_Policy{}, true);
        for (const auto& f : kavex_serve::Module_Registry::discover())
            if (f.info.sn == 1 && !registry->add(f.info, folder / "AWG-SN1", error)) std::abort();
        server = std::make_unique<kavex_serve::Scpi_Server>(io, *registry, kavex_serve::Server_Options{});
        port = server->listen(*registry->find(1), 0, error);
        if (port == 0) std::abort();
        thread = std::thread([this] {
            auto work = asio::make_work_guard(io);
            io.run();
        });
    }
    ~Served_Awg() {
        asio::post(io, [this] {
            server->close();
            io.stop();
        });
        thread.join();
        server.reset();
        registry.reset();
        DOZ::Sim::uninstall_simulated_bus();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

int connect_to(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) std::abort();
    return fd;
}

void send_all(int fd, const std::string& s) {
    if (::send(fd, s.data(), s.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.size())) std::abort();
}

}  // namespace

static void BM_scpi_command_then_query(benchmark::State& state) {
    static Served_Awg served;
    const int fd = connect_to(served.port);
    char buf[64];
    for (auto _ : state) {
        send_all(fd, "*CLS\n");
        send_all(fd, "*OPC?\n");
        std::string answer;
        while (answer.find('\n') == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) std::abort();
            answer.append(buf, static_cast<std::size_t>(n));
        }
        benchmark::DoNotOptimize(answer);
    }
    ::close(fd);
}
BENCHMARK(BM_scpi_command_then_query)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
