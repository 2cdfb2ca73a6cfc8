/*
 * Keeps one process-wide callable for warning lines; warn() drops the line when none is set.
 */
#include <kavex/warning_sink.h>

namespace DOZ {

namespace {
Warning_Sink& sink() {
    static Warning_Sink s;
    return s;
}
}  // namespace

void set_warning_sink(Warning_Sink s) { sink() = std::move(s); }
bool warning_sink_set() { return static_cast<bool>(sink()); }
void warn(std::string_view line) {
    if (sink()) sink()(line);
}

}  // namespace DOZ
