#pragma once
// What the tool's module sessions say of an API object: the one line for an
// outcome, and the module's message texts.
#include <string>

#include <kavex/outcome.h>

namespace DOZ {
class Common_API;
}

namespace kavex_tool {

// True when `o` is ok; otherwise false with `error` = "<action> failed:
// <what happened>" (an out-of-uPages outcome says itself what failed) and how
// many failures followed the first.
bool outcome_ok(const DOZ::Outcome& o, const char* action, std::string& error);

// update(), then the function / USB message text (Talk / Talk2).
std::string api_talk(DOZ::Common_API& api);
std::string api_talk2(DOZ::Common_API& api);

}  // namespace kavex_tool
