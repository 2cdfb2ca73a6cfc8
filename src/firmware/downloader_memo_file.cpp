/*
 * Keeps the downloader memo as a text file: a magic first line, then one line per module, newest
 * last. Reading takes a shared lock, loads a bounded amount of text and parses it line by line,
 * skipping bad lines with a warning. A change takes the exclusive lock, reads the file again, lets
 * the caller edit the entries and replaces the file by a rename. A file with a foreign first line
 * is neither used nor overwritten. Failures end in a warning and a return value.
 */
#include "firmware/downloader_memo_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include <kavex/warning_sink.h>
#include "support/format.h"

namespace DOZ {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_TEXT = 59;     // an identity text of the 0xFF answer
constexpr std::size_t MAX_BACKEND = 32;

// The inverse of Line_Reader::text. Bytes outside printable ASCII are escaped, so a line end
// inside a name becomes \x0A and the entry stays on one line.
std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += ch;
        } else if (c < 0x20 || c > 0x7E) {
            q += sformat("\\x%02X", c);
        } else {
            q += ch;
        }
    }
    return q + "\"";
}

bool backend_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a line's fields in their order; any departure fails it for good.
class Line_Reader {
public:
    // Keeps a view, not a copy: the line's text must outlive the reader.
    explicit Line_Reader(std::string_view s) : s_(s) {}
    bool ok() const { return ok_; }
    bool done() const { return ok_ && s_.empty(); }

    bool word(std::string_view w) {
        // When fewer characters are left than w has, substr gives the shorter rest, which compares
        // unequal and fails the reader.
        if (!ok_ || s_.substr(0, w.size()) != w) return ok_ = false;
        s_.remove_prefix(w.size());
        return true;
    }
    std::string token() {
        std::size_t n = 0;
        while (n < s_.size() && backend_char(s_[n])) ++n;
        // An overlong name fails as a whole; it is not cut to 32.
        if (!ok_ || n == 0 || n > MAX_BACKEND) {
            ok_ = false;
            return {};
        }
        std::string t(s_.substr(0, n));
        s_.remove_prefix(n);
        return t;
    }
    // Reads at most five digits, enough for 65535. Base 10 takes "0" but refuses "07"; base 16
    // allows leading zeros because the writer pads the pid to four digits. from_chars accepts no
    // sign for an unsigned value, and without a digit n is 0.
    uint32_t number(uint32_t max, int base) {
        uint32_t v = 0;
        const auto [end, ec] = std::from_chars(s_.data(), s_.data() + s_.size(), v, base);
        const std::size_t n = static_cast<std::size_t>(end - s_.data());
        // Digits only: no sign, no leading zeros beyond the number's own.
        if (!ok_ || ec != std::errc() || v > max || n == 0 || n > 5 || (base == 10 && n > 1 && s_[0] == '0')) {
            ok_ = false;
            return 0;
        }
        s_.remove_prefix(n);
        return v;
    }
    // Undoes quoted(): the text runs to the first unescaped quote, and a raw byte outside
    // printable ASCII fails it.
    std::string text() {
        std::string t;
        if (!ok_ || s_.empty() || s_[0] != '"') return fail();
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= s_.size()) return fail();
            const char c = s_[i];
            if (c == '"') break;
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return fail();
            if (c != '\\') {
                t += c;
            } else if (i + 1 < s_.size() && (s_[i + 1] == '"' || s_[i + 1] == '\\')) {
                t += s_[++i];
            } else if (i + 3 < s_.size() && s_[i + 1] == 'x' && hex_digit(s_[i + 2]) >= 0 && hex_digit(s_[i + 3]) >= 0) {
                const int v = hex_digit(s_[i + 2]) * 16 + hex_digit(s_[i + 3]);
                if (v == 0) return fail();  // no text of an answer holds a NUL
                t += static_cast<char>(v);
                // With the loop's own ++i this steps over the four characters of \xHH.
                i += 3;
            } else {
                return fail();
            }
            // Counts decoded bytes, so an escape such as \x41 counts as one and the 60th byte
            // fails.
            if (t.size() > MAX_TEXT) return fail();
        }
        s_.remove_prefix(i + 1);
        return t;
    }

private:
    std::string fail() {
        ok_ = false;
        return {};
    }
    std::string_view s_;
    bool ok_ = true;
};

