#pragma once
// The generator's records are waveform records (WF); these names keep the generator's
// code independent of where the record class lives.

#include "wavefiles/wf.h"

namespace DOZ {

using Wave_Record = WF;
using Wave_Marker = Waveform::WFU_Marker;

}  // namespace DOZ
