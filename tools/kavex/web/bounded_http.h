#pragma once
// cpp-httplib's request handling over a connection that counts what each
// request takes: the request line, the headers and the body (chunked or not)
// together may take `request` bytes, the body alone `body` bytes; at either
// limit the connection is answered (413 for a body, 400 otherwise) and
// closed, so a client can never make the server hold more than that for one
// request. The library itself reads a chunked body, a request line or a
// header of any size into memory.
//
// A handler reads a body through read_body() (a route registered with a
// content reader); the same handling runs on bytes without a socket
// (serve_bytes), for tests and the fuzzer.
#include <cstddef>
#include <string>
#include <string_view>

#include <httplib.h>

namespace kavex_web {

struct Http_Limits {
    std::size_t head = 16 * 1024;   // request line and headers
    std::size_t body = 64 * 1024;   // the body, as the handler receives it
    // Every byte of one request: head, body and a chunked body's framing.
    std::size_t request() const { return head + 2 * body; }
};

class Bounded_Http : public httplib::Server {
public:
    explicit Bounded_Http(Http_Limits limits);

    // The requests in `bytes`, handled as one kept-alive connection does,
    // and the bytes of the answers (at most `max_output`; an answer that
    // would pass it, such as an event stream, ends there).
    std::string serve_bytes(std::string_view bytes, std::size_t max_output = 1024 * 1024);

    enum class Body { read, too_large, refused };
    // The body of the request being handled, through the limit. `too_large`
    // and `refused` (a form body, or one that does not read) close the
    // connection after the answer.
    Body read_body(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                   std::string& body);
    // From a handler: the connection closes after this answer.
    static void close_after_reply();

    const Http_Limits& limits() const { return limits_; }

    class Stream;  // a connection's bytes, counted (bounded_http.cpp)

private:
    bool process_and_close_socket(socket_t sock) override;
    // Requests from `s` until it ends, a limit is met or keep-alive ends.
    void serve(Stream& s, bool listening);

    Http_Limits limits_;
};

}  // namespace kavex_web
