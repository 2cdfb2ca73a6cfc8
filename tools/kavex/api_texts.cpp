/*
 * Puts an API object's outcome and message texts into strings, calling update() before each
 * message is read.
 */
#include "api_texts.h"

#include <kavex/common_api.h>
#include "text_format.h"

namespace kavex_tool {

bool outcome_ok(const DOZ::Outcome& o, const char* action, std::string& error) {
    if (o.ok()) return true;
    error = o.code == DOZ::Outcome_Code::out_of_pages ? o.message : std::string(action) + " failed: " + o.message;
    // With later_failures at 2 the line ends in " (2 more failure(s) after it)"; zero adds
    // nothing.
    if (o.later_failures) error += sformat(" (%u more failure(s) after it)", o.later_failures);
    return false;
}

std::string api_talk(DOZ::Common_API& api) {
    api.update();
    return api.Talk;
}

std::string api_talk2(DOZ::Common_API& api) {
    api.update();
    return api.Talk2;
}

}  // namespace kavex_tool
