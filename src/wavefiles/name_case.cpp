/*
 * Finds the directory entry a path means when only A-Z letter case differs, by listing the folder
 * and comparing lowered names.
 */
#include "wavefiles/name_case.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace DOZ {

std::string lower_ascii(std::string text) {
    for (char& c : text) c = lower_ascii(c);
    return text;
}

std::string resolve_name_case(const std::string& path) {
    std::error_code ec;
    const fs::path p(path);
    // symlink_status does not follow links, so a dangling link counts as existing.
    if (path.empty() || fs::exists(fs::symlink_status(p, ec))) return path;
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    const std::string want = lower_ascii(p.filename().string());
    std::optional<std::string> best;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Listing order is unspecified, so the smallest name wins: for ab.wf, AB.wf beats Ab.wf.
        if (lower_ascii(name) == want && (!best || name < *best)) best = name;
    }
    if (!best) return path;
    return p.has_parent_path() ? (p.parent_path() / *best).string() : *best;
}

}  // namespace DOZ
