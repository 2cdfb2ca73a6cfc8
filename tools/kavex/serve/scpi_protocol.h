#pragma once
// The text protocol of `kavex serve`, as pure functions a test or a fuzzer
// calls without a socket or a module: framing a byte stream into messages
// (LF-terminated, CR LF accepted, definite-length blocks counted so a LF
// inside one does not end the message), splitting a message into program
// units, parsing a unit's header and parameters, matching headers against
// the command tree's patterns, the error queue and the answer formats.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavex_serve {

// SCPI error codes the server queues.
enum Scpi_Error : int {
    ERR_NONE = 0,
    ERR_COMMAND = -100,
    ERR_SYNTAX = -102,
    ERR_DATA_TYPE = -104,
    ERR_PARAMETER_NOT_ALLOWED = -108,
    ERR_MISSING_PARAMETER = -109,
    ERR_UNDEFINED_HEADER = -113,
    ERR_BLOCK_DATA = -160,
    ERR_INVALID_BLOCK = -161,
    ERR_EXECUTION = -200,
    ERR_SETTINGS_CONFLICT = -221,
    ERR_DATA_OUT_OF_RANGE = -222,
    ERR_TOO_MUCH_DATA = -223,
    ERR_ILLEGAL_VALUE = -224,
    ERR_OUT_OF_MEMORY = -225,
    ERR_DATA_STALE = -230,
    ERR_HARDWARE_MISSING = -241,
    ERR_DEVICE = -300,
    ERR_QUEUE_OVERFLOW = -350,
    ERR_QUERY_INTERRUPTED = -410,
    ERR_QUERY_UNTERMINATED = -420,
};

// The standard text of a code ("Undefined header"); "Device-specific error"
// for the module's own (positive) codes.
const char* error_text(int code);
// The event status register bit a code sets: command, execution,
// device-dependent or query error.
uint8_t esr_bit_for(int code);

constexpr uint8_t ESR_OPC = 0x01, ESR_QYE = 0x04, ESR_DDE = 0x08, ESR_EXE = 0x10, ESR_CME = 0x20, ESR_PON = 0x80;

// Text from a client (or about it) made safe for an error text: printable
// ASCII stays, a backslash becomes \\, every other byte \xNN, so any client's
// decoder reads it; cut at `max` characters with "..." after it.
constexpr std::size_t DETAIL_MAX = 512;
std::string printable_text(std::string_view text, std::size_t max = DETAIL_MAX);

// One error as SYST:ERR? gives it.
struct Error_Entry {
    int code = 0;
    std::string text;  // the standard text, then ";" and the detail when there is one
};
// -113,"Undefined header;FOO" (quotes inside doubled).
std::string format_error(const Error_Entry& e);

// The bounded FIFO of errors. When it is full, the newest entry becomes
// -350 "Queue overflow" and later errors are dropped until one is read. A
// detail is kept as printable_text makes it.
class Error_Queue {
public:
    explicit Error_Queue(std::size_t capacity = 16) : capacity_(capacity < 2 ? 2 : capacity) {}
    void push(int code, const std::string& detail = {});
    // The oldest entry, or 0,"No error".
    Error_Entry pop();
    std::size_t size() const { return q_.size(); }
    void clear() { q_.clear(); }

private:
    std::size_t capacity_;
    std::deque<Error_Entry> q_;
};

// --- framing ---------------------------------------------------------------
struct Framer_Limits {
    std::size_t max_line = 64 * 1024;          // text bytes of one message, blocks not counted
    std::size_t max_block = 64 * 1024 * 1024;  // bytes of one block
};

// One message out of the stream: its bytes without the line end, or an error
// (the message was dropped whole).
struct Frame {
    std::string message;
    int error = 0;
    std::string detail;
};

class Message_Framer {
public:
    explicit Message_Framer(Framer_Limits limits = {}) : limits_(limits) {}
    // Takes the next bytes; complete messages (and dropped ones) go to `out`.
    void feed(const char* data, std::size_t size, std::vector<Frame>& out);
    // Part of a message is waiting for its end.
    bool mid_message() const { return state_ != State::text || !cur_.empty() || dropping_; }
    // A block has begun and not all its bytes have come.
    bool in_block() const;
    // Bytes of the current (unfinished) message so far.
    std::size_t pending() const { return cur_.size(); }

private:
    enum class State { text, quote, hash, block_length, block_body, block_skip, discard };
    void drop(int error, std::string detail);
    void text_byte(char c, std::vector<Frame>& out);
    void end_message(std::vector<Frame>& out);

