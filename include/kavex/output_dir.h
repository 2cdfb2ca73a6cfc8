#pragma once
// Where the library writes its files (logs, dumps, saved images): every file it
// creates under a relative name goes below one output directory.
#include <filesystem>

#include <kavex/export.h>

namespace DOZ {

// The output directory: the innermost Output_Dir_Scope of the calling
// thread; else "." unless set_output_dir() was called or, before that,
// KAVEX_LOG_DIR names one. It is created when a file is placed in it.
KAVEX_API std::filesystem::path output_dir();
KAVEX_API void set_output_dir(const std::filesystem::path& dir);

// While alive, output_dir() on this thread is `dir`: the files the library
// opens meanwhile go there. Scopes nest; each restores the one before. An API
// object built inside a scope keeps its folder and sets it again around each
// of its operations (see Common_API), so one module's files stay in one
// folder whatever the process-wide setting.
class KAVEX_API Output_Dir_Scope {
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

}  // namespace DOZ
