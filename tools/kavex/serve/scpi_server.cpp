/*
 * Accepts TCP clients for served modules and runs each client's messages one at a time, in order.
 * Bytes pass from the socket through the HTTP check and the framer into pending_, then message by
 * message to the module's worker; the answer returns by asio::post to the network thread, which
 * queues and writes it. Connection state belongs to the network thread and has no locks. Handlers
 * and jobs hold a shared_ptr to their connection, so it can close while work is still under way.
 */
#include "serve/scpi_server.h"

#include <array>
#include <cstdio>
#include <deque>
#include <exception>
#include <set>
#include <vector>

#include <asio.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "serve/scpi_device.h"

namespace kavex_serve {

using asio::ip::tcp;

namespace {

void note(const std::string& text) { std::fprintf(stderr, "kavex serve: %s\n", text.c_str()); }

std::string peer_text(const tcp::socket& s) {
    asio::error_code ec;
    const tcp::endpoint p = s.remote_endpoint(ec);
    return ec ? std::string("a client") : p.address().to_string() + ":" + std::to_string(p.port());
}

class Connection;

}  // namespace

struct Scpi_Server::Impl {
    asio::io_context& io;
    Module_Registry& registry;
    Server_Options options;
    // Held by pointer because accept handlers keep a reference to their acceptor, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::set<std::shared_ptr<Connection>> connections;
    bool closed = false;

    Impl(asio::io_context& i, Module_Registry& r, Server_Options o) : io(i), registry(r), options(std::move(o)) {}
    void accept(tcp::acceptor& a, Served_Module& m);
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Scpi_Server::Impl& server, Served_Module& m, tcp::socket socket)
        : server_(server), m_(m), socket_(std::move(socket)), timer_(server.io), framer_(server.options.limits) {
        // Taken now because a closed socket can no longer name its peer, and lost_answer may need
        // the text after that.
        peer_ = peer_text(socket_);
    }

    void start() {
        quick_ack();
        read();
    }

