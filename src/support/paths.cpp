/*
 * Decides where created files go and unifies path separators. output_path() asks output_dir(),
 * which takes the first of these that exists: the innermost scope of the current thread, the
 * configured directory, the environment variable, the current directory. Scopes form a linked list
 * through outer_, headed by a thread-local pointer.
 */
#include "support/paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace DOZ {

namespace {
std::optional<std::filesystem::path>& configured_dir() {
    static std::optional<std::filesystem::path> dir;
    return dir;
}
thread_local const Output_Dir_Scope* innermost_scope = nullptr;
}  // namespace

Output_Dir_Scope::Output_Dir_Scope(std::filesystem::path dir) : dir_(std::move(dir)), outer_(innermost_scope) {
    innermost_scope = this;
}

// Restores the enclosing scope, so scopes must end in reverse order and on the thread that made
// them.
Output_Dir_Scope::~Output_Dir_Scope() { innermost_scope = outer_; }

const std::filesystem::path* Output_Dir_Scope::current() { return innermost_scope ? &innermost_scope->dir_ : nullptr; }

std::filesystem::path normalize_path(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\\') c = '/';
    return std::filesystem::path(s);
}

std::filesystem::path join_path(std::string_view dir, std::string_view name) {
    if (dir.empty()) return normalize_path(name);
    return normalize_path(dir) / normalize_path(name);
}

std::filesystem::path output_dir() {
    if (const std::filesystem::path* scoped = Output_Dir_Scope::current()) return *scoped;
    if (configured_dir()) return *configured_dir();
    const char* env = std::getenv("KAVEX_LOG_DIR");
    if (env != nullptr && *env != '\0') return normalize_path(env);
    return std::filesystem::path(".");
}

void set_output_dir(const std::filesystem::path& dir) { configured_dir() = dir; }

bool is_readable_file(std::string_view name) {
    std::string path = normalize_path(name).string();
    struct stat st {};
    // The directory test comes first because fopen() can succeed on a directory in read mode.
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

std::filesystem::path output_path(std::string_view name) {
    std::filesystem::path p = normalize_path(name);
    if (p.is_absolute()) return p;
    std::filesystem::path dir = output_dir();
    if (dir == ".") return p;
    std::error_code ec;
    // An error is ignored here; it surfaces when the caller fails to open the file.
    std::filesystem::create_directories(dir, ec);
    return dir / p;
}

}  // namespace DOZ
