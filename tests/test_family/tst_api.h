#pragma once
// TST_API: the API class of the test-only family. It creates the native
// object (`tst`, a TST_CLR; `device` points into it), opens the module with
// the family's product id, names its model from the model table, and holds
// the record's settings and the controls that act at once. The class is the
// library's own (not exported): programs reach it through the module
// interface.
#include <cstdint>
#include <memory>
#include <string>

#include <kavex/common_api.h>

namespace DOZ::TST {

class TST_CLR;

class TST_API : public Common_API {
public:
    TST_API();
    ~TST_API() override;
    using Common_API::Dispose;

    // Opens module sn, names its model; no setting is written.
    void ini(uint32_t sn);
    // With `operations`, also the FPGA registers into the shadow (what run
    // and stop start from).
    void ini_identify(uint32_t sn, bool operations);
    void parser(const std::string& command);

    void set_shape(uint8_t v);
    void set_level(uint8_t v);
    void set_length(uint32_t v);
    void set_period(uint32_t v);
    void set_rate(double hz);
    void set_gain(uint8_t v);
    void go();  // the download
    void run();
    void stop();

    std::unique_ptr<TST_CLR> tst;

protected:
    void Dispose(bool disposing) override;

private:
    void release();
    void module_ini();
    TST_CLR& native() const;
};

}  // namespace DOZ::TST
