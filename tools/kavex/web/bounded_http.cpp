#include "web/bounded_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kavex_web {

// A connection's bytes (a socket, or given bytes) as cpp-httplib reads and
// writes them, with every byte a request takes counted.
class Bounded_Http::Stream final : public httplib::Stream {
public:
    Stream(int fd, int read_ms, int write_ms) : fd_(fd), read_ms_(read_ms), write_ms_(write_ms) {}
    Stream(std::string_view in, std::string& out, std::size_t max_output)
        : in_(in), out_(&out), max_output_(max_output) {}

    // A new request may take `budget` bytes from here.
    void start_request(std::size_t budget) {
        used_ = 0;
        budget_ = budget;
    }
    bool limit_hit() const { return limit_hit_; }
    bool closing() const { return closing_ || limit_hit_; }
    void close_after_reply() { closing_ = true; }
    // True when a next request's bytes are there, or come within `ms`.
    bool wait_next(int ms) { return pos_ < end_ || (fd_ >= 0 ? wait(POLLIN, ms) : !in_.empty()); }
    // Reads and drops what the client still sends, for a short while, so
    // that it reads the answer before the connection goes (an unread byte
    // at close would reset it).
    void drain() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_WR);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        char b[4096];
        for (std::size_t dropped = 0; dropped < 256 * 1024 && std::chrono::steady_clock::now() < until;) {
            if (!wait(POLLIN, 100)) continue;
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return;
            dropped += static_cast<std::size_t>(n);
        }
    }

    bool is_readable() const override { return pos_ < end_ || (fd_ >= 0 ? wait(POLLIN, read_ms_) : !in_.empty()); }
    bool is_writable() const override {
        return fd_ >= 0 ? wait(POLLOUT, write_ms_) : out_->size() < max_output_;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (used_ >= budget_) {
            limit_hit_ = true;
            return -1;
        }
        if (pos_ == end_) {
            const ssize_t got = fill();
            if (got <= 0) return got;
        }
        const std::size_t n = std::min({size, end_ - pos_, budget_ - used_});
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        used_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (fd_ < 0) {
            if (out_->size() >= max_output_) return -1;
            const std::size_t n = std::min(size, max_output_ - out_->size());
            out_->append(ptr, n);
            return static_cast<ssize_t>(n);
        }
        if (!wait(POLLOUT, write_ms_)) return -1;
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_ >= 0 ? fd_ : INVALID_SOCKET; }

private:
    bool wait(short events, int ms) const {
        pollfd p{fd_, events, 0};
        int r;
        do {
            r = ::poll(&p, 1, ms);
        } while (r < 0 && errno == EINTR);
        return r > 0;
    }

    // The next bytes into the buffer: their count, 0 at the end, -1 on an error.
    ssize_t fill() {
        pos_ = end_ = 0;
        if (fd_ < 0) {
            const std::size_t n = std::min(in_.size(), sizeof buffer_);
            std::memcpy(buffer_, in_.data(), n);
            in_.remove_prefix(n);
            end_ = n;
            return static_cast<ssize_t>(n);
        }
        if (!wait(POLLIN, read_ms_)) return -1;
        ssize_t n;
        do {
            n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) end_ = static_cast<std::size_t>(n);
        return n;
    }

    void address(bool peer, std::string& ip, int& port) const {
        ip = "127.0.0.1";
        port = 0;
        if (fd_ < 0) return;
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if ((peer ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len)
                  : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len)) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    int fd_ = -1;
    int read_ms_ = 0, write_ms_ = 0;
    std::string_view in_;
    std::string* out_ = nullptr;
    std::size_t max_output_ = 0;
    char buffer_[4096];
    std::size_t pos_ = 0, end_ = 0;
    std::size_t used_ = 0, budget_ = 0;
    bool limit_hit_ = false, closing_ = false;
};

namespace {

// The connection whose request this thread handles (a handler asks it to close).
thread_local Bounded_Http::Stream* current = nullptr;

int to_ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

}  // namespace

Bounded_Http::Bounded_Http(Http_Limits limits) : limits_(limits) {
    // A body announced as larger is answered 413 after only what the
    // request's limit lets through has been read.
    set_payload_max_length(limits_.body);
}

void Bounded_Http::close_after_reply() {
    if (current) current->close_after_reply();
}

Bounded_Http::Body Bounded_Http::read_body(const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& reader, std::string& body) {
    body.clear();
    // A form body would go to a form reader this server does not have.
    if (req.is_multipart_form_data()) {
        close_after_reply();
        return Body::refused;
    }
    bool too_large = false;
    const bool read = reader([&](const char* data, std::size_t n) {
        if (body.size() + n > limits_.body) {
            too_large = true;
            return false;
        }
        body.append(data, n);
        return true;
    });
    // 413: the library's answer to a Content-Length past the body's limit.
    if (too_large || res.status == 413 || (current && current->limit_hit())) {
        close_after_reply();
        return Body::too_large;
    }
    if (!read) {
        close_after_reply();
        return Body::refused;
    }
    return Body::read;
}

void Bounded_Http::serve(Stream& s, bool listening) {
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (listening && svr_sock_ == INVALID_SOCKET) break;
        if (!s.wait_next(to_ms(keep_alive_timeout_sec_, 0))) break;
        s.start_request(limits_.request());
        bool closed = false, ok = false;
        current = &s;
        try {
            ok = process_request(s, left == 1, closed, nullptr);
        } catch (const std::bad_alloc&) {
            // One line and an exit, never an abort in a server thread.
            std::fprintf(stderr, "kavex serve: out of memory (web panel request)\n");
            std::fflush(nullptr);
            std::_Exit(1);
        }
        current = nullptr;
        if (!ok || closed || s.closing()) break;
    }
}

bool Bounded_Http::process_and_close_socket(socket_t sock) {
    Stream s(sock, to_ms(read_timeout_sec_, read_timeout_usec_), to_ms(write_timeout_sec_, write_timeout_usec_));
    serve(s, true);
    if (s.closing()) s.drain();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

std::string Bounded_Http::serve_bytes(std::string_view bytes, std::size_t max_output) {
    std::string out;
    Stream s(bytes, out, max_output);
    serve(s, false);
    return out;
}

}  // namespace kavex_web
