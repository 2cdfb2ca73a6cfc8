/*
 * Gives each listed progress phase a fixed name as a string literal, and "?" for a value outside
 * the list.
 */
#include <kavex/progress_observer.h>

namespace DOZ {

const char* phase_name(Progress_Phase phase) {
    switch (phase) {
    case Progress_Phase::prelude: return "prelude";
    case Progress_Phase::pages: return "pages";
    case Progress_Phase::data: return "data";
    case Progress_Phase::waiting: return "waiting";
    case Progress_Phase::finale: return "finale";
    case Progress_Phase::done: return "done";
    }
    return "?";
}

}  // namespace DOZ
