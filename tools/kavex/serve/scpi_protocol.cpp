/*
 * Turns a client's byte stream into parsed SCPI units and formats what goes back. Message_Framer
 * collects bytes across reads into whole messages, split_units cuts a message at its ';' and
 * parse_unit breaks a unit into header path and parameters; Header_Pattern and
 * setting_header_matches then compare that path with known headers. Strings and blocks may contain
 * separators, so the framer, the splitter and the parser must keep the same idea of where these
 * begin and end. The remaining functions handle the error queue, numbers, quoted strings, sample
 * blocks and the recognition of HTTP requests.
 */
#include "serve/scpi_protocol.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kavex_serve {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The cast is needed because toupper is undefined for negative values, which a plain char above
// 0x7F can have.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_front(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The length of a definite block beginning at s[0] == '#': header and body;
// 0 when s does not hold one whole block (or it is not one).
std::size_t block_size(std::string_view s, std::size_t& body_start, std::size_t& body_length) {
    // "#15hello" has one length digit, a body of 5 bytes starting at offset 3 and a total of 8. A
    // '0' after the '#' gives 0 here, as that form carries no length.
    if (s.size() < 2 || s[0] != '#' || s[1] < '1' || s[1] > '9') return 0;
    const std::size_t n = static_cast<std::size_t>(s[1] - '0');
    if (s.size() < 2 + n) return 0;
    // At most nine digits are read, so the sum cannot overflow.
    uint64_t len = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!digit(s[2 + i])) return 0;
        len = len * 10 + static_cast<uint64_t>(s[2 + i] - '0');
    }
    // Compared by subtracting from the size, which is known to be at least 2 + n, so the
    // difference cannot wrap below zero.
    if (len > s.size() - 2 - n) return 0;
    body_start = 2 + n;
    body_length = static_cast<std::size_t>(len);
    return body_start + body_length;
}

}  // namespace

const char* error_text(int code) {
    switch (code) {
        case ERR_NONE: return "No error";
        case ERR_COMMAND: return "Command error";
        case ERR_SYNTAX: return "Syntax error";
        case ERR_DATA_TYPE: return "Data type error";
        case ERR_PARAMETER_NOT_ALLOWED: return "Parameter not allowed";
        case ERR_MISSING_PARAMETER: return "Missing parameter";
        case ERR_UNDEFINED_HEADER: return "Undefined header";
        case ERR_BLOCK_DATA: return "Block data error";
        case ERR_INVALID_BLOCK: return "Invalid block data";
        case ERR_EXECUTION: return "Execution error";
        case ERR_SETTINGS_CONFLICT: return "Settings conflict";
        case ERR_DATA_OUT_OF_RANGE: return "Data out of range";
        case ERR_TOO_MUCH_DATA: return "Too much data";
        case ERR_ILLEGAL_VALUE: return "Illegal parameter value";
        case ERR_OUT_OF_MEMORY: return "Out of memory";
        case ERR_DATA_STALE: return "Data corrupt or stale";
        case ERR_HARDWARE_MISSING: return "Hardware missing";
        case ERR_DEVICE: return "Device-specific error";
        case ERR_QUEUE_OVERFLOW: return "Queue overflow";
        case ERR_QUERY_INTERRUPTED: return "Query INTERRUPTED";
        case ERR_QUERY_UNTERMINATED: return "Query UNTERMINATED";
        default: break;
    }
    // Codes without a text of their own get the name of their class, by hundreds. The -300s and
    // all positive codes end up as device-specific.
    if (code <= -100 && code > -200) return "Command error";
    if (code <= -200 && code > -300) return "Execution error";
    if (code <= -400 && code > -500) return "Query error";
    return "Device-specific error";
}

// Uses the same ranges as error_text, so a code's class text and its event bit agree; a change to
// one belongs in the other too.
uint8_t esr_bit_for(int code) {
    if (code <= -100 && code > -200) return ESR_CME;
    if (code <= -200 && code > -300) return ESR_EXE;
    if (code <= -400 && code > -500) return ESR_QYE;
    // Zero is no error and must be caught before the last line, which would report it as a device
    // error.
    if (code == 0) return 0;
    return ESR_DDE;
}

// The code stands outside the quotes and the text inside, as in -222,"Data out of range". Quotes
// within the text are doubled by quoted().
std::string format_error(const Error_Entry& e) { return std::to_string(e.code) + "," + quoted(e.text); }

