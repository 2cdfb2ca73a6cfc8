#pragma once
// SYN: the API class of the two-channel synthesizer. It creates the native
// object (`syn`, a SYN_CLR; `device` points into it), opens the module with
// product id 0x101, identifies it by its device category, and takes
// frequency and phase codes per channel. Without an FPGA the code setters
// send nothing and the outcome says no_fpga. After Dispose every operation
// throws std::logic_error. One client thread at a time.
#include <kavex/export.h>
#include <cstdint>
#include <memory>
#include <string>

#include <kavex/intermediate_api.h>

namespace DOZ::SYN {

class SYN_CLR;

class KAVEX_API SYN : public Common_API_SYN {
public:
    static constexpr uint32_t PID = 0x101;

    // The native object, "SYN::SYN ini\n" to its API log and "SYN::syn API ini
    // done!!\n" to its function log, Common_API::ini, Common_API_SYN::ini;
    // setup file "syn_cfg0.ini".
    SYN();
    ~SYN() override;
    using Common_API::Dispose;

    // Opens module sn, identifies it, renames the logs after model and serial
    // number, the common start-up (burst mode on with an FPGA), then the
    // default settings.
    void ini(uint32_t sn);
    // Internal (the module interface's resume and look opens): finds module
    // sn and identifies it as ini does (the model table, the log names),
    // without the start-up settings: nothing is written to the module. With
    // `operations` also what run, stop and trigger need: the EEPROM identity
    // record and, on a model with an FPGA, its registers read into the
    // shadow. A module on its boot firmware is not booted.
    void ini_identify(uint32_t sn, bool operations);
    // The model-table row of the module's category, or "Unknown Device";
    // then the three "Device ..." lines to the function log.
    void module_ini();
    // Family command entry: the last character (the caller's line end) is
    // dropped; "SYN CMD: %s\n" goes to the API log.
    void parser(const std::string& command);

    void set_reset(bool b);
    void set_frequency_code_cha(uint32_t v);  // the frequency take-over of channel A
    void set_frequency_code_chb(uint32_t v);
    void set_phase_code_cha(uint32_t v);      // the phase take-over of channel A
    void set_phase_code_chb(uint32_t v);
    // Internal: reset off, a synchronisation pulse, RZ off.
    void ini_default_value();

    std::unique_ptr<SYN_CLR> syn;

protected:
    void Dispose(bool disposing) override;

private:
    void release();
    SYN_CLR& native() const;
};

}  // namespace DOZ::SYN
