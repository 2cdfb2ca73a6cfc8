#pragma once
// The fuzz entry points: one plain function per target, each handing one
// input to a parser of outside input (directly, or through the real object on
// the simulated bus). The libFuzzer mains and the replay test of the normal
// suite call the same functions, so a g++ build replays every kept input
// through the same code.
//
// Every entry point returns 0, never lets a DOZ::Fatal_Error escape, and keeps
// the library's files in a scratch folder (see scratch_dir()). A broken promise
// of a parser aborts through KAVEX_FUZZ_CHECK.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#define KAVEX_FUZZ_TARGETS(X) \
    X(tp)                     \
    X(para_setup)             \
    X(intel_hex)              \
    X(fw_info)                \
    X(id_file)                \
    X(user_data)              \
    X(signature)              \
    X(wave_file)              \
    X(bus_file)               \
    X(replies)                \
    X(command)                \
    X(sim_state)              \
    X(sample_file)            \
    X(scpi)                   \
    X(downloader_memo)

// The targets over the tool's code (the web panel), which a program links
// with the exported libraries, never with the internal ones of the targets
// above: their own harness library (kavex_fuzz_web_harness), replayed by
// test_serve. targets.txt lists both lists, these last.
#define KAVEX_FUZZ_PUBLIC_TARGETS(X) X(web)

#define KAVEX_FUZZ_DECLARE(name) extern "C" int kavex_fuzz_##name(const uint8_t* data, size_t size);
KAVEX_FUZZ_TARGETS(KAVEX_FUZZ_DECLARE)
KAVEX_FUZZ_PUBLIC_TARGETS(KAVEX_FUZZ_DECLARE)
#undef KAVEX_FUZZ_DECLARE

// A parser added later gets an entry point here, a line in
// KAVEX_FUZZ_TARGETS and in targets.txt, seeds and a dictionary.

namespace kavex_fuzz {

struct Target {
    const char* name;
    int (*entry)(const uint8_t*, size_t);
};
// Every target of the harness linked, in KAVEX_FUZZ_TARGETS order (the
// internal harness) or KAVEX_FUZZ_PUBLIC_TARGETS order (the web harness).
const std::vector<Target>& targets();

// Once per process: a fresh scratch folder (below /dev/shm when it exists,
// else the system's temporary folder) that becomes the library's output
// directory and is removed at exit.
const std::filesystem::path& scratch_dir();
// Writes the bytes to `name` below the scratch folder; returns its path.
std::string scratch_file(const std::string& name, const uint8_t* data, size_t size);
// Sends standard output (the library's console traces) to /dev/null.
void silence_stdout();

// Aborts with the message on standard error when `ok` is false.
void check(bool ok, const char* what, const char* file, int line);

}  // namespace kavex_fuzz

#define KAVEX_FUZZ_CHECK(cond) ::kavex_fuzz::check((cond), #cond, __FILE__, __LINE__)