std::string printable_text(std::string_view text, std::size_t max) {
    static const char* const HEX = "0123456789ABCDEF";
    // Appended piece by piece (g++ -O3 misreads a concatenation here).
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // The number of characters this byte takes once written: a backslash is doubled, printable
        // ASCII stays as it is, and anything else becomes \x and two hex digits. A UTF-8 letter of
        // two bytes thus comes out as eight characters, such as \xC3\xA9.
        const std::size_t width = c == '\\' ? 2 : (c >= 0x20 && c <= 0x7E) ? 1 : 4;
        // Tested before writing, so an escape is never cut in half. The dots come on top of max,
        // which makes the longest result max + 3.
        if (out.size() + width > max) {
            out.append("...");
            return out;
        }
        if (c == '\\') {
            out.append("\\\\");
        } else if (width == 1) {
            out.push_back(ch);
        } else {
            out.append("\\x");
            // High half of the byte first, then the low half.
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

// The detail follows the standard text after a ';' and passes through printable_text, so bytes a
// client sent cannot put line ends into its own error answer.
void Error_Queue::push(int code, const std::string& detail) {
    Error_Entry e{code, error_text(code)};
    if (!detail.empty()) {
        e.text.push_back(';');
        e.text.append(printable_text(detail));
    }
    // One place is kept back for the overflow mark. With a capacity of 4, three errors are stored,
    // the fourth is replaced by the mark and a fifth changes nothing.
    if (q_.size() < capacity_ - 1) {
        q_.push_back(std::move(e));
    } else if (q_.size() == capacity_ - 1) {
        // The last place holds the overflow mark; what comes later is lost
        // until the client reads.
        q_.push_back(Error_Entry{ERR_QUEUE_OVERFLOW, error_text(ERR_QUEUE_OVERFLOW)});
    }
}

Error_Entry Error_Queue::pop() {
    // An empty queue is a normal case and gives code 0, so the caller needs no test of its own.
    if (q_.empty()) return Error_Entry{0, "No error"};
    Error_Entry e = std::move(q_.front());
    q_.pop_front();
    return e;
}

// Lengths are compared first, so an abbreviation does not match a longer word; callers test the
// short and the long form separately.
bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// --- framing ------------------------------------------------------------------

bool Message_Framer::in_block() const {
    // A '#' just received counts as well, although the next byte may show that it began a number
    // such as #H1F.
    return state_ == State::hash || state_ == State::block_length || state_ == State::block_body ||
           state_ == State::block_skip;
}

// Only notes the error and moves to discard. The client hears of it when end_message makes the
// frame at the line end, so a bad message still yields exactly one frame.
void Message_Framer::drop(int error, std::string detail) {
    // The rest of the message up to its line end is dropped with it.
    if (!dropping_) {
        drop_error_ = error;
        drop_detail_ = std::move(detail);
    }
    dropping_ = true;
    cur_.clear();
    // clear() alone would keep the memory, which may be large after a block.
    cur_.shrink_to_fit();
    state_ = State::discard;
}

// Makes one frame per line end, holding either the message or the error, then resets the state so
// that nothing leaks into the next message. An empty line gives an empty message.
void Message_Framer::end_message(std::vector<Frame>& out) {
    Frame f;
    if (dropping_) {
        f.error = drop_error_;
        f.detail = std::move(drop_detail_);
    } else {
        if (!cur_.empty() && cur_.back() == '\r') cur_.pop_back();
        f.message = std::move(cur_);
    }
    out.push_back(std::move(f));
    // The string may have been moved from above; clear() puts it back into a known state before it
    // is used again.
    cur_.clear();
    text_bytes_ = 0;
    dropping_ = false;
    drop_error_ = 0;
    drop_detail_.clear();
    state_ = State::text;
}

void Message_Framer::text_byte(char c, std::vector<Frame>& out) {
    if (c == '\n') return end_message(out);
    // Counts text only: block bodies are added elsewhere and have their own limit, so a short
    // command with a large block is not refused as a long line.
    if (++text_bytes_ > limits_.max_line)
        return drop(ERR_TOO_MUCH_DATA, "message longer than " + std::to_string(limits_.max_line) + " bytes");
    cur_ += c;
    if (c == '"' || c == '\'') {
        quote_ = c;
        state_ = State::quote;
    } else if (c == '#') {
        // The '#' is already stored; the next byte decides whether it opens a block.
        state_ = State::hash;
    }
}

// The bytes may arrive cut at any place, even within a block's length digits, because all progress
// is held in members. One call can add no frame or several. Cases that leave i alone have the same
// byte looked at again in the new state.
void Message_Framer::feed(const char* data, std::size_t size, std::vector<Frame>& out) {
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i];
        switch (state_) {
            case State::text:
                text_byte(c, out);
                ++i;
                break;
            case State::quote:
                if (c == '\n') {
                    end_message(out);  // the unit parser reports the open string
                } else if (++text_bytes_ > limits_.max_line) {
                    drop(ERR_TOO_MUCH_DATA, "message longer than " + std::to_string(limits_.max_line) + " bytes");
                } else {
                    cur_ += c;
                    // A doubled quote needs no case of its own: the first one closes the string
                    // and the second opens it again at once.
                    if (c == quote_) state_ = State::text;
                }
                ++i;
                break;
            case State::hash:
                if (c == '0') {
                    // Without a length there is no telling a line end in the data from the end of
                    // the message, so the form is refused and the rest of the line dropped.
                    drop(ERR_INVALID_BLOCK, "indefinite-length blocks (#0) are not accepted");
                    ++i;
                } else if (c >= '1' && c <= '9') {
                    digits_ = c - '0';
                    length_.clear();
                    cur_ += c;
                    ++text_bytes_;
                    state_ = State::block_length;
                    ++i;
                } else {
                    state_ = State::text;  // "#H1F": a number, no block
                }
                break;
            case State::block_length:
                if (!digit(c)) {
                    drop(ERR_INVALID_BLOCK, "the block length is not " + std::to_string(digits_) + " digits");
                    break;  // the byte is looked at again while dropping (it may end the message)
                }
                length_ += c;
                cur_ += c;
                ++text_bytes_;
                ++i;
                if (static_cast<int>(length_.size()) == digits_) {
                    // One to nine digits were collected, so the conversion cannot overflow.
                    remaining_ = std::strtoull(length_.c_str(), nullptr, 10);
                    if (remaining_ > limits_.max_block) {
                        const uint64_t skip = remaining_;
                        drop(ERR_BLOCK_DATA, "block of " + std::to_string(skip) + " bytes, more than the " +
                                                 std::to_string(limits_.max_block) + " taken");
                        // Has to come after drop(), which sets the discard state. The body must
                        // still be counted off, or a '\n' byte inside it would end the message
                        // early and the remaining data would be read as commands.
                        remaining_ = skip;
                        state_ = remaining_ ? State::block_skip : State::discard;
                    } else {
                        // The length has passed the limit by now, so the announced size can be
                        // reserved in one go.
                        cur_.reserve(cur_.size() + remaining_);
                        // An empty block, "#10", has no body to wait for and returns to text
                        // directly.
                        state_ = remaining_ ? State::block_body : State::text;
                    }
                }
                break;
            case State::block_body: {
                // The minimum is taken in 64 bits before narrowing. The body is copied in runs
                // without looking at the bytes, so quotes and line ends in it mean nothing.
                const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(remaining_, size - i));
                cur_.append(data + i, n);
                i += n;
                remaining_ -= n;
                if (remaining_ == 0) state_ = State::text;
                break;
            }
            case State::block_skip: {
                // An oversized block is counted out so the stream stays in step.
                const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(remaining_, size - i));
                i += n;
                remaining_ -= n;
                // The block is over but the message is not: the rest up to the line end belongs to
                // the refused message.
                if (remaining_ == 0) state_ = State::discard;
                break;
            }
            case State::discard:
                // This is where a dropped message finally becomes an error frame.
                if (c == '\n') end_message(out);
                ++i;
                break;
        }
    }
}

