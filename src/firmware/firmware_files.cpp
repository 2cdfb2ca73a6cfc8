/*
 * Tries candidate folders in a fixed order and keeps the first readable file together with the
 * list of places tried, from which the failure text is built.
 */
#include "firmware/firmware_files.h"

#include <cstdlib>

#include "support/paths.h"

namespace DOZ {

std::string Firmware_File::not_found_text(const std::string& name) const {
    std::string s = "firmware image " + name + " not found; looked in: ";
    for (std::size_t i = 0; i < searched.size(); ++i) s += (i ? ", " : "") + searched[i];
    return s;
}

Firmware_File find_firmware_file(const std::string& name, const std::string& folder) {
    Firmware_File out;
    const bool bare = name.find_first_of("/\\") == std::string::npos;
    auto attempt = [&](const std::filesystem::path& p) {
        // After a hit, later attempts are neither tested nor recorded.
        if (out.path) return;
        out.searched.push_back(p.string());
        if (is_readable_file(p.string())) out.path = p;
    };
    if (!bare) {
        attempt(normalize_path(name));
        return out;
    }
    if (!folder.empty()) attempt(join_path(folder, name));
    // An empty variable counts as unset, so its place is skipped.
    if (const char* env = std::getenv("KAVEX_FIRMWARE_DIR"); env && *env) attempt(join_path(env, name));
    attempt(std::filesystem::path(".") / name);
    return out;
}

}  // namespace DOZ
