#pragma once
// DEVICE: the whole host-side model of one module. It owns every hardware part
// exactly once, as members built in dependency order, and hands each part the
// siblings it uses; so the channel, the log, the FPGA shadow and the page
// manager are shared by every part of the module. The family classes derive
// from it (through DOZ_Common_Parser) and supply the six virtual hooks.
//
// It also stores and recalls waveform set-ups as 128-byte EEPROM records (two
// 64-byte EP1 packets) that the firmware can load and run by itself.
#include <cstdint>

#include "device/module_waveform_source.h"
#include "hardware/clock_module.h"
#include "hardware/fw_asic.h"
#include "hardware/model_controls.h"
#include "hardware/module.h"
#include "hardware/module_common.h"
#include "hardware/module_fpga.h"
#include "memory/sram_port.h"
#include "memory/upage_manager.h"
#include "support/common.h"
#include "support/message_center.h"
#include "support/my_log.h"
#include <kavex/outcome.h>
#include <kavex/progress_observer.h>
#include "usb/uidc2.h"
#include "waveform/waveform.h"

namespace DOZ {

class DEVICE {
public:
    DEVICE();
    virtual ~DEVICE() = default;
    DEVICE(const DEVICE&) = delete;
    DEVICE& operator=(const DEVICE&) = delete;

    // --- the parts, in build order (each is built from the ones above it)
    MY_LOG log;                 // the module's function log
    Message_Center messages;    // texts left for the API caller
    USB::UIDC2 usb;             // the command channel (the module connection)
    SRAM_PORT sram;             // the waveform memory port
    FW_ASIC asic;
    Common_ENV env;
    Module_FPGA fpga;
    Module_Specific specific;
    Module module;
    uPage_Manager pages;
    Module_Common common;
    Module_Waveform_Source source;  // what the generator reads of the module
    WAVEFORM wave;

    // --- the family hooks
    virtual void dump_data() = 0;                                  // "!download"
    virtual void dump_data_aux() = 0;                              // guard page
    virtual void dump_data_aux(uint32_t a, uint32_t b) = 0;        // "%aux_upage a b"
    virtual void device_ini(uint32_t sn) = 0;                      // open by serial number
    virtual void device_ini(uint32_t pid, uint32_t sn) = 0;
    virtual void fw_data() = 0;                                    // "%fw_data"

    // --- stored waveforms (EEPROM records; record 7 is the identity record)
    // 200, 240, id, 0, then packet 1 and packet 2 of the current set-up.
    void eprom_waveform_set(int16_t id);
    // 200, 241, id, 0; reads both packets and logs them (nothing is stored).
    void eprom_waveform_get(int16_t id);
    // 200, 242, id, 0, 0; logs the firmware's read-back.
    void eprom_waveform_load(int16_t id);

    // The two record packets for the current set-up (pure: reads fields only;
    // hw_control is SFR 43 as read, used only with an FPGA).
    void eprom_waveform_packets(uint8_t p1[64], uint8_t p2[64], uint8_t hw_control) const;

    uint32_t progress = 0;      // download progress in percent
    uint32_t pid = 0;           // USB product id of the family
    Clock_Module clock_module;  // external clock synthesiser
    uint8_t channel_select = 0; // 0 or 1
    // What the last public operation came to (see Module_Operation).
    Outcome_Tracker outcome;
    // The last command line was taken by a keyword of the family or a table
    // of the common language (false: every table passed it by, the null
    // command).
    bool line_taken = false;
    // Who watches the downloads of this module (none by default); see
    // progress_observer.h. Called on the thread that runs the download.
    Progress_Observer progress_observer;
    bool observed() const { return static_cast<bool>(progress_observer); }
    void notify_progress(const Progress_Report& r) const {
        if (progress_observer) progress_observer(r);
    }
};

}  // namespace DOZ