// --- units ----------------------------------------------------------------------

bool split_units(std::string_view m, std::vector<std::string_view>& units, int& error, std::string& detail) {
    // The units are views into m, so the message must outlive them. When the result is false,
    // units may hold the pieces found so far and is not to be used.
    units.clear();
    std::size_t start = 0, i = 0;
    auto add = [&](std::size_t end) {
        const std::string_view u = trim(m.substr(start, end - start));
        // Trimming serves only to recognise a blank unit, as in "*CLS;;*RST". The untrimmed piece
        // is stored, because blanks at its end can be the last bytes of a block.
        if (!u.empty()) units.push_back(m.substr(start, end - start));
    };
    while (i < m.size()) {
        const char c = m[i];
        if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            for (;;) {
                j = m.find(c, j);
                if (j == std::string_view::npos) {
                    error = ERR_SYNTAX;
                    detail = "string not closed";
                    return false;
                }
                if (j + 1 < m.size() && m[j + 1] == c) {
                    // 'it''s; ok' stays one string: both quotes are stepped over and the search
                    // for the closing one goes on.
                    j += 2;  // a doubled quote inside
                    continue;
                }
                break;
            }
            i = j + 1;
        } else if (c == '#' && i + 1 < m.size() && m[i + 1] >= '1' && m[i + 1] <= '9') {
            std::size_t body = 0, length = 0;
            const std::size_t n = block_size(m.substr(i), body, length);
            if (n == 0) {
                error = ERR_INVALID_BLOCK;
                detail = "block shorter than its length";
                return false;
            }
            // Jumps over header and body together, so a byte of the data that happens to be ';'
            // does not split the unit.
            i += n;
        } else if (c == ';') {
            add(i);
            start = ++i;
        } else {
            ++i;
        }
    }
    // The last unit has no ';' behind it.
    add(m.size());
    return true;
}