    Framer_Limits limits_;
    State state_ = State::text;
    std::string cur_;
    std::size_t text_bytes_ = 0;
    char quote_ = 0;
    int digits_ = 0;
    std::string length_;
    uint64_t remaining_ = 0;
    bool dropping_ = false;
    int drop_error_ = 0;
    std::string drop_detail_;
};

// --- units and parameters ---------------------------------------------------
enum class Param_Kind { token, string, block };
struct Param {
    Param_Kind kind = Param_Kind::token;
    std::string value;  // the token, the string's text (quotes undone) or the block's bytes
};

struct Program_Unit {
    bool common = false;    // "*IDN?" and the like
    bool absolute = false;  // the header began with ':'
    bool query = false;
    std::vector<std::string> path;  // header mnemonics, as sent ("SOUR", "FREQ", "MARK2")
    std::string header;             // the header as sent, for error texts
    std::vector<Param> params;
};

// Splits a message into units at ';' outside strings and blocks. Empty units
// (";;") are skipped. False with `error` / `detail` for a string or block
// that does not end inside the message.
bool split_units(std::string_view message, std::vector<std::string_view>& units, int& error, std::string& detail);
// Parses one unit. False with `error` and `detail` for a bad header or
// parameter list; an empty unit gives a unit with an empty path.
bool parse_unit(std::string_view unit, Program_Unit& out, int& error, std::string& detail);

// A header pattern: mnemonics in long form with the short form in upper case,
// optional ones in brackets, '#' for a numeric suffix:
// "[SOURce:]FUNCtion[:SHAPe]", "MARKer#:STARt", "SYSTem:ERRor[:NEXT]".
class Header_Pattern {
public:
    explicit Header_Pattern(std::string_view pattern);
    // True when `path` matches; `suffix` is the numeric suffix given (0 when none).
    bool match(const std::vector<std::string>& path, int& suffix) const;

private:
    struct Node {
        std::string long_form, short_form;  // upper case
        bool optional = false;
        bool suffix = false;
    };
    bool match_from(std::size_t node, std::size_t token, const std::vector<std::string>& path, int& suffix) const;
    std::vector<Node> nodes_;
};

// A setting's header (DOZ::Setting::scpi: "MARKer1:STARt", each mnemonic's
// short form in capitals, its digits a numeric suffix) below an optional
// SOURce node: true when `path` names it. A mnemonic sent without digits
// stands for suffix 1; one with digits names that suffix only.
bool setting_header_matches(std::string_view header, const std::vector<std::string>& path);

// Numbers: decimal and real with exponent, #H hexadecimal, #B binary, #Q
// octal; with `hz`, a frequency unit (HZ, KHZ, MHZ, GHZ) may follow.
bool parse_number(std::string_view text, double& value, bool hz = false);
// ON / OFF / 1 / 0 (case-insensitive).
bool parse_bool(std::string_view text, bool& value);
// Equal but for the case of ASCII letters (mnemonics, keywords).
bool iequal(std::string_view a, std::string_view b);
// A string for an answer: quoted, inner quotes doubled.
std::string quoted(std::string_view text);
// A definite-length block: "#<n><length><bytes>" (fewer than 10^9 bytes).
std::string definite_block(std::string_view bytes);
// Little-endian int16 codes from a block's bytes (false for an odd count).
bool block_codes(std::string_view bytes, std::vector<int16_t>& codes);
std::string codes_block(const std::vector<uint16_t>& codes);

// --- HTTP ---------------------------------------------------------------------
enum class Http_Verdict { no, yes, undecided };
// The first bytes of a connection: an HTTP request line (GET, POST, PUT,
// OPTIONS, HEAD, or any "METHOD target HTTP/1.x" line once it is complete)?
// Undecided while the bytes could still become one of the methods.
Http_Verdict http_start(std::string_view first_bytes, bool line_complete);
// A header line "Host: ..." (case-insensitive).
bool is_host_line(std::string_view line);

}  // namespace kavex_serve
