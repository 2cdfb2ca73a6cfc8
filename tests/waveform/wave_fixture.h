#pragma once
// A generator on a described module, its function log in a fresh output directory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "support/my_log.h"
#include "waveform/waveform.h"

namespace wave_test {

class Wave_Test : public kavex_test::Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        log.set_name("function");
        g = std::make_unique<DOZ::WAVEFORM>(module, log);
    }
    void TearDown() override {
        g.reset();
        log.close();
        Temp_Dir_Test::TearDown();
    }
    // Current record with a code and a data window.
    DOZ::Wave_Record& record(uint32_t code, uint32_t length = 4096, uint32_t delay = 0) {
        g->wf0.code = static_cast<int32_t>(code);
        g->wf0.data_length = length;
        g->wf0.delay = delay;
        return g->wf0;
    }
    std::string log_text() { return kavex_test::read_file(dir / "function.log"); }

    DOZ::Module_Values module;
    DOZ::MY_LOG log;
    std::unique_ptr<DOZ::WAVEFORM> g;
};

}  // namespace wave_test
