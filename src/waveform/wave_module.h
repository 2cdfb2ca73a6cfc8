#pragma once
// What the generator reads from its module: the model id (it selects the memory
// layout and the DC-screen step) and the user data of the two channels.

#include <cstdint>
#include <utility>
#include <vector>

#include "memory/user_data.h"

namespace DOZ {

// One channel's user data: `size` words of data and, when present, as many
// control words (marker bits). Pointers stay owned by the module.
struct User_Channel {
    uint32_t size = 0;
    const uint32_t* data = nullptr;
    const uint32_t* control = nullptr;  // none when the source had no control column

    // The code of index i: 0 past the end or without data.
    uint32_t at(uint32_t i) const { return (i < size && data) ? data[i] : 0u; }
};

class Waveform_Module {
public:
    virtual ~Waveform_Module() = default;
    virtual uint32_t module_id() const = 0;
    // Channel 0 or 1; any other channel has no user data.
    virtual User_Channel user_channel(uint32_t channel) const = 0;
};

// A module description held by value: for tools, tests and benchmarks, and for a
// generator that is not (yet) attached to a module.
class Module_Values : public Waveform_Module {
public:
    uint32_t id = 1;
    std::vector<uint32_t> user_data[2];
    std::vector<uint32_t> user_control[2];  // empty = none; else as long as user_data

    uint32_t module_id() const override { return id; }
    User_Channel user_channel(uint32_t channel) const override;
};

// The generator's own user data table is the memory layer's USER_DATA: entry i
// is played for the user-data-table code while the table is loaded.
using Wave_User_Table = USER_DATA;

}  // namespace DOZ
