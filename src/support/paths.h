#pragma once
// Paths as the library sees them: input paths may use '\' or '/'; every file
// the library creates under a relative name goes below one output directory.
#include <filesystem>
#include <string>
#include <string_view>

namespace DOZ {

// Turns every '\' into '/', so "dir\\file" and "dir/file" name the same file.
std::filesystem::path normalize_path(std::string_view text);

// Directory join on every platform (the "%s\\%s" pattern).
std::filesystem::path join_path(std::string_view dir, std::string_view name);

// The output directory: the innermost Output_Dir_Scope of the calling
// thread; else "." unless set_output_dir() was called or, before that,
// KAVEX_LOG_DIR names one. It is created when a file is placed in it.
std::filesystem::path output_dir();
void set_output_dir(const std::filesystem::path& dir);

// While alive, output_dir() on this thread is `dir`: the files the library
// opens meanwhile go there. Scopes nest; each restores the one before. An API
// object built inside a scope keeps its folder and sets it again around each
// of its operations (see Common_API), so one module's files stay in one
// folder whatever the process-wide setting.
class Output_Dir_Scope {
public:
    explicit Output_Dir_Scope(std::filesystem::path dir);
    ~Output_Dir_Scope();
    Output_Dir_Scope(const Output_Dir_Scope&) = delete;
    Output_Dir_Scope& operator=(const Output_Dir_Scope&) = delete;

    // The folder of the innermost scope of this thread, if any.
    static const std::filesystem::path* current();

private:
    std::filesystem::path dir_;
    const Output_Dir_Scope* outer_;
};

// True when `name` (with '\' or '/') is a regular file that opens for reading.
bool is_readable_file(std::string_view name);

// Where a file the library creates under `name` goes: an absolute name stays
// as it is, a relative one is placed below output_dir() (created if missing).
std::filesystem::path output_path(std::string_view name);

}  // namespace DOZ
