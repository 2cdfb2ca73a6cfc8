#include "support/log_stream.h"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace DOZ {

namespace {

std::mutex streams_mutex;
std::map<std::string, std::weak_ptr<std::FILE>>& streams() {
    static std::map<std::string, std::weak_ptr<std::FILE>> s;
    return s;
}

// One key per file, however the path names it.
std::string key_of(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) p = path.lexically_normal();
    return p.string();
}

}  // namespace

Log_Stream open_log_stream(const std::filesystem::path& path) {
    const std::string key = key_of(path);
    const std::lock_guard<std::mutex> lock(streams_mutex);
    auto& all = streams();
    for (auto it = all.begin(); it != all.end();) it = it->second.expired() ? all.erase(it) : std::next(it);
    if (auto it = all.find(key); it != all.end())
        if (Log_Stream open = it->second.lock()) return open;
    std::FILE* f = std::fopen(path.string().c_str(), "w+");
    if (!f) return nullptr;
    Log_Stream s(f, [](std::FILE* p) { std::fclose(p); });
    all[key] = s;
    return s;
}

}  // namespace DOZ
