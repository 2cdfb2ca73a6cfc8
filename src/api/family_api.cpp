/*
 * Carries the non-template steps shared by the family classes: tying the API to its native object,
 * storing the setup file name, and preparing and logging command lines.
 */
#include "api/family_api.h"

#include "support/format.h"

namespace DOZ {

void family_start(Common_API& api, DOZ_Common_Parser& native, const char* api_line, const char* function_line) {
    if (api_line != nullptr) native.api_log_write(api_line);
    if (function_line != nullptr) native.log.report(function_line);
    api.device = &native;
}

void family_setup_file(Common_API& api, const char* name) {
    api.ini_file_name = api_text(name ? std::string(name) : std::string(), Common_API::NAME_BUFFER);
}

std::string family_command_line(const std::string& text) {
    std::string line = api_text(text, 1024);
    // The cut comes first, so a text longer than 1023 characters loses its 1023rd character here
    // instead of its newline.
    if (!line.empty()) line.pop_back();
    return line;
}

void family_log_command(DOZ_Common_Parser& native, const char* line_format, const std::string& line) {
    if (native.api_log == nullptr || line_format == nullptr) return;
    native.api_log_write(sformat(line_format, line.c_str()));
}

}  // namespace DOZ