    // Does its work once, however many paths reach it. closed_ is set first, so handlers that
    // complete later, including those cancelled here, return early. Erasing drops the server's
    // reference; the caller's own keeps the object alive meanwhile.
    void close() {
        if (closed_) return;
        closed_ = true;
        asio::error_code ec;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        server_.connections.erase(shared_from_this());
    }

private:
    // Does nothing while a read is running, since buffer_ serves one at a time, or while a backlog
    // is at its limit; done and the write handler call it again later. The limits are tested
    // before reading, so one read with many short messages can carry pending_ past max_pending.
    void read() {
        if (reading_ || closed_ || eof_) return;
        if (pending_.size() >= server_.options.max_pending || queued_ >= server_.options.max_output) return;
        reading_ = true;
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](asio::error_code ec, std::size_t n) {
            self->reading_ = false;
            if (self->closed_) return;
            self->quick_ack();
            if (ec) {
                // The messages already received still run; then it closes.
                self->eof_ = true;
                self->finish_if_done();
                return;
            }
            self->take(self->buffer_.data(), n);
        });
    }

    void take(const char* data, std::size_t n) {
        if (!decided_) {
            // A browser's request is closed before any of it runs.
            head_.append(data, n);
            const std::size_t lf = head_.find('\n');
            const Http_Verdict v = http_start(head_, lf != std::string::npos);
            if (v == Http_Verdict::yes) {
                note("closed a connection from " + peer_ + " to module " + std::to_string(m_.info().sn) +
                     " that looks like HTTP (a web page cannot drive a module)");
                return close();
            }
            // Too little to tell: "PO" may yet become POST, so head_ keeps the bytes and the next
            // read adds to them. Once a line end has come, an undecided start is framed as an
            // ordinary message.
            if (v == Http_Verdict::undecided && lf == std::string::npos) return read();
            decided_ = true;
            std::string head = std::move(head_);
            feed(head.data(), head.size());
        } else {
            feed(data, n);
        }
        if (closed_) return;
        arm_block_timer();
        run_next();
        read();
    }

    void feed(const char* data, std::size_t n) {
        std::vector<Frame> frames;
        framer_.feed(data, n, frames);
        for (Frame& f : frames) {
            // Catches a request that http_start did not recognise. Messages framed earlier in the
            // same read stay unrun, because take returns on closed_ before it reaches run_next.
            if (f.error == 0 && is_host_line(f.message)) {
                note("closed a connection from " + peer_ + " to module " + std::to_string(m_.info().sn) +
                     " that sent an HTTP header");
                return close();
            }
            pending_.push_back(std::move(f));
        }
    }

    // A client that writes a command and then a query at once (as a VISA
    // session does) holds the query back until its first segment is
    // acknowledged (Nagle); a command has no answer to carry that
    // acknowledgement, so without this it waits for the delayed one (about
    // 40 ms). Linux drops the mode again after a while: it is set after
    // every read.
    void quick_ack() {
#ifdef TCP_QUICKACK
        const int one = 1;
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
    }

    // The time runs from the read that first left a block unfinished. Later bytes do not extend
    // it, so a client that trickles data is cut off too.
    void arm_block_timer() {
        if (!framer_.in_block()) {
            if (timing_) timer_.cancel();
            timing_ = false;
            return;
        }
        if (timing_) return;
        timing_ = true;
        timer_.expires_after(server_.options.block_timeout);
        timer_.async_wait([self = shared_from_this()](asio::error_code ec) {
            // Cancelling cannot recall a completion that is already queued, and that one arrives
            // without an error; timing_ then shows that the block has ended.
            if (ec || self->closed_ || !self->timing_) return;
            note("a block from " + self->peer_ + " to module " + std::to_string(self->m_.info().sn) +
                 " did not finish in time; connection closed");
            self->close();
        });
    }

    // Hands the next message to the module's worker; the answer comes back
    // to the network thread.
    void run_next() {
        if (busy_ || pending_.empty()) return finish_if_done();
        busy_ = true;
        Frame f = std::move(pending_.front());
        pending_.pop_front();
        Module_Registry& registry = server_.registry;
        Served_Module& m = m_;
        asio::io_context& io = server_.io;
        m_.post([self = shared_from_this(), f = std::move(f), &registry, &m, &io, status = status_]() mutable {
            std::string answer;
            // Only done clears busy_, so it must be posted after a failed message too; otherwise
            // this connection would run nothing more.
            try {
                // A message dropped in framing takes its turn here as well, so its error enters
                // the status in message order.
                if (f.error)
                    status->add(f.error, f.detail);
                else
                    answer = execute_message(m, *status, registry, f.message);
            } catch (const std::exception& e) {
                // The connection hears back whatever happened.
                status->add(ERR_DEVICE, e.what());
            }
            // The connection is released on the network thread only.
            asio::post(io, [self = std::move(self), answer = std::move(answer)]() mutable {
                self->done(std::move(answer));
            });
        });
    }

    // Also runs for a connection closed during the job. After a failed write, messages already in
    // pending_ still run and their answers are dropped.
    void done(std::string answer) {
        busy_ = false;
        if (!answer.empty()) {
            if (closed_ || write_failed_) {
                lost_answer();
            } else {
                answer += '\n';
                queued_ += answer.size();
                out_.push_back(std::move(answer));
                write();
            }
        }
        if (closed_) return;
        run_next();
        read();
    }

    // The answers of a client that left: its status went with it, so the
    // server's log says it (once per connection).
    void lost_answer() {
        if (lost_noted_) return;
        lost_noted_ = true;
        note(peer_ + " left module " + std::to_string(m_.info().sn) + " before its answer was sent");
    }

    // async_write may send in several pieces, so a second must not start before the first
    // completes. asio::buffer only points at the front string, which therefore stays in out_ until
    // then; push_back on a deque does not move it.
    void write() {
        if (writing_ || out_.empty() || closed_) return;
        writing_ = true;
        asio::async_write(socket_, asio::buffer(out_.front()), [self = shared_from_this()](asio::error_code ec,
                                                                                            std::size_t) {
            self->writing_ = false;
            if (self->closed_) return;
            self->queued_ -= self->out_.front().size();
            self->out_.pop_front();
            if (ec) {
                self->write_failed_ = true;
                for (std::size_t k = 0; k <= self->out_.size(); ++k) self->lost_answer();
                self->out_.clear();
                self->queued_ = 0;
            }
            self->write();
            self->read();
            self->finish_if_done();
        });
    }

    // Closes once input has ended or a write has failed, and nothing is left to run or send. If a
    // client sends a query and then shuts its sending side, eof_ is set while busy_ is true; done
    // queues the answer, and the write handler closes after sending it.
    void finish_if_done() {
        if (closed_) return;
        if ((eof_ || write_failed_) && !busy_ && pending_.empty() && !writing_ && out_.empty()) close();
    }

    Scpi_Server::Impl& server_;
    Served_Module& m_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    Message_Framer framer_;
    std::string peer_;
    std::array<char, 64 * 1024> buffer_{};
    std::string head_;
    bool decided_ = false;
    std::deque<Frame> pending_;
    // The client's error queue and status bytes, touched on the module's
    // worker only (the jobs hold it, so it outlives a closed connection).
    std::shared_ptr<Scpi_Status> status_ = std::make_shared<Scpi_Status>();
    std::deque<std::string> out_;
    std::size_t queued_ = 0;
    bool reading_ = false, writing_ = false, busy_ = false, eof_ = false, closed_ = false, write_failed_ = false,
         timing_ = false, lost_noted_ = false;
};

}  // namespace

