/*
 * Serves the web panel over HTTP. A request first passes the Host, Origin and token checks, then
 * its path is matched against a table of patterns, and the handler found there asks Web_Panel for
 * a Reply that goes back as JSON. start() binds a port, installs the handlers and runs two
 * threads, a listener and a status poller; serve_bytes() uses the same handlers without either
 * thread. Event streams count themselves in a shared counter, and the poller reads the modules
 * only while that count is above zero. stop() closes the event hub, ends the server and both
 * threads, and detaches the panel last.
 */
#include "web/web_server.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include <httplib.h>

#include "web/assets.h"
#include "web/bounded_http.h"
#include "web/event_hub.h"
#include "web/web_panel.h"

namespace kavex_web {

namespace {

const char* const TOKEN_HEADER = "X-Kavex-Token";

std::string lower(std::string s) {
    // std::tolower takes an int that must fit an unsigned char, so a char with its high bit set
    // has to be cast first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An IPv6 address counts only in brackets, as a Host header writes it: "[::1]" is parsed as "::1",
// while a bare "::1" goes to the IPv4 parser and fails. The parsed bytes are dropped; buf has the
// 16 that an IPv6 address needs.
bool is_ip_literal(const std::string& host) {
    unsigned char buf[16];
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), buf) == 1;
    return inet_pton(AF_INET, host.c_str(), buf) == 1;
}

// The Host values that name this server: the address listened on with its
// port; on loopback also "localhost"; on a wildcard address any address
// literal (a name could be rebound to it, an address cannot).
struct Host_Rule {
    // Lower-case "host:port" texts, since accepts() compares them with a lowered value.
    std::vector<std::string> exact;
    bool any_literal = false;
    // Compared as text, so "08080" does not pass for "8080".
    std::string port;

