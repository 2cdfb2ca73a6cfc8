#pragma once
// The steps every family API class (AWG_API, DSMX, DSMX2, SYN, WM_API)
// follows to build itself around its native device object and to take
// command lines. A family class looks like this:
//
//   class AWG_API : public Common_API_AWG {
//   public:
//       AWG_API() : awg(std::make_unique<AWG_CLR>()) {              // step 1
//           family_start(*this, *awg, "AWG ini\n", "AWG API ini done!!\n");  // step 3
//           ...initial settings...                                  // step 4
//           family_setup_file(*this, "awg_cfg.ini");                 // step 5
//       }
//       ~AWG_API() override { if (!is_disposed()) release(); }
//       using Common_API::Dispose;
//       void parser(const std::string& c) { family_parser(*this, *awg, c, "AWG CMD: %s\n"); }
//       std::unique_ptr<AWG_CLR> awg;
//   protected:
//       void Dispose(bool d) override {
//           family_dispose([this] { release(); }, [this, d] { Common_API_AWG::Dispose(d); });
//       }
//   private:
//       // family_release(*this, awg): ini_file_name, then the native object.
//       void release();
//   };
//
// Step 1 must come before the base constructors run; the base-from-member
// order of C++ puts the native object after them, which changes nothing
// observable (it sends no traffic and the API's own objects open no module
// logs). If a later step throws, the base destructors run the base release
// steps, which is the disposal the failure calls for.
#include <cstdio>
#include <memory>
#include <string>

#include <kavex/common_api.h>
#include "device/doz_common_parser.h"

namespace DOZ {

// Step 3: writes `api_line` to the native object's API log (when open,
// flushed) and `function_line` to its function log, then points `device` at
// the native object's interpreter part.
void family_start(Common_API& api, DOZ_Common_Parser& native, const char* api_line,
                  const char* function_line);

// The family's release step: ini_file_name, then the native object
// (`device` and `manager` no longer point into it).
template <class Native>
void family_release(Common_API& api, std::unique_ptr<Native>& native) {
    api.ini_file_name.reset();
    api.device = nullptr;
    api.manager = nullptr;
    native.reset();
}
// Disposal of a family class: its own release step, then its base class's
// Dispose, which runs also when the family's step throws.
template <class Release, class Base_Dispose>
void family_dispose(Release&& release, Base_Dispose&& base_dispose) {
    try {
        release();
    } catch (...) {
        base_dispose();
        throw;
    }
    base_dispose();
}
// Step 5: ini_file_name = name (cut at 127 characters).
void family_setup_file(Common_API& api, const char* name);

// The family command entry: the text cut at 1023 characters, its last
// character dropped (callers end each line with '\n'), handed to the native
// object's family parser; then `line_format` with the command to the API log
// (flushed) and update().
template <class Native>
void family_parser(Common_API& api, Native& native, const std::string& text, const char* line_format);

// The family command line as handed to the family parser.
std::string family_command_line(const std::string& text);

// Writes the family's command line to the native object's API log.
void family_log_command(DOZ_Common_Parser& native, const char* line_format, const std::string& line);

template <class Native>
void family_parser(Common_API& api, Native& native, const std::string& text, const char* line_format) {
    const std::string line = family_command_line(text);
    native.line_taken = false;
    native.parser(line.c_str());
    family_log_command(native, line_format, line);
    api.update();
}

}  // namespace DOZ