// A blank unit gives true with an empty path, which execute_message skips. When the result is
// false, error and detail are set and out may be half filled.
bool parse_unit(std::string_view unit, Program_Unit& out, int& error, std::string& detail) {
    out = Program_Unit{};
    std::string_view s = unit;
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    std::size_t h = 0;
    while (h < s.size() && !space(s[h])) ++h;
    const std::string_view header = s.substr(0, h);
    // Keeps the header as the client wrote it, '?' included, for use in error texts.
    out.header = std::string(header);
    std::string_view rest = s.substr(h);
    if (header.empty()) return true;

    std::string_view name = header;
    if (name.back() == '?') {
        out.query = true;
        name.remove_suffix(1);
    }
    auto bad_header = [&](int code) {
        error = code;
        detail = std::string(header);
        return false;
    };
    if (name.front() == '*') {
        out.common = true;
        name.remove_prefix(1);
        if (name.empty()) return bad_header(ERR_SYNTAX);
        // Common commands are letters only and always make a path of one node.
        for (char c : name)
            if (!std::isalpha(static_cast<unsigned char>(c))) return bad_header(ERR_SYNTAX);
        out.path.push_back(std::string(name));
    } else {
        if (name.front() == ':') {
            out.absolute = true;
            name.remove_prefix(1);
        }
        while (true) {
            const std::size_t colon = name.find(':');
            const std::string_view m = name.substr(0, colon);
            // Catches an empty node, so "SYST::ERR" and "SYST:ERR:" are both syntax errors, as is
            // a node that begins with a digit.
            if (m.empty() || !std::isalpha(static_cast<unsigned char>(m.front()))) return bad_header(ERR_SYNTAX);
            for (char c : m)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return bad_header(ERR_SYNTAX);
            out.path.push_back(std::string(m));
            if (colon == std::string_view::npos) break;
            // Steps past the colon too. A header that ends in one leaves name empty, and the next
            // pass refuses it.
            name.remove_prefix(colon + 1);
        }
    }

    // Parameters: comma-separated tokens, strings and blocks. Only the front
    // is trimmed: a block's last bytes may be blanks.
    rest = trim_front(rest);
    while (!rest.empty()) {
        Param p;
        if (rest.front() == '"' || rest.front() == '\'') {
            const char q = rest.front();
            p.kind = Param_Kind::string;
            std::size_t i = 1;
            bool closed = false;
            while (i < rest.size()) {
                if (rest[i] == q) {
                    if (i + 1 < rest.size() && rest[i + 1] == q) {
                        // Two quotes within a string stand for one, so "a""b" becomes a"b. This
                        // undoes what quoted() does.
                        p.value += q;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                p.value += rest[i++];
            }
            if (!closed) {
                error = ERR_SYNTAX;
                detail = "string not closed";
                return false;
            }
            rest = rest.substr(i);
        } else if (rest.front() == '#' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9') {
            std::size_t body = 0, length = 0;
            // '0' is let into this branch although block_size refuses it, so that #0 gets a
            // message of its own instead of being read as a token.
            const std::size_t n = block_size(rest, body, length);
            if (n == 0) {
                error = ERR_INVALID_BLOCK;
                detail = rest[1] == '0' ? "indefinite-length blocks (#0) are not accepted" : "bad block header";
                return false;
            }
            p.kind = Param_Kind::block;
            // Only the body is stored, byte for byte and without the '#' header.
            p.value = std::string(rest.substr(body, length));
            rest = rest.substr(n);
        } else {
            const std::size_t comma = rest.find(',');
            p.value = std::string(trim(rest.substr(0, comma)));
            if (p.value.empty()) {
                error = ERR_SYNTAX;
                detail = "empty parameter";
                return false;
            }
            // A quote within a bare token, as in 1"abc", points to a missing comma or quote and is
            // refused.
            for (char c : p.value)
                if (c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20) {
                    error = ERR_SYNTAX;
                    detail = "bad character in parameter";
                    return false;
                }
            // The comma is left in place, so that the separator check below works the same for
            // tokens, strings and blocks.
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma);
        }
        out.params.push_back(std::move(p));
        rest = trim_front(rest);
        if (rest.empty()) break;
        // After a string or a block only blanks and a comma may follow; "abc"5 stops here.
        if (rest.front() != ',') {
            error = ERR_SYNTAX;
            detail = "parameters not separated by ','";
            return false;
        }
        rest = trim_front(rest.substr(1));
        // "1," ends with a separator and no value behind it. "1,,2" is caught in the token branch
        // of the next pass, where the value comes out empty.
        if (rest.empty()) {
            error = ERR_SYNTAX;
            detail = "empty parameter";
            return false;
        }
    }
    return true;
}

// --- headers --------------------------------------------------------------------

Header_Pattern::Header_Pattern(std::string_view pattern) {
    // Capitals make the short form and all letters the long one: "SYSTem:ERRor[:NEXT]" gives
    // SYST/SYSTEM, ERR/ERROR and an optional NEXT. Each pass reads one node, and a pair of
    // brackets may enclose only one.
    std::size_t i = 0;
    while (i < pattern.size()) {
        Node n;
        if (pattern[i] == '[') {
            n.optional = true;
            ++i;
        }
        // The colon may stand on either side of the letters: "[:NEXT]" has it here, "[SOURce:]"
        // after the letters.
        if (i < pattern.size() && pattern[i] == ':') ++i;
        while (i < pattern.size() && std::isalpha(static_cast<unsigned char>(pattern[i]))) {
            if (std::isupper(static_cast<unsigned char>(pattern[i]))) n.short_form += pattern[i];
            n.long_form += upper(pattern[i]);
            ++i;
        }
        if (i < pattern.size() && pattern[i] == '#') {
            n.suffix = true;
            ++i;
        }
        if (i < pattern.size() && pattern[i] == ':') ++i;
        if (i < pattern.size() && pattern[i] == ']') {
            ++i;
            if (i < pattern.size() && pattern[i] == ':') ++i;
        }
        // Without a letter nothing may have been consumed, and the loop would not end; the nodes
        // read so far are kept.
        if (n.long_form.empty()) break;
        nodes_.push_back(std::move(n));
    }
}

// Matches nodes against path entries by recursion, trying an optional node first as absent and
// then as present. For "[SOURce:]DATA[:DAC]" and SOUR:DATA, leaving SOURce out fails on DATA
// against SOUR; taking it matches, and the missing DAC is then left out.
bool Header_Pattern::match_from(std::size_t node, std::size_t token, const std::vector<std::string>& path,
                                int& suffix) const {
    // The pattern is used up, so the path must be too; extra nodes from the client make it a
    // different header.
    if (node == nodes_.size()) return token == path.size();
    const Node& n = nodes_[node];
    if (n.optional && match_from(node + 1, token, path, suffix)) return true;
    if (token == path.size()) return false;
    std::string_view m = path[token];
    int given = 0;
    if (n.suffix) {
        std::size_t d = m.size();
        while (d > 0 && digit(m[d - 1])) --d;
        if (d < m.size()) {
            // Six digits at most keep the value well within an int for atoi.
            if (m.size() - d > 6) return false;
            given = std::atoi(std::string(m.substr(d)).c_str());
            if (given < 1) return false;
            m = m.substr(0, d);
        }
    }
    if (!iequal(m, n.short_form) && !iequal(m, n.long_form)) return false;
    if (!match_from(node + 1, token + 1, path, suffix)) return false;
    // Written only once the rest has matched, so a failed attempt leaves no trace. 0 means that
    // the client sent no number, as a number below 1 is refused above.
    if (n.suffix) suffix = given;
    return true;
}

bool Header_Pattern::match(const std::vector<std::string>& path, int& suffix) const {
    // Gives the caller 0 for a pattern without a suffix and for a path that does not match.
    suffix = 0;
    return match_from(0, 0, path, suffix);
}

namespace {

// A mnemonic split into its letters and its trailing digits.
void split_suffix(std::string_view m, std::string_view& letters, std::string_view& digits) {
    std::size_t d = m.size();
    while (d > 0 && digit(m[d - 1])) --d;
    letters = m.substr(0, d);
    digits = m.substr(d);
}

// The suffixes are equal as numbers ("01" is 1); none stands for 1.
bool same_suffix(std::string_view sent, std::string_view wanted) {
    auto value = [](std::string_view s) -> long {
        if (s.empty()) return 1;
        if (s.size() > 6) return -1;
        return std::atol(std::string(s).c_str());
    };
    // More than six digits count as -1. The second test is needed because two such suffixes would
    // otherwise be equal to each other.
    return value(sent) == value(wanted) && value(sent) >= 0;
}

// Compares one node of a setting's header with one sent by the client. A node written VOLTage2
// takes VOLT2 and voltage02 but not VOLT, which stands for number 1.
bool node_matches(std::string_view node, std::string_view token) {
    std::string_view letters, digits, sent_letters, sent_digits;
    split_suffix(node, letters, digits);
    split_suffix(token, sent_letters, sent_digits);
    std::string short_form, long_form;
    for (char c : letters) {
        if (std::isupper(static_cast<unsigned char>(c))) short_form += c;
        long_form += upper(c);
    }
    if (!iequal(sent_letters, short_form) && !iequal(sent_letters, long_form)) return false;
    // A mnemonic without a suffix in the header takes none.
    if (digits.empty()) return sent_digits.empty();
    return same_suffix(sent_digits, digits);
}

}  // namespace

bool setting_header_matches(std::string_view header, const std::vector<std::string>& path) {
    // The table's headers are written without SOURce, so a leading one is skipped. It is kept when
    // it is the whole path, since nothing would be left to compare.
    std::size_t at = 0;
    // [SOURce:]
    if (path.size() > 1 && (iequal(path[0], "SOUR") || iequal(path[0], "SOURCE"))) at = 1;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = header.find(':', from);
        const std::string_view node = header.substr(from, colon == std::string_view::npos ? std::string_view::npos
                                                                                           : colon - from);
        // Nodes are paired one to one; unlike in Header_Pattern, none can be left out.
        if (at >= path.size() || node.empty() || !node_matches(node, path[at])) return false;
        ++at;
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    // Path entries left over mean that the client named something below this setting.
    return at == path.size();
}

// --- values -------------------------------------------------------------------------

bool parse_number(std::string_view text, double& value, bool hz) {
    // Takes "#H1F" (31), "#B101" (5) and "#Q17" (15) as well as decimal numbers. The value is
    // meaningful only when the result is true.
    text = trim(text);
    if (text.size() > 2 && text[0] == '#') {
        int base = 0;
        switch (upper(text[1])) {
            case 'H': base = 16; break;
            case 'B': base = 2; break;
            case 'Q': base = 8; break;
            default: return false;
        }
        const std::string digits(text.substr(2));
        // Sixteen digits are 64 bits in hexadecimal and fewer in the other bases, so strtoull
        // cannot overflow.
        if (digits.size() > 16) return false;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
        // strtoull takes a sign and would wrap "-1" to a huge number, so signs are refused here.
        // The end test rejects digits outside the base, such as #B12.
        if (end == digits.c_str() || *end != '\0' || digits.front() == '-' || digits.front() == '+') return false;
        value = static_cast<double>(v);
        return true;
    }
    double scale = 1.0;
    if (hz) {
        // HZ must stay last: "10MHZ" ends in HZ too, and taking that off first would leave "10M",
        // which is no number. "2.5 MHz" becomes 2.5 with a scale of 1e6.
        static const std::pair<const char*, double> UNITS[] = {{"GHZ", 1e9}, {"MHZ", 1e6}, {"KHZ", 1e3}, {"HZ", 1.0}};
        for (const auto& [unit, s] : UNITS) {
            const std::size_t n = std::strlen(unit);
            if (text.size() > n && iequal(text.substr(text.size() - n), unit)) {
                text = trim(text.substr(0, text.size() - n));
                scale = s;
                break;
            }
        }
    }
    if (text.empty() || text.size() > 64) return false;
    // strtod also accepts "inf", "nan" and hexadecimal forms; this filter keeps them out.
    for (char c : text)
        if (!(digit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be used up, so "1-2" fails although its characters pass the filter.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    value = v * scale;
    // Checked again because the scale can carry a large finite number over the limit.
    return std::isfinite(value);
}

// Takes only these four spellings; any other number, even 2, is refused and value is left alone.
bool parse_bool(std::string_view text, bool& value) {
    text = trim(text);
    if (iequal(text, "ON") || text == "1") return value = true, true;
    if (iequal(text, "OFF") || text == "0") return value = false, true;
    return false;
}

// Doubles each inner quote, so say "hi" is sent as "say ""hi""".
std::string quoted(std::string_view text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"') s += '"';
        s += c;
    }
    return s + "\"";
}

std::string definite_block(std::string_view bytes) {
    // Appended piece by piece (g++ -O3 misreads a concatenation here).
    const std::string len = std::to_string(bytes.size());
    std::string s;
    s.reserve(2 + len.size() + bytes.size());
    s += '#';
    // The number of length digits is itself a single digit, so the form holds for bodies up to
    // 999999999 bytes. A body of 1000 bytes begins with "#41000".
    s += static_cast<char>('0' + len.size());
    s += len;
    s.append(bytes);
    return s;
}

// Reads the low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1. An odd size is refused
// before codes is touched.
bool block_codes(std::string_view bytes, std::vector<int16_t>& codes) {
    if (bytes.size() % 2 != 0) return false;
    codes.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Going through uint8_t prevents sign extension; a low byte of 0x80 would otherwise set
        // all the bits of the high byte.
        const auto lo = static_cast<uint8_t>(bytes[2 * i]), hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        codes[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }
    return true;
}

// Writes the byte order that block_codes reads. The codes 0x1234 and 0x0001 become the bytes 34 12
// 01 00 behind "#14".
std::string codes_block(const std::vector<uint16_t>& codes) {
    std::string bytes(codes.size() * 2, '\0');
    for (std::size_t i = 0; i < codes.size(); ++i) {
        bytes[2 * i] = static_cast<char>(codes[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(codes[i] >> 8);
    }
    return definite_block(bytes);
}

// --- HTTP -------------------------------------------------------------------------------

Http_Verdict http_start(std::string_view first, bool line_complete) {
    // The blank after each method is part of the test, so a word that merely begins with GET is
    // not taken for a request.
    static const std::string_view METHODS[] = {"GET ", "POST ", "PUT ", "OPTIONS ", "HEAD "};
    bool could_be = false;
    for (std::string_view m : METHODS) {
        if (first.substr(0, m.size()) == m) return Http_Verdict::yes;
        // The bytes received so far may be the start of a method: "PO" stays undecided, while "*I"
        // can be ruled out at once.
        if (first.size() < m.size() && m.substr(0, first.size()) == first) could_be = true;
    }
    if (line_complete) {
        // Any request line: "METHOD target HTTP/1.1".
        std::string_view l = first.substr(0, first.find('\n'));
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // Both endings are nine characters long, blank included. This recognises methods outside
        // the list, such as DELETE, once their whole line is there.
        if (l.size() >= 9 && (l.substr(l.size() - 9) == " HTTP/1.1" || l.substr(l.size() - 9) == " HTTP/1.0"))
            return Http_Verdict::yes;
        if (is_host_line(l)) return Http_Verdict::yes;
        return Http_Verdict::no;
    }
    // Waiting for more bytes makes sense only while a listed method is still possible.
    return could_be ? Http_Verdict::undecided : Http_Verdict::no;
}

bool is_host_line(std::string_view line) { return line.size() >= 5 && iequal(line.substr(0, 5), "host:"); }

}  // namespace kavex_serve
