#pragma once
// Outcome: what the last public operation on a module came to, for code above
// the library (the tool, bindings, servers) to decide on. Log texts are for
// people; an outcome is for programs.
//
// Outcome_Tracker keeps one outcome per module with a depth count: only the
// outermost operation clears it on entry; inner operations (a setter inside a
// start-up sequence, a read-back inside a setter) add to it. The first
// failure noted stands; later ones are only counted.
#include <kavex/export.h>
#include <cstdint>
#include <string>

namespace DOZ {

enum class Outcome_Code {
    ok,
    not_open,               // no module connection (never opened, or closed)
    not_found,              // a search found no such module
    out_of_pages,           // too few free uPages for the download
    ram_not_written,        // the module never reported a RAM as written
    transfer_failed,        // a USB transfer failed, the module still there
    module_gone,            // the module left the bus
    image_refused,          // a firmware image was refused before sending
    no_fpga,                // an FPGA register operation on a module without one
    not_supported,          // the operation does nothing for this model
    boot_firmware_running,  // the module runs its boot firmware only
    file_error,             // a file could not be read or written
    bad_argument,           // an argument out of range
    busy,                   // the module is held by another object or program
};

// "ok", "not_open", ... (the enumerator's name).
KAVEX_API const char* outcome_name(Outcome_Code code);

struct KAVEX_API Outcome {
    Outcome_Code code = Outcome_Code::ok;
    std::string message;       // one line for people, "" when ok
    uint32_t later_failures = 0;  // failures after the first one, not described
    bool ok() const { return code == Outcome_Code::ok; }
    explicit operator bool() const { return ok(); }
};

class KAVEX_API Outcome_Tracker {
public:
    // Entering an operation: the outermost one starts from ok.
    void enter() {
        if (depth_++ == 0) current_ = Outcome{};
    }
    // Leaving it: true when this was the outermost one.
    bool leave() { return depth_ > 0 && --depth_ == 0; }
    int depth() const { return depth_; }

    // Adds a failure: the first one stands, later ones are counted.
    void note(Outcome_Code code, const std::string& message) {
        if (code == Outcome_Code::ok) return;
        if (current_.ok()) {
            current_.code = code;
            current_.message = message;
        } else {
            ++current_.later_failures;
        }
    }
    void note(const Outcome& o) {
        if (o.ok()) return;
        note(o.code, o.message);
        current_.later_failures += o.later_failures;
    }

    const Outcome& current() const { return current_; }
    // Replaces the outcome (outside any operation, to record one made elsewhere).
    void set(const Outcome& o) { current_ = o; }

private:
    Outcome current_;
    int depth_ = 0;
};

// Scope of one operation on a tracker.
class KAVEX_API Outcome_Scope {
public:
    explicit Outcome_Scope(Outcome_Tracker& t) : t_(t) { t_.enter(); }
    ~Outcome_Scope() { t_.leave(); }
    Outcome_Scope(const Outcome_Scope&) = delete;
    Outcome_Scope& operator=(const Outcome_Scope&) = delete;
    bool outermost() const { return t_.depth() == 1; }

private:
    Outcome_Tracker& t_;
};

}  // namespace DOZ