// An flock on "<file>.lock", released when it goes.
class Memo_Lock {
public:
    // The lock is on a file of its own because the memo is replaced by a rename: a lock on the
    // memo would stay with the old file while others locked the new one. The lock file is left in
    // place afterwards.
    Memo_Lock(const fs::path& file, int how) {
        const std::string lock = file.string() + ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            why_ = lock + ": cannot be opened: " + std::strerror(errno);
            return;
        }
        // Waits until the lock is free; a signal that interrupts the wait starts it again.
        while (::flock(fd_, how) != 0) {
            if (errno == EINTR) continue;
            why_ = lock + ": cannot be locked: " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~Memo_Lock() {
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Memo_Lock(const Memo_Lock&) = delete;
    Memo_Lock& operator=(const Memo_Lock&) = delete;
    bool held() const { return fd_ >= 0; }
    const std::string& why() const { return why_; }

private:
    int fd_ = -1;
    std::string why_;
};

// Without a lock: the caller holds one.
Downloader_Memo_Read read_unlocked(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A missing file is an empty memo, not a failure, so the first change can create it.
        if (!fs::exists(file, ec) && !ec) return {};  // nothing remembered yet
        warn(file.string() + ": cannot be read; the buffer downloaders are remembered in this process only");
        return {{}, false};
    }
    // One byte more than the limit, so a file of exactly the limit can be told from a longer one.
    std::string text(DOWNLOADER_MEMO_MAX_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const bool cut = text.size() > DOWNLOADER_MEMO_MAX_BYTES;
    if (cut) {
        text.resize(DOWNLOADER_MEMO_MAX_BYTES);
        warn(sformat("%s: longer than %zu bytes; read up to there", file.string().c_str(), DOWNLOADER_MEMO_MAX_BYTES));
    }
    Downloader_Memo_Read r = parse_downloader_memo(text, cut, [&file](std::size_t n) {
        warn(sformat("%s: line %zu is no buffer downloader entry; ignored", file.string().c_str(), n));
    });
    if (!r.usable)
        warn(file.string() + ": not a memo of buffer downloaders (its first line is not \"" +
             std::string(DOWNLOADER_MEMO_MAGIC) + "\"); left as it is and not used");
    return r;
}

// Writes a temporary file in full and renames it over the memo, so a reader sees the old memo or
// the new one, not a part. The caller must hold the exclusive lock.
bool write_unlocked(const fs::path& file, const std::vector<Downloader_Entry>& entries) {
    std::string text = std::string(DOWNLOADER_MEMO_MAGIC) + "\n";
    // Skips the oldest entries: with two too many, writing starts at index 2.
    const std::size_t from = entries.size() > MAX_DOWNLOADER_ENTRIES ? entries.size() - MAX_DOWNLOADER_ENTRIES : 0;
    for (std::size_t i = from; i < entries.size(); ++i) text += downloader_line(entries[i]) + "\n";
    // The temporary file sits in the memo's own folder, since a rename cannot cross file systems;
    // the process id keeps the names of different processes apart.
    const fs::path tmp = file.parent_path() / sformat(".%s.%ld.tmp", file.filename().string().c_str(),
                                                      static_cast<long>(::getpid()));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    std::string why = ok ? std::string() : std::strerror(errno);
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::strerror(errno);
            ok = false;
        } else {
            // A write may take fewer bytes than offered; the next round goes on from here.
            done += static_cast<std::size_t>(n);
        }
    }
    // The data must reach the disk before the rename, or a crash could leave the memo's name on an
    // incomplete file.
    if (ok && ::fsync(fd) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    // Closes after a failed write too, but keeps the first error as the reason.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        fs::rename(tmp, file, ec);
        if (ec) {
            why = ec.message();
            ok = false;
        }
    }
    if (!ok) {
        fs::remove(tmp, ec);
        warn(file.string() + ": cannot be written (" + why +
             "); the buffer downloaders are remembered in this process only");
    }
    return ok;
}

}  // namespace

