#pragma once
// WM_API: the API class of the WM family (the waveform module). It creates
// the native object (`wm`, a WM_CLR; `device` points into it), opens the
// module with product id 2, identifies it by its device category, and offers
// the DAC and timing controls, the sample-rate numbers and the download.
//
// Unlike the other families it runs no Common_API::ini and does not rename
// its log files after opening: they stay "WM455.log" and
// "Waveform_Module_function.log". After Dispose every operation throws
// std::logic_error. One client thread at a time.
#include <kavex/export.h>
#include <cstdint>
#include <memory>
#include <string>

#include <kavex/common_api.h>

namespace DOZ::WM {

class WM_CLR;
struct WM_Model;

class KAVEX_API WM_API : public Common_API {
public:
    static constexpr uint32_t PID = 2;

    // The native object (its logs open, no traffic), "WM::WM API ini done!!\n"
    // to its function log, setup file "WM_cfg0.ini".
    WM_API();
    ~WM_API() override;
    using Common_API::Dispose;

    // Opens module sn (product id 2), identifies it, the common start-up,
    // then the default settings.
    void ini(uint32_t sn);
    // Internal (the module interface's resume and look opens): finds module
    // sn and identifies it as ini does (the model table, the log names),
    // without the start-up settings: nothing is written to the module. With
    // `operations` also what run, stop and trigger need: the EEPROM identity
    // record and, on a model with an FPGA, its registers read into the
    // shadow. A module on its boot firmware is not booted.
    void ini_identify(uint32_t sn, bool operations);
    // The model-table row of the module's category; then "FPGA Exist: %s\n"
    // and the three "Device ..." lines to the function log.
    void module_ini();
    // Family command entry: the last character (the caller's line end) is
    // dropped; "WM CMD: %s\n" goes to the API log.
    void parser(const std::string& command);
    // Internal: set_dac_reset(false).
    void ini_default_value();

    void set_dac_reset(bool b);
    void set_index_reset(bool b);
    void set_rz(bool b);
    void set_sel(uint8_t v);
    void set_tsel0(uint8_t v);
    void set_tsel1(uint8_t v);
    void set_tsel2(uint8_t v);
    void set_tsel3(uint8_t v);
    void set_freq_A(uint32_t a);
    // 0 is refused (outcome bad_argument); the divisor stays.
    void set_freq_B(uint32_t b);
    // The WM download.
    void go();
    void reset_master();
    void ddrrst();
    void tc(uint8_t x, bool y);

    std::unique_ptr<WM_CLR> wm;

protected:
    void Dispose(bool disposing) override;

private:
    void release();
    WM_CLR& native() const;
};

}  // namespace DOZ::WM