    // Both ways in need the port: "localhost" alone matches nothing, since the exact entries carry
    // their port too.
    bool accepts(const std::string& value) const {
        const std::string v = lower(value);
        if (std::find(exact.begin(), exact.end(), v) != exact.end()) return true;
        if (!any_literal) return false;
        // The last colon is the one before the port, because an IPv6 literal has colons of its
        // own: "[::1]:8080" splits into "[::1]" and "8080".
        const std::size_t colon = v.rfind(':');
        if (colon == std::string::npos || v.substr(colon + 1) != port) return false;
        return is_ip_literal(v.substr(0, colon));
    }
};

Host_Rule host_rule(const std::string& bind, uint16_t port) {
    Host_Rule r;
    r.port = std::to_string(port);
    const bool v6 = bind.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + lower(bind) + "]" : lower(bind);
    if (bind == "0.0.0.0" || bind == "::" || bind.empty()) {
        r.any_literal = true;
    } else {
        r.exact.push_back(host + ":" + r.port);
    }
    if (bind == "127.0.0.1" || bind == "::1" || r.any_literal) r.exact.push_back("localhost:" + r.port);
    return r;
}

void send_json(httplib::Response& res, const Reply& r) {
    res.status = r.status;
    res.set_content(json_text(r.body), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, error_reply(status, message));
}

// At most six digits are taken, so the value stays within 999999 and cannot overflow. Leading
// zeros pass ("007" is 7). On false, sn may hold a part of the number ("12a" leaves 12), so
// callers must go by the result.
bool parse_sn(const std::string& text, uint32_t& sn) {
    if (text.empty() || text.size() > 6) return false;
    sn = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        sn = sn * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

// A malformed size is not an error. With fallback 800 and range 200 to 2000, "5000" gives 2000,
// "50" gives 200, and "abc", "-5" or the six-digit "100000" give 800. The limit of five digits
// also keeps std::stoi from throwing.
int clamp_size(const httplib::Request& req, const char* name, int fallback, int lo, int hi) {
    if (!req.has_param(name)) return fallback;
    const std::string v = req.get_param_value(name);
    if (v.empty() || v.size() > 5 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fallback;
    return std::clamp(std::stoi(v), lo, hi);
}

// One server-sent event; the blank line at the end is what makes the browser deliver it. data must
// be a single line, since a second one would need its own "data: " in front.
std::string event_text(const std::string& type, uint64_t id, const std::string& data) {
    return "event: " + type + "\nid: " + std::to_string(id) + "\ndata: " + data + "\n\n";
}

// The page, with its style sheet and script put in and tagged with this
// response's nonce (the only ones its content security policy runs).
std::string page_text(const std::string& nonce) {
    // An asset that is not found counts as empty text, so the page is still sent, without that
    // part.
    std::string html(asset("index.html").value_or(""));
    const std::string css(asset("style.css").value_or(""));
    const std::string js(asset("app.js").value_or(""));
    auto put = [&](const std::string& mark, const std::string& text) {
        // Replaces the first occurrence only. The script's mark is looked for after the style
        // sheet is in, so the style sheet must not contain that mark itself.
        const std::size_t at = html.find(mark);
        if (at != std::string::npos) html.replace(at, mark.size(), text);
    };
    put("@STYLE@", "<style nonce=\"" + nonce + "\">\n" + css + "</style>");
    put("@SCRIPT@", "<script nonce=\"" + nonce + "\">\n" + js + "</script>");
    return html;
}

// The content security policy of a page: its own nonce'd script and style only.
std::string page_policy(const std::string& nonce) {
    // default-src 'none' refuses each kind of load not named here, so anything new the page loads
    // needs its own entry; connect-src is what lets it call the API and read the event stream.
    // base-uri, form-action and frame-ancestors do not fall back to default-src and must be
    // spelled out.
    return "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
           "'; img-src 'self' blob: data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

// The short page for the panel's address without a good token: `why`, how
// to open the panel, and (in a tab that kept the token) the way back in.
void send_open_page(httplib::Response& res, int status, const std::string& why) {
    // The first 32 of the token's 64 hex digits, that is 16 random bytes, drawn anew for this
    // response.
    const std::string nonce = make_token().substr(0, 32);
    std::string html(asset("open.html").value_or(""));
    auto put_all = [&](const std::string& mark, const std::string& text) {
        // Replaces each occurrence, as a nonce may be needed on several tags. The search goes on
        // behind the inserted text, so a text that contains its own mark cannot loop forever.
        for (std::size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + text.size()))
            html.replace(at, mark.size(), text);
    };
    put_all("@NONCE@", nonce);
    // Goes into the HTML unescaped, so callers must pass fixed text, not parts of the request.
    put_all("@WHY@", why);
    res.status = status;
    res.set_header("Content-Security-Policy", page_policy(nonce));
    res.set_content(html, "text/html; charset=utf-8");
}

// A path against a pattern of segments: "#" takes a serial number (digits),
// "!" a run-control action; both are captured.
bool match_path(const std::string& pattern, const std::string& path, std::vector<std::string>& captured) {
    auto split = [](const std::string& t) {
        std::vector<std::string> parts;
        std::size_t at = 0;
        // The test is <= so that a trailing slash yields a last, empty segment: "/api/modules/"
        // has four segments and does not match "/api/modules" with three. "/" splits into two
        // empty ones.
        while (at <= t.size()) {
            const std::size_t next = t.find('/', at);
            parts.push_back(t.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos) break;
            at = next + 1;
        }
        return parts;
    };
    const std::vector<std::string> want = split(pattern), got = split(path);
    if (want.size() != got.size()) return false;
    captured.clear();
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string& w = want[i];
        const std::string& g = got[i];
        if (w == "#") {
            // Digits of any number pass here; parse_sn() sets the length limit later, and its
            // failure becomes a 404.
            if (g.empty() || !std::all_of(g.begin(), g.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        } else if (w == "!") {
            // The fixed words keep this wildcard off "settings", "download" and "command", so the
            // order of those routes in the table does not matter.
            if (g != "arm" && g != "run" && g != "stop" && g != "trigger") return false;
        } else {
            if (w != g) return false;
            // Literal segments are not captured. "/api/modules/42/arm" against "/api/modules/#/!"
            // gives "42" and "arm", which the handlers read as at(0) and at(1).
            continue;
        }
        captured.push_back(g);
    }
    return true;
}

const char* const ALLOWED_GET = "GET";
const char* const ALLOWED_POST = "POST";

}  // namespace

// Gives 64 hex digits from 32 random bytes. Throws when the system has no random source, rather
// than return a token that could be guessed.
std::string make_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from the bytes it already has.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            throw std::runtime_error("no random source for the web panel's token");
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* const HEX = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        // High half first: byte 0xA7 becomes "a7".
        t += HEX[b >> 4];
        t += HEX[b & 15];
    }
    return t;
}

// Differences are gathered in diff instead of returning at the first one, so the time taken does
// not tell how many leading characters were right. The length has to be part of diff: with "ab"
// expected and "abc" given, the loop sees two equal bytes and the length alone refuses it. An
// empty expected token matches nothing.
bool token_matches(const std::string& given, const std::string& expected) {
    // Every byte of the expected token is looked at, whatever the given one holds.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return diff == 0 && !expected.empty();
}

// Without a token in the options each server object makes its own. The panel keeps references to
// the registry and the hub, so both must outlive it.
Web_Server::Web_Server(kavex_serve::Module_Registry& registry, Web_Options options)
    : registry_(registry),
      options_(std::move(options)),
      token_(options_.token.empty() ? make_token() : options_.token),
      hub_(std::make_unique<Event_Hub>()),
      panel_(std::make_unique<Web_Panel>(registry_, *hub_)),
      http_(std::make_unique<Bounded_Http>(Http_Limits{options_.head_limit, options_.body_limit})),
      streams_(std::make_shared<std::atomic<std::size_t>>(0)) {}

// A std::thread destroyed while still joinable ends the process, so the threads are joined here if
// stop() was not called before.
Web_Server::~Web_Server() { stop(); }

// The address to open in a browser, with the token in it, so whoever has this text has access. A
// wildcard address is replaced by loopback: "::" becomes "[::1]". Call it after start() or
// serve_bytes(), which set port_.
std::string Web_Server::url() const {
    const bool v6 = options_.bind.find(':') != std::string::npos;
    std::string host = options_.bind == "0.0.0.0" ? "127.0.0.1" : options_.bind == "::" ? "::1" : options_.bind;
    if (v6 || host == "::1") host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port_) + "/?token=" + token_;
}

