#include <kavex/log_folders.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "support/format.h"

namespace DOZ {

namespace fs = std::filesystem;

std::optional<fs::path> state_log_root() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return fs::path(xdg) / "kavex" / "logs";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "state" / "kavex" / "logs";
    return std::nullopt;
}

std::string log_run_name(std::time_t t, long pid) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return sformat("%s-%ld", buf, pid);
}

bool is_log_run_name(std::string_view n) {
    if (n.size() < 18 || n[8] != 'T' || n[15] != 'Z' || n[16] != '-') return false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (i == 8 || i == 15 || i == 16) continue;
        if (n[i] < '0' || n[i] > '9') return false;
    }
    return true;
}

std::string module_log_name(std::string_view family, uint32_t sn) {
    return std::string(family) + sformat("-SN%u", sn);
}

bool log_folder_writable(const fs::path& dir, std::string& why) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    const fs::path probe = dir / sformat(".kavex_probe_%ld", static_cast<long>(::getpid()));
    bool ok = false;
    {
        std::ofstream f(probe);
        ok = static_cast<bool>(f << "x") && static_cast<bool>(f.flush());
    }
    fs::remove(probe, ec);
    if (!ok) why = "a file cannot be created there";
    return ok;
}

bool link_latest_log_run(const fs::path& root, const fs::path& run) {
    std::error_code ec;
    const fs::path tmp = root / sformat(".latest-%ld", static_cast<long>(::getpid()));
    fs::remove(tmp, ec);
    fs::create_directory_symlink(run.filename(), tmp, ec);
    if (!ec) fs::rename(tmp, root / "latest", ec);
    if (!ec) return true;
    fs::remove(tmp, ec);
    return false;
}

std::size_t prune_log_runs(const fs::path& root, std::size_t keep) {
    std::vector<std::string> runs;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (is_log_run_name(n) && it->is_directory(ec)) runs.push_back(n);
    }
    std::sort(runs.begin(), runs.end());
    std::size_t removed = 0;
    while (runs.size() > keep) {
        fs::remove_all(root / runs.front(), ec);
        runs.erase(runs.begin());
        ++removed;
    }
    return removed;
}

}  // namespace DOZ
