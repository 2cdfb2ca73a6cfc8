/*
 * Remembers which firmware answer belongs to a loaded buffer downloader, keyed by backend, product
 * id and serial number. Each entry goes into a map of the process and, when a memo file is set,
 * into that file too, so other processes can find it. A lookup asks the map first, then the file,
 * and drops what the module's present answer proves stale. One mutex guards the map, the file's
 * path and the file's use, and the key is built before the mutex is taken.
 */
#include "firmware/downloader_memo.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include <kavex/usb_backend.h>
#include "firmware/downloader_memo_file.h"

namespace DOZ {

namespace {

using Key = std::tuple<std::string, uint32_t, uint32_t>;  // backend, pid, sn

struct Memo {
    std::mutex mutex;  // held across the file's use too: one change at a time in the process
    std::map<Key, Firmware_Reply> here;
    std::optional<std::filesystem::path> file;
};

// A function-local static: it is built on first use, and the language makes that safe when several
// threads arrive at once.
Memo& memo() {
    static Memo m;
    return m;
}

// The installed backend's name as an entry keeps it.
std::string backend_key() {
    // The result must satisfy the memo's line parser (1 to 32 characters of a-z, 0-9, _ and -), or
    // the entry would be refused when read back. "Sim USB", for example, becomes "sim_usb".
    std::string name = USB::backend()->name();
    if (name.empty()) name = "unnamed";
    if (name.size() > 32) name.resize(32);
    for (char& c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : '_';
    }
    return name;
}

bool same_module(const Downloader_Entry& e, const Key& k) {
    return e.backend == std::get<0>(k) && e.pid == std::get<1>(k) && e.sn == std::get<2>(k);
}

}  // namespace

std::optional<std::filesystem::path> state_downloader_memo_file() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is passed over, as is an empty one, and HOME is tried next.
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "kavex" / "downloaders";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "state" / "kavex" / "downloaders";
    return std::nullopt;
}

// Changes the path alone: entries already in the process's map stay and are not copied to the new
// file.
void set_downloader_memo_file(std::optional<std::filesystem::path> file) {
    Memo& m = memo();
    const std::lock_guard<std::mutex> lock(m.mutex);
    m.file = std::move(file);
}

std::optional<std::filesystem::path> downloader_memo_file() {
    Memo& m = memo();
    const std::lock_guard<std::mutex> lock(m.mutex);
    return m.file;
}

// An absent name or alias becomes an empty text, so it compares equal to an empty one.
Firmware_Reply firmware_reply_of(const USB::USB_IDC& c) {
    return {c.fw_name.value_or(std::string()), c.fw_alias.value_or(std::string()), c.fw_version, c.fw_subversion,
            c.fw_cat, c.fw_aux};
}

void remember_downloader(uint32_t pid, uint32_t sn, const Firmware_Reply& reply) {
    Memo& m = memo();
    const Key key{backend_key(), pid, sn};
    const std::lock_guard<std::mutex> lock(m.mutex);
    // The map comes first, so the process still remembers the module when the file cannot be
    // written.
    m.here[key] = reply;
    if (!m.file) return;
    change_downloader_memo(*m.file, [&](std::vector<Downloader_Entry>& entries) {
        std::erase_if(entries, [&key](const Downloader_Entry& e) { return same_module(e, key); });
        // Goes to the end, since a full memo drops entries from the front.
        entries.push_back({std::get<0>(key), pid, sn, reply});
        return true;
    });
}

void forget_downloader(uint32_t pid, uint32_t sn) {
    Memo& m = memo();
    const Key key{backend_key(), pid, sn};
    const std::lock_guard<std::mutex> lock(m.mutex);
    m.here.erase(key);
    if (!m.file) return;
    // Read first: a boot that ends well changes no file that has nothing of the module.
    const Downloader_Memo_Read now = read_downloader_memo(*m.file);
    const bool held = std::any_of(now.entries.begin(), now.entries.end(),
                                  [&key](const Downloader_Entry& e) { return same_module(e, key); });
    if (!now.usable || !held) return;
    change_downloader_memo(*m.file, [&key](std::vector<Downloader_Entry>& entries) {
        // False when another process removed the entry after the read above; the file is then not
        // rewritten.
        return std::erase_if(entries, [&key](const Downloader_Entry& e) { return same_module(e, key); }) > 0;
    });
}

bool runs_known_downloader(const USB::USB_IDC& c, uint32_t pid) {
    if (!c.is_device_exist()) return false;
    const Firmware_Reply now = firmware_reply_of(c);
    Memo& m = memo();
    const Key key{backend_key(), pid, c.di.sn};
    const std::lock_guard<std::mutex> lock(m.mutex);
    bool known = false;
    const auto here = m.here.find(key);
    if (here != m.here.end()) {
        if (here->second == now) return true;
        // A differing entry here does not settle it: another process may have recorded a newer
        // downloader in the file, so that is searched before anything is dropped.
        known = true;
    }
    if (m.file) {
        for (const Downloader_Entry& e : read_downloader_memo(*m.file).entries) {
            if (!same_module(e, key)) continue;
            if (e.reply == now) return true;
            known = true;
        }
    }
    // The module answers otherwise now (its firmware, its boot firmware after
    // a power cycle): what was remembered of it is stale. An answer read out
    // of step tells nothing.
    if (!known || !c.identity_trusted) return false;
    m.here.erase(key);
    if (m.file)
        change_downloader_memo(*m.file, [&key, &now](std::vector<Downloader_Entry>& entries) {
            // The reply is compared again under the file's lock, so an entry another process has
            // meanwhile stored with the present answer survives.
            return std::erase_if(entries, [&](const Downloader_Entry& e) {
                       return same_module(e, key) && !(e.reply == now);
                   }) > 0;
        });
    return false;
}

}  // namespace DOZ
