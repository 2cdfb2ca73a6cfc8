#pragma once
// DSMX2: the API class of the DSM2 family (second-generation DSM modules,
// whose FPGA makes the chirps). It creates the native object (`dsm`, a
// DSM2_CLR; `device` points into it), opens the module with product id
// 0x101, identifies it by category and subcategory, and offers the chirp
// words, reset times, data length and marker window as properties.
//
// The chirp setters recompute the data length and marker width from the
// three chirp words read back from the module (claculate_datalength); the
// "!chirp..." keywords do not. Without an FPGA the register properties send
// nothing and the outcome says no_fpga. After Dispose every operation throws
// std::logic_error. One client thread at a time.
#include <kavex/export.h>
#include <cstdint>
#include <memory>
#include <string>

#include <kavex/intermediate_api.h>

namespace DOZ::DSM2 {

class DSM2_CLR;

class KAVEX_API DSMX2 : public Common_API_DSM2 {
public:
    static constexpr uint32_t PID = 0x101;
    static constexpr std::size_t COMMENT_BUFFER = 256;
    static constexpr std::size_t STROBE_BUFFER = 128;

    // The native object, "DSM2::DSM2 ini\n" to its API log and "DSM2::DSM API
    // ini done!!\n" to its function log, Common_API::ini, Common_API_DSM2::ini;
    // setup file "dsm2_cfg0.ini".
    DSMX2();
    ~DSMX2() override;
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
    // The model-table row of the module's category and subcategory; then the
    // three "Device ..." lines to the function log.
    void module_ini();
    // Family command entry: the last character (the caller's line end) is
    // dropped; "DSM CMD: %s\n" goes to the API log.
    void parser(const std::string& command);

    uint64_t get_chirp1();
    void set_chirp1(uint64_t v);  // low 32 bits, then claculate_datalength
    uint64_t get_chirp2();
    void set_chirp2(uint64_t v);
    uint64_t get_chirp3();
    void set_chirp3(uint64_t v);
    uint64_t get_reset_t1();
    void set_reset_t1(uint64_t v);  // the module keeps the low byte
    uint64_t get_reset_t2();
    void set_reset_t2(uint64_t v);
    uint64_t get_reset_t3();
    void set_reset_t3(uint64_t v);
    uint32_t get_datalength();
    void set_datalength(uint32_t v);
    uint8_t get_marker_start();
    void set_marker_start(uint8_t v);
    uint8_t get_marker_width();
    void set_marker_width(uint8_t v);
    // The module's marker enable bit (hides Common_API's property).
    bool get_marker_enable();
    void set_marker_enable(bool b);
    // The polarity bit is not known: the setter sends nothing, the getter
    // reads the enable bit.
    bool get_marker_polarity();
    void set_marker_polarity(bool b);
    // "!datan %d\n" straight to the family parser: no command log, no update.
    void set_strobe_vref(uint32_t v);
    void set_free_run(bool b);        // internal; true clears abort first
    void set_arm(bool b);             // internal; true clears abort first
    void set_abort(bool b);           // internal; true then clears free run and arm
    void set_triangle_chirp(bool b);  // internal
    void set_ddsrst(bool b);          // internal
    // Internal: the text (cut at 255) and a line end to the API log, flushed.
    void set_log_comments(const std::string& text);
    // Internal: chirps 0x1000000, 0x10000000, 0x1000000, reset times 0, marker
    // start 0 and width 7, DDS reset off, arm off, free run on, marker start 0,
    // then "!clock 1", "!clock_div 2", "!datan 1200" through parser.
    void ini_default_value();
    // Internal: Common_API::ini_WF_manager, then ini_default_value.
    void ini_WF_manager();

    std::unique_ptr<DSM2_CLR> dsm;

protected:
    void Dispose(bool disposing) override;

private:
    // Data length = (chirp2 - chirp1) / chirp3 + 1 and, below 64 steps, the
    // marker width = steps / 4, from the three words read back from the
    // module; nothing when chirp3 is 0 or a read-back failed.
    void claculate_datalength();
    void release();
    DSM2_CLR& native() const;
};

}  // namespace DOZ::DSM2