// The words and their order must match parse_downloader_line exactly, spaces included.
std::string downloader_line(const Downloader_Entry& e) {
    const Firmware_Reply& r = e.reply;
    return sformat("downloader backend=%s pid=0x%04X sn=%u version=%u subversion=%u cat=%u aux=%u name=",
                   e.backend.c_str(), e.pid, e.sn, r.version, r.subversion, r.cat, r.aux) +
           quoted(r.name) + " alias=" + quoted(r.alias);
}

// The steps need no checks between them: once one fails, the reader stays failed and the later
// ones return empty values. The done() at the end catches this and also leftover text, such as a
// carriage return.
std::optional<Downloader_Entry> parse_downloader_line(std::string_view line) {
    Line_Reader l(line);
    Downloader_Entry e;
    l.word("downloader backend=");
    e.backend = l.token();
    l.word(" pid=0x");
    e.pid = l.number(0xFFFF, 16);
    l.word(" sn=");
    e.sn = l.number(255, 10);
    l.word(" version=");
    e.reply.version = l.number(255, 10);
    l.word(" subversion=");
    e.reply.subversion = l.number(255, 10);
    l.word(" cat=");
    e.reply.cat = l.number(255, 10);
    l.word(" aux=");
    e.reply.aux = l.number(255, 10);
    l.word(" name=");
    e.reply.name = l.text();
    l.word(" alias=");
    e.reply.alias = l.text();
    if (!l.done()) return std::nullopt;
    return e;
}

// Line numbers given to refused start at 1 and count the magic line and blank lines. Empty text
// gives an empty memo, but a wrong first line makes the whole text unusable.
Downloader_Memo_Read parse_downloader_memo(std::string_view text, bool cut,
                                           const std::function<void(std::size_t line)>& refused) {
    Downloader_Memo_Read r;
    if (text.empty()) return r;
    std::size_t n = 0;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const bool last = end == std::string_view::npos;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(last ? text.size() : end + 1);
        ++n;
        if (first) {
            first = false;
            if (line != DOWNLOADER_MEMO_MAGIC) return {{}, false};
            continue;
        }
        if (line.empty()) continue;
        // When the text was cut, a last line without its line end may be only part of an entry, so
        // it is refused unparsed. In an uncut text such a line is read normally.
        std::optional<Downloader_Entry> e = (last && cut) ? std::nullopt : parse_downloader_line(line);
        if (!e) {
            if (refused) refused(n);
            continue;
        }
        // A later line for the same module replaces the earlier one and takes its place at the
        // end.
        std::erase_if(r.entries, [&e](const Downloader_Entry& x) {
            return x.backend == e->backend && x.pid == e->pid && x.sn == e->sn;
        });
        r.entries.push_back(std::move(*e));
    }
    if (r.entries.size() > MAX_DOWNLOADER_ENTRIES)
        r.entries.erase(r.entries.begin(), r.entries.end() - MAX_DOWNLOADER_ENTRIES);
    return r;
}

Downloader_Memo_Read read_downloader_memo(const fs::path& file) {
    std::error_code ec;
    // Asked before locking, so reading a memo that does not exist creates no lock file.
    if (!fs::exists(file, ec)) {
        if (!ec) return {};
        warn(file.string() + ": cannot be read (" + ec.message() +
             "); the buffer downloaders are remembered in this process only");
        return {{}, false};
    }
    // The file is replaced in one step, so a reader that cannot take the
    // lock (a folder it may not write) still reads a whole memo.
    const Memo_Lock lock(file, LOCK_SH);
    return read_unlocked(file);
}

// True means the memo is as wanted, including when change returned false and nothing was written.
// False means no lock, an unusable file or a failed write.
bool change_downloader_memo(const fs::path& file, const std::function<bool(std::vector<Downloader_Entry>&)>& change) {
    std::error_code ec;
    // An error here is not looked at: without the folder, opening the lock file fails and gives
    // the warning.
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    const Memo_Lock lock(file, LOCK_EX);
    if (!lock.held()) {
        warn(lock.why() + "; the buffer downloaders are remembered in this process only");
        return false;
    }
    // Read under the exclusive lock, so changes other processes made before it are kept.
    // read_downloader_memo must not be called here: it would open the lock file a second time and
    // wait for the lock this function holds.
    Downloader_Memo_Read r = read_unlocked(file);
    if (!r.usable) return false;
    if (!change(r.entries)) return true;
    return write_unlocked(file, r.entries);
}

}  // namespace DOZ