// Returns the port bound, or 0 with the reason in error; in that case no handler is installed and
// no thread runs. Binding happens here and not on the listener thread, so the caller learns of a
// failure at once.
uint16_t Web_Server::start(std::string& error) {
    httplib::Server& s = *http_;
    // Each open event stream holds a worker, and so does an idle kept-alive
    // connection until its short timeout: the pool is well above the number
    // of streams allowed, so the API always has workers left.
    const std::size_t threads = 2 * options_.max_streams + 8;
    // The factory runs later, on the listener thread, so it holds the count by value; httplib owns
    // the pool it returns.
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Port 0 lets the system choose. The two bind calls report differently, one a port and the
    // other a bool, and both are turned into a port or a value that is not positive.
    const int port = options_.port == 0 ? s.bind_to_any_port(options_.bind)
                                        : (s.bind_to_port(options_.bind, options_.port) ? options_.port : -1);
    if (port <= 0) {
        error = "cannot listen for the web panel on " + options_.bind + ":" + std::to_string(options_.port);
        return 0;
    }
    port_ = static_cast<uint16_t>(port);
    // Has to follow the bind, because the Host rule needs the real port, and come before the
    // listener thread, so that no request is answered without the checks.
    install(port_);
    listener_ = std::thread([this] {
        try {
            http_->listen_after_bind();
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "kavex serve: out of memory (web panel)\n");
            // _Exit runs no destructors or exit handlers and need not flush, so the open output
            // streams are flushed by hand first.
            std::fflush(nullptr);
            std::_Exit(1);
        }
    });
    poller_ = std::thread([this] { poll_loop(); });
    return port_;
}

