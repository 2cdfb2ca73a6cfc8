/*
 * Puts one simulated AWG module on the bus and drives it through AWG_CLR. A row from awg_model
 * feeds open, which gives the simulated side and the opened object matching settings. Tests then
 * run a download and read its results from the simulated memory, the function log or the progress
 * values. open must come first, since it sets sim and awg, on which read_back and follow_progress
 * rely.
 */
#include "e2e/awg_fixture.h"

#include <stdexcept>

namespace kavex_test {

// The fpga argument counts only for 0x1400; the other rows fix their own value. An unknown id
// throws, so a mistyped one cannot run with another model's settings.
Awg_Model awg_model(uint32_t id, bool fpga) {
    // name, pid, id, fpga, RAMs, halves, control RAM, control half, INTNP bit, pages, VREF_write
    switch (id) {
        case 1: return {"AWG", 0x100, 1, false, 3, 1, 2, 0, 15, 16, 0x320};
        case 2: return {"AWG 0x102", 0x102, 2, false, 3, 1, 2, 0, 15, 16, 0x320};
        case 0x1000: return {"AWG620", 0x100, 0x1000, false, 3, 1, 2, 0, 15, 16, 0x320};
        case 0x1400: return {"AWG640", 0x100, 0x1400, fpga, 6, 1, 5, 0, 2, 16, 0x320};
        case 0x1700: return {"AWG626", 0x100, 0x1700, true, 6, 1, 5, 0, 2, 16, 0x3E8};
        case 0x1800: return {"AWG_680", 0x100, 0x1800, true, 6, 2, 2, 1, 0, 8, 0x320};
        case 0x2200: return {"DWG_315_Tester", 0x100, 0x2200, false, 6, 2, 2, 1, 0, 8, 0x320};
        default: throw std::logic_error("no such AWG model");
    }
}

void Awg_Test::open(const Awg_Model& m, uint32_t upage_size) {
    DOZ::Sim::Sim_Module_Config cfg = awg_config(SN);
    cfg.product_id = m.pid;
    sim = &add_module(cfg);
    sim_fpga().present = m.fpga;
    // Must equal the size given to awg->pages below, or the module and the download would divide
    // the data into uPages differently.
    memory().upage_words = upage_size;

    awg = std::make_unique<DOZ::AWG::AWG_CLR>();
    awg->device_ini(m.pid, SN);
    ASSERT_TRUE(awg->usb.is_device_exist());
    auto& a = *awg;
    // Product id 0x102 is opened as model id 2 by device_ini itself.
    if (m.pid != DOZ::AWG::AWG_CLR::PID_AWG_4BIT) a.common.module_id = m.module_id;
    a.common.version_asic = 0x0AC;
    a.common.assign_module_name(m.name);
    a.module.VREF_write = m.vref_write;
    a.module.intnp_bit = m.intnp_bit;
    a.module.mux_factor = 4;
    a.module.intnp_ram = m.control_ram;
    a.module.intnp_bank = m.control_half;
    a.module.ram_number = m.rams;
    a.module.ram_banks = m.halves;
    a.fpga.fpga_exist = m.fpga;
    a.pages.upage_size_set(upage_size);
    a.pages.total_pn_set(m.total_pages);
    a.pages.purge();
    bus->clear_transcript();
}

std::vector<uint32_t> Awg_Test::read_back(int ram, int half, int start, int count, std::vector<uint32_t>* lengths) {
    std::vector<uint32_t> out;
    for (int p = start; p < start + count; ++p) {
        const auto words = memory().page_words(ram, p, half);
        if (lengths) lengths->push_back(static_cast<uint32_t>(words.size()));
        out.insert(out.end(), words.begin(), words.end());
    }
    return out;
}

std::string Awg_Test::function_log() const {
    return awg ? read_file(awg->log.file_name()) : std::string();
}

void Awg_Test::follow_progress() {
    progress_seen.clear();
    // The observer reads awg at every wait, so awg must be open before the clock next moves. Waits
    // that see 0, 0, 5 are kept as 0, 5.
    bus->clock().set_observer([this](uint64_t) {
        const uint32_t p = awg->progress;
        if (progress_seen.empty() || progress_seen.back() != p) progress_seen.push_back(p);
    });
}

std::vector<uint32_t> Awg_Test::progress_trail() const {
    std::vector<uint32_t> t = progress_seen;
    if (awg && (t.empty() || t.back() != awg->progress)) t.push_back(awg->progress);
    return t;
}

void Awg_Test::TearDown() {
    // The observer goes first because it reads awg, which the next line destroys.
    bus->clock().set_observer(nullptr);
    awg.reset();
    Sim_Bus_Test::TearDown();
}

}  // namespace kavex_test