// Each completion starts the next accept, after a failed one too; closed ends the chain.
void Scpi_Server::Impl::accept(tcp::acceptor& a, Served_Module& m) {
    a.async_accept([this, &a, &m](asio::error_code ec, tcp::socket s) {
        if (closed) return;
        if (!ec) {
            s.set_option(tcp::no_delay(true), ec);
            auto c = std::make_shared<Connection>(*this, m, std::move(s));
            connections.insert(c);
            c->start();
        }
        accept(a, m);
    });
}

Scpi_Server::Scpi_Server(asio::io_context& io, Module_Registry& registry, Server_Options options)
    : impl_(std::make_shared<Impl>(io, registry, std::move(options))) {}

Scpi_Server::~Scpi_Server() { close(); }

// Returns the port actually bound, which differs from the argument when that is 0 and the system
// picks one. Each setup step runs only while ec is clear, so the message gives the first failure's
// reason.
uint16_t Scpi_Server::listen(Served_Module& m, uint16_t port, std::string& error) {
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(impl_->options.bind, ec);
    if (ec) {
        error = "'" + impl_->options.bind + "' is not an IP address";
        return 0;
    }
    auto a = std::make_unique<tcp::acceptor>(impl_->io);
    const tcp::endpoint ep(address, port);
    a->open(ep.protocol(), ec);
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    if (!ec) a->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a->bind(ep, ec);
    if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + impl_->options.bind + ":" + std::to_string(port) + ": " + ec.message();
        return 0;
    }
    const uint16_t got = a->local_endpoint(ec).port();
    impl_->accept(*a, m);
    impl_->acceptors.push_back(std::move(a));
    return got;
}

void Scpi_Server::close() {
    if (!impl_ || impl_->closed) return;
    impl_->closed = true;
    asio::error_code ec;
    for (auto& a : impl_->acceptors) a->close(ec);
    // A copy, because each connection erases itself from the original set as it closes.
    const auto open = impl_->connections;
    for (const auto& c : open) c->close();
}

}  // namespace kavex_serve
