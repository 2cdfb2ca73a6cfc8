// Common_API marker properties: the three markers of the current record
// (the API numbers them 1 to 3, the record 0 to 2).
#include <kavex/common_api.h>
#include "device/doz_common_parser.h"

namespace DOZ {

// Reads and writes the markers of the current waveform record. Start, width and the separate
// marker1 and marker2 values are changed in the record only, with no module call here. Enable and
// polarity are stored in the record and also sent to the module at once, through two shared
// helpers. The getters answer from the record, so they show what was last stored there, not what
// the module reports. Loading another record thus changes what they return.
uint32_t Common_API::get_marker1() const { return dev().wave.wf->marker1; }
void Common_API::set_marker1(uint32_t v) { const Operation scope(*this); dev().wave.wf->marker1 = v; }
uint32_t Common_API::get_marker2() const { return dev().wave.wf->marker2; }
void Common_API::set_marker2(uint32_t v) { const Operation scope(*this); dev().wave.wf->marker2 = v; }

uint32_t Common_API::get_marker1_start() const { return dev().wave.wf->marker[0].start; }
// Logs the value in hexadecimal before storing it, so a start of 255 appears as FF.
void Common_API::set_marker1_start(uint32_t v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.log.report(v, "Marker1 Start: %X\n");
    d.wave.wf->marker[0].start = v;
}
// Uses marker[0], which is a different field from the marker1 value above.
uint32_t Common_API::get_marker1_width() const { return dev().wave.wf->marker[0].width; }
void Common_API::set_marker1_width(uint32_t v) { const Operation scope(*this); dev().wave.wf->marker[0].width = v; }
uint32_t Common_API::get_marker2_start() const { return dev().wave.wf->marker[1].start; }
void Common_API::set_marker2_start(uint32_t v) { const Operation scope(*this); dev().wave.wf->marker[1].start = v; }
uint32_t Common_API::get_marker2_width() const { return dev().wave.wf->marker[1].width; }
// Stores the width first and then has the log print its hierarchy, so anything printed from the
// record already shows the new width.
void Common_API::set_marker2_width(uint32_t v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.wave.wf->marker[1].width = v;
    d.log.print_hierarchy();
}
uint32_t Common_API::get_marker3_start() const { return dev().wave.wf->marker[2].start; }
void Common_API::set_marker3_start(uint32_t v) { const Operation scope(*this); dev().wave.wf->marker[2].start = v; }
uint32_t Common_API::get_marker3_width() const { return dev().wave.wf->marker[2].width; }
void Common_API::set_marker3_width(uint32_t v) { const Operation scope(*this); dev().wave.wf->marker[2].width = v; }

namespace {

// Updates the record and the module together so that the getter agrees with what was sent. i is
// the zero-based index, 0 to 2, and is not checked here; callers pass constants.
void marker_enabled(DOZ_Common_Parser& d, uint32_t i, bool v) {
    d.wave.wf->marker[i].enabled = v;
    d.module.multi_marker_enable(i, v);
}

// Same pairing as marker_enabled, for the polarity: both sides must change or the getter would
// report a value the module was not given.
void marker_polarity(DOZ_Common_Parser& d, uint32_t i, bool v) {
    d.wave.wf->marker[i].polarity = v;
    d.module.multi_marker_polarity(i, v);
}

}  // namespace

bool Common_API::get_marker1_enabled() const { return dev().wave.wf->marker[0].enabled; }
// API marker 1 is index 0; passing the API number itself would address the next marker, and for
// marker 3 an index outside the range 0 to 2.
void Common_API::set_marker1_enabled(bool v) { const Operation scope(*this); marker_enabled(dev(), 0, v); }
bool Common_API::get_marker2_enabled() const { return dev().wave.wf->marker[1].enabled; }
void Common_API::set_marker2_enabled(bool v) { const Operation scope(*this); marker_enabled(dev(), 1, v); }
bool Common_API::get_marker3_enabled() const { return dev().wave.wf->marker[2].enabled; }
void Common_API::set_marker3_enabled(bool v) { const Operation scope(*this); marker_enabled(dev(), 2, v); }
bool Common_API::get_marker1_polarity() const { return dev().wave.wf->marker[0].polarity; }
void Common_API::set_marker1_polarity(bool v) { const Operation scope(*this); marker_polarity(dev(), 0, v); }
bool Common_API::get_marker2_polarity() const { return dev().wave.wf->marker[1].polarity; }
void Common_API::set_marker2_polarity(bool v) { const Operation scope(*this); marker_polarity(dev(), 1, v); }
bool Common_API::get_marker3_polarity() const { return dev().wave.wf->marker[2].polarity; }
void Common_API::set_marker3_polarity(bool v) { const Operation scope(*this); marker_polarity(dev(), 2, v); }

}  // namespace DOZ