// Nothing is bound here, so the Host rule is built on the configured port: on loopback with port
// 8080 the bytes must carry a Host such as "localhost:8080". After start() the handlers and port
// already in place are used.
std::string Web_Server::serve_bytes(std::string_view bytes, std::size_t max_output) {
    if (!installed_) {
        port_ = options_.port;
        install(port_);
    }
    return http_->serve_bytes(bytes, max_output);
}

// Runs once, whichever of start() and serve_bytes() comes first. The handlers keep this, so the
// object must live until the server has stopped, which stop() sees to by joining the listener.
void Web_Server::install(uint16_t port) {
    if (installed_) return;
    installed_ = true;
    httplib::Server& s = *http_;
    // A client that stalls in a read or write gives its worker back after ten seconds, an idle
    // kept-alive connection after two.
    s.set_read_timeout(10, 0);
    s.set_write_timeout(10, 0);
    s.set_keep_alive_max_count(100);
    s.set_keep_alive_timeout(2);
    const Host_Rule hosts = host_rule(options_.bind, port);

    // Runs before any route and before a body is read. Handled means that res is already the full
    // answer; Unhandled lets the request go on to dispatch.
    s.set_pre_routing_handler([this, hosts](const httplib::Request& req, httplib::Response& res) {
        // Set ahead of the checks so that refusals carry them too. no-referrer keeps the page's
        // address, which may hold the token, out of later requests.
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Frame-Options", "DENY");
        const std::string host = req.get_header_value("Host");
        if (!hosts.accepts(host)) {
            send_error(res, 403, "the Host header '" + host + "' does not name this server");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            const std::string origin = lower(req.get_header_value("Origin"));
            if (origin.rfind("http://", 0) != 0 || !hosts.accepts(origin.substr(7)) || origin.substr(7) != lower(host)) {
                send_error(res, 403, "requests from another site (Origin '" + origin + "') are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // The page's own address: a browser shows what it gets, so the
        // refusals are a page that says how to open the panel.
        const bool page = req.method == "GET" && req.path == "/";
        std::string given = req.get_header_value(TOKEN_HEADER);
        // The query parameter counts for the page alone, since a browser cannot add a header when
        // an address is opened. API calls, the event stream included, need the header.
        if (given.empty() && page) given = req.get_param_value("token");
        if (given.empty()) {
            if (page) {
                send_open_page(res, 401, "This address has no access token.");
            } else {
                send_error(res, 401, "a token is needed: open the address kavex serve printed (it ends in ?token=...)");
            }
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!token_matches(given, token_)) {
            if (page)
                send_open_page(res, 403, "This token is not the server's (it is new every time the server starts).");
            else
                send_error(res, 403, "wrong token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Routes: (method, pattern, handler); a known path asked with another
    // method is answered 405 with the method it takes.
    using Captured = std::vector<std::string>;
    using Run = std::function<void(const httplib::Request&, const std::string&, httplib::Response&, const Captured&)>;
    struct Route {
        const char* method;
        std::string pattern;
        Run run;
    };
    // Shared because dispatch is copied into several httplib handlers that live on after install()
    // returns.
    auto routes = std::make_shared<std::vector<Route>>();
    auto sn_of = [](const Captured& m, uint32_t& sn) { return parse_sn(m.at(0), sn); };
    auto add = [&](const char* method, const char* pattern, Run run) {
        routes->push_back(Route{method, pattern, std::move(run)});
    };
    add(ALLOWED_GET, "/", [](const httplib::Request&, const std::string&, httplib::Response& res, const Captured&) {
        // The policy header and the page must carry the same nonce, or the browser runs neither
        // the script nor the style.
        const std::string nonce = make_token().substr(0, 32);
        res.set_header("Content-Security-Policy", page_policy(nonce));
        res.set_content(page_text(nonce), "text/html; charset=utf-8");
    });
    add(ALLOWED_GET, "/api/modules",
        [this](const httplib::Request&, const std::string&, httplib::Response& res, const Captured&) {
            send_json(res, panel_->modules());
        });
    add(ALLOWED_GET, "/api/modules/#",
        [this, sn_of](const httplib::Request&, const std::string&, httplib::Response& res, const Captured& m) {
            uint32_t sn = 0;
            if (!sn_of(m, sn)) return send_error(res, 404, "no such module");
            send_json(res, panel_->module(sn));
        });
    add(ALLOWED_GET, "/api/modules/#/log",
        [this, sn_of](const httplib::Request&, const std::string&, httplib::Response& res, const Captured& m) {
            uint32_t sn = 0;
            if (!sn_of(m, sn)) return send_error(res, 404, "no such module");
            send_json(res, panel_->log(sn));
        });
    // An empty result means success, with svg and facts filled in; a value is the error reply to
    // send. Both preview routes use it, so they share the defaults and limits.
    auto preview = [this](const httplib::Request& req, uint32_t sn, std::string& svg, json& facts) {
        const std::string source = req.has_param("source") ? req.get_param_value("source") : "auto";
        return panel_->preview(sn, source, clamp_size(req, "width", 800, 200, 2000),
                               clamp_size(req, "height", 360, 150, 2000), svg, facts);
    };
    add(ALLOWED_GET, "/api/modules/#/preview.svg",
        [sn_of, preview](const httplib::Request& req, const std::string&, httplib::Response& res, const Captured& m) {
            uint32_t sn = 0;
            if (!sn_of(m, sn)) return send_error(res, 404, "no such module");
            std::string svg;
            json facts;
            if (const auto failed = preview(req, sn, svg, facts)) return send_json(res, *failed);
            // Names the source that was drawn, which a request for "auto" does not know
            // beforehand.
            res.set_header("X-Preview-Source", facts["source"].get<std::string>());
            res.set_content(svg, "image/svg+xml");
        });
    // The same picture with what it shows, as JSON (the page's).
    add(ALLOWED_GET, "/api/modules/#/preview",
        [sn_of, preview](const httplib::Request& req, const std::string&, httplib::Response& res, const Captured& m) {
            uint32_t sn = 0;
            if (!sn_of(m, sn)) return send_error(res, 404, "no such module");
            std::string svg;
            json facts;
            if (const auto failed = preview(req, sn, svg, facts)) return send_json(res, *failed);
            facts["svg"] = std::move(svg);
            send_json(res, Reply{200, std::move(facts)});
        });
    add(ALLOWED_GET, "/api/events",
        [this](const httplib::Request&, const std::string&, httplib::Response& res, const Captured&) {
            // The stream's release callback keeps its own copy of this pointer, so it can count
            // down without touching the server object.
            auto count = streams_;
            // Counting first and checking afterwards keeps two requests from both taking the last
            // place. fetch_add returns the old value: with 4 allowed, the fifth stream sees 4,
            // takes its count back and gets the 503.
            if (count->fetch_add(1) >= options_.max_streams) {
                count->fetch_sub(1);
                return send_error(res, 503,
                                  "too many pages are open on this server (at most " +
                                      std::to_string(options_.max_streams) + " live streams)");
            }
            // httplib calls the provider again and again for one response; these two hold its
            // state between the calls.
            auto last = std::make_shared<uint64_t>(0);
            auto started = std::make_shared<bool>(false);
            res.set_header("X-Accel-Buffering", "no");
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, last, started](std::size_t, httplib::DataSink& sink) {
                    if (!*started) {
                        *started = true;
                        *last = hub_->last();
                        // The hub's number is taken before the list is read. A change published in
                        // between is then sent once more as an event; the other way round it would
                        // be lost.
                        const Reply list = panel_->modules();
                        // "retry: 2000" tells the browser to reconnect two seconds after the
                        // stream breaks.
                        const std::string first =
                            "retry: 2000\n\n" + event_text("modules", *last, json_text(list.body["modules"]));
                        return sink.write(first.data(), first.size());
                    }
                    if (hub_->closed()) {
                        sink.done();
                        return true;
                    }
                    const std::vector<Event> events = hub_->wait(*last, options_.stream_keepalive);
                    std::string text;
                    for (const Event& e : events) {
                        text += event_text(e.type, e.seq, e.data);
                        *last = e.seq;
                    }
                    // Looked at again because stop() may have closed the hub during the wait.
                    if (hub_->closed()) {
                        sink.done();
                        return true;
                    }
                    // A line that starts with a colon is a comment the browser ignores. Sending it
                    // in quiet times makes a dropped connection show up as a failed write, which
                    // ends the stream and frees its place.
                    if (text.empty()) text = ": still here\n\n";
                    return sink.write(text.data(), text.size());
                },
                [count](bool) { count->fetch_sub(1); });
            // Wakes the poller, so a newly opened page need not wait out the rest of the second. A
            // wake-up that is missed costs one interval at most.
            cv_.notify_all();
        });
    // Adds a POST route for one module. An empty body stands for {}; "[1]" or broken JSON is
    // answered 400 before the panel is asked.
    auto post_sn = [&](const char* pattern, auto run) {
        add(ALLOWED_POST, pattern,
            [this, run](const httplib::Request&, const std::string& text, httplib::Response& res,
                        const Captured& m) {
                uint32_t sn = 0;
                if (!parse_sn(m.at(0), sn)) return send_error(res, 404, "no such module");
                json body = json::object();
                if (!text.empty()) {
                    // With false as its last argument, parse marks bad input as discarded instead
                    // of throwing, which dispatch would turn into a 500.
                    body = json::parse(text, nullptr, false);
                    if (body.is_discarded() || !body.is_object())
                        return send_error(res, 400, "the request body is not a JSON object");
                }
                send_json(res, run(*panel_, sn, body));
            });
    };
    post_sn("/api/modules/#/settings", [](Web_Panel& p, uint32_t sn, const json& b) { return p.apply(sn, b); });
    post_sn("/api/modules/#/download", [](Web_Panel& p, uint32_t sn, const json&) { return p.download(sn); });
    add(ALLOWED_POST, "/api/modules/#/!",
        [this](const httplib::Request&, const std::string&, httplib::Response& res, const Captured& m) {
            uint32_t sn = 0;
            if (!parse_sn(m.at(0), sn)) return send_error(res, 404, "no such module");
            // match_path() has let through only arm, run, stop or trigger, so at(1) is one of
            // these. A body, if sent, is ignored.
            send_json(res, panel_->action(sn, m.at(1)));
        });
    post_sn("/api/modules/#/command", [](Web_Panel& p, uint32_t sn, const json& b) {
        // Checked here because get<std::string>() throws on another type, and a mistake of the
        // caller would then be reported as a server failure.
        if (!b.contains("line") || !b["line"].is_string()) return error_reply(400, "the body needs \"line\": \"...\"");
        return p.command(sn, b["line"].get<std::string>());
    });

    auto dispatch = [routes](const httplib::Request& req, const std::string& body, httplib::Response& res) {
        const std::string path = req.path;
        std::string allowed;
        for (const Route& r : *routes) {
            Captured m;
            if (!match_path(r.pattern, path, m)) continue;
            if (req.method == r.method) {
                try {
                    r.run(req, body, res, m);
                } catch (const std::exception& e) {
                    send_error(res, 500, std::string("the server failed: ") + e.what());
                }
                return;
            }
            // The path is known but the method is not this route's; the search goes on, as a later
            // route could still take it. GET on "/api/modules/12/arm" ends as a 405 with "Allow:
            // POST".
            allowed = r.method;
        }
        if (!allowed.empty()) {
            res.set_header("Allow", allowed);
            return send_error(res, 405,
                              req.method + " " + path + " is not allowed; it takes " + allowed +
                                  (allowed == std::string(ALLOWED_POST) ? " (it changes the module)" : ""));
        }
        send_error(res, 404, "nothing at " + path);
    };
    // Requests without a body (GET, OPTIONS) and those with one, whose body
    // is read through the limit before anything runs.
    auto plain = [dispatch](const httplib::Request& req, httplib::Response& res) { dispatch(req, std::string(), res); };
    Bounded_Http& bounded = *http_;
    auto with_body = [dispatch, &bounded](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        std::string body;
        // The body is read before the path is looked at, so dispatch and the handlers get it whole
        // or are not called.
        switch (bounded.read_body(req, res, reader, body)) {
            case Bounded_Http::Body::read: return dispatch(req, body, res);
            case Bounded_Http::Body::too_large:
                // The rest of the body may still be unread, and on a kept connection it would be
                // taken for the next request.
                res.set_header("Connection", "close");
                return send_error(res, 413,
                                  "the request is larger than the server takes (a body of at most " +
                                      std::to_string(bounded.limits().body) + " bytes)");
            case Bounded_Http::Body::refused:
                res.set_header("Connection", "close");
                return send_error(res, req.is_multipart_form_data() ? 415 : 400,
                                  req.is_multipart_form_data() ? "the body is a form; the API takes JSON"
                                                               : "the request body could not be read");
        }
    };
    // The patterns take any path, so dispatch decides on 404 and 405 and they come as JSON. No
    // route takes OPTIONS, PUT, PATCH or DELETE; they are registered to get those same answers.
    s.Get(".*", plain);
    s.Options(".*", plain);
    // The handler type with a content reader leaves the body unread until with_body asks for it,
    // which is how the size limit comes to apply.
    s.Post(".*", httplib::Server::HandlerWithContentReader(with_body));
    s.Put(".*", httplib::Server::HandlerWithContentReader(with_body));
    s.Patch(".*", httplib::Server::HandlerWithContentReader(with_body));
    s.Delete(".*", httplib::Server::HandlerWithContentReader(with_body));

    panel_->attach();
    // Tells stop() that there are observers to remove.
    attached_ = true;
}

// While a page is open, the modules' status is read every second and sent
// when it changed.
void Web_Server::poll_loop() {
    // The lock is held except during the wait and the refresh. As stop() sets stopping_ under the
    // same lock, its notification cannot fall between the test and the wait.
    std::unique_lock<std::mutex> lock(m_);
    while (!stopping_) {
        // No condition is given: a timeout, a new stream and stop() all end the wait, and the
        // lines below sort them out.
        cv_.wait_for(lock, std::chrono::seconds(1));
        if (stopping_) break;
        if (streams_->load() == 0) continue;
        // Reading the modules may take long; with the lock held, stop() would have to wait before
        // it could even set stopping_.
        lock.unlock();
        try {
            panel_->refresh();
        } catch (const std::exception&) {
            // A module that fails its status read shows as such in the next one.
        }
        lock.lock();
    }
}

// The first call does the work; a later one returns at once. The hub is closed before the server
// is stopped, so that streams see closed() and give back their workers.
void Web_Server::stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (stopping_) return;
        stopping_ = true;
    }
    cv_.notify_all();
    hub_->close();
    if (http_) http_->stop();
    if (listener_.joinable()) listener_.join();
    if (poller_.joinable()) poller_.join();
    // Last, when both threads are joined and neither can use the panel any more. Skipped when
    // install() never got as far as attaching.
    if (attached_) panel_->detach();
}

}  // namespace kavex_web
