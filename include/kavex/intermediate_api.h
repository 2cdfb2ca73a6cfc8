#pragma once
// The intermediate API classes between Common_API and the family classes.
// Each fixes the family's waveform file extension at construction; their
// ini() hides Common_API::ini() and adds the family's start-up settings.
// None has release steps of its own.
#include <kavex/export.h>
#include <cstdint>

#include <kavex/common_api.h>

namespace DOZ {

class KAVEX_API Common_Module_API : public Common_API {
public:
    // Internal: the EEPROM identity option AND the FPGA option register.
    uint32_t get_option();
};

class KAVEX_API Common_API_AWG : public Common_Module_API {
public:
    Common_API_AWG();  // waveform_ext "wfa"
    // The module's INTNP bit = 15 and MUX factor = 4.
    void ini();
};

class KAVEX_API Common_API_DSM : public Common_Module_API {
public:
    Common_API_DSM();  // waveform_ext "wf"
    void ini() {}
};

class KAVEX_API Common_API_DSM2 : public Common_API {
public:
    Common_API_DSM2();  // waveform_ext "wf2"
    void ini();         // module name "DSM2"
};

class KAVEX_API Common_API_SYN : public Common_API {
public:
    Common_API_SYN();  // waveform_ext "???"
    void ini();        // module name "SYN"
};

}  // namespace DOZ
