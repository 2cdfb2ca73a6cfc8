// An open module's memory read back from the simulated module, as the
// picture the tool draws: by family, since each family lays its memory out
// in its own way.
#include <kavex/awg_api.h>
#include <kavex/dsm_api.h>
#include <kavex/sim.h>

#include <algorithm>

#include "families/dsm/dsm_module.h"
#include "sim/sim_families.h"
#include "support/format.h"

namespace DOZ::Sim {

namespace {

bool on_bus(uint32_t sn, uint32_t pid) {
    for (const Sim_Module_Info& m : simulated_modules())
        if (m.sn == sn && m.product_id == pid && m.present) return true;
    return false;
}

bool read_awg(Driver::Module& m, bool as_kept, Module_Memory& out, std::string& error) {
    AWG::AWG_API& awg = static_cast<AWG::AWG_API&>(m.api());
    Awg_Memory mem;
    if (!read_awg_memory(awg, as_kept, mem, error)) return false;
    Memory_Picture& p = out.picture;
    if (as_kept) {
        p.codes = std::move(mem.codes[0]);
        p.lanes = std::move(mem.markers);
        p.page_starts = std::move(mem.page_starts);
        p.title = sformat("SN %u %s memory as kept: %zu samples from uPage %d", m.sn(), m.model().c_str(),
                          p.codes.size(), mem.first_page);
        return true;
    }
    const int channel = mem.two_channel && awg.get_channel_select() == 1 ? 1 : 0;
    const uint32_t delay = awg.get_delay(), length = awg.get_data_length();
    const uint64_t total = std::min<uint64_t>(static_cast<uint64_t>(delay) + length, mem.codes[channel].size());
    p.codes.assign(mem.codes[channel].begin(), mem.codes[channel].begin() + static_cast<std::ptrdiff_t>(total));
    p.lanes.assign(mem.markers.begin(), mem.markers.begin() + static_cast<std::ptrdiff_t>(total));
    for (uint32_t s : mem.page_starts)
        if (s < total) p.page_starts.push_back(s);
    // The generator's codes of the record, in the bits the layout keeps.
    AWG::AWG_API::Generator_Samples expected = awg.generator_samples();
    out.compared = true;
    for (uint64_t a = 0; a < total; ++a) {
        const uint16_t want = a < expected.codes.size() ? expected.codes[a] : 0;
        if ((want & mem.code_mask) != (p.codes[a] & mem.code_mask)) ++out.mismatches;
    }
    // Which samples the generator wrapped (the memory holds their low bits only).
    p.wrapped = std::move(expected.wrapped);
    if (!p.wrapped.empty()) p.wrapped.resize(total);
    p.wraps = expected.wraps;
    p.title = sformat("SN %u %s memory: %s, %llu samples, delay %u", m.sn(), m.model().c_str(), awg.style().c_str(),
                      static_cast<unsigned long long>(total), delay);
    return true;
}

bool read_dsm(Driver::Module& m, Module_Memory& out, std::string& error) {
    DSM::DSMX& dsm = static_cast<DSM::DSMX&>(m.api());
    Dsm_Memory mem;
    if (!read_dsm_memory(dsm, mem, error)) return false;
    const int32_t code = dsm.get_code();
    const bool direct = code >= 253 && code <= 255;
    const std::size_t total = std::min(mem.low.size(), mem.high.size());
    const DSM::Chirp_Words expect = dsm.chirp_half_words(static_cast<uint32_t>(total));
    out.picture = DSM::chirp_picture(mem.low, mem.high, expect);
    out.picture.page_starts = mem.page_starts;
    // The user-page words against the generator's (the page's INTNP mark,
    // bit 22, left out); the direct write has its own quiet rule.
    out.compared = true;
    for (std::size_t t = 0; t < total && !direct; ++t)
        if ((mem.low[t] & 0x80FFFF) != (expect.low[t] & 0x80FFFF) ||
            (mem.high[t] & 0x80FFFF) != (expect.high[t] & 0x80FFFF))
            ++out.mismatches;
    out.picture.title = sformat("SN %u %s memory: chirp code %d, %zu words, delay %u (lanes: marker, INT1, DDS reset)",
                                m.sn(), m.model().c_str(), code, total, dsm.get_delay());
    return true;
}

bool read_wm(Driver::Module& m, bool as_kept, Module_Memory& out, std::string& error) {
    const std::optional<std::vector<uint16_t>> table = read_wm_table(static_cast<uint8_t>(m.sn()));
    if (!table) {
        error = sformat("module %u left the simulated bus", m.sn());
        return false;
    }
    out.picture.codes = *table;
    out.picture.page_starts = {0};
    out.picture.title = sformat("WM SN %u: the %zu samples read back from the module", m.sn(), table->size());
    if (!as_kept) {
        Memory_Picture expected = m.generator_picture();
        out.compared = true;
        for (std::size_t n = 0; n < table->size(); ++n)
            if (n >= expected.codes.size() || expected.codes[n] != (*table)[n]) ++out.mismatches;
        out.picture.wrapped = std::move(expected.wrapped);
        out.picture.wraps = expected.wraps;
    }
    return true;
}

}  // namespace

bool module_memory_kept(const Driver::Module& module) {
    return module.family() == Family::awg || module.family() == Family::wm;
}

bool read_module_memory(Driver::Module& module, bool as_kept, Module_Memory& out, std::string& error) {
    out = Module_Memory{};
    if (!simulated_bus_installed()) {
        error = "the memory of a real module cannot be read back";
        return false;
    }
    if (!on_bus(module.sn(), module.product_id())) {
        error = sformat("module %u is no longer on the simulated bus", module.sn());
        return false;
    }
    if (as_kept && !module_memory_kept(module)) {
        error = sformat("the memory of a %s module is read back after a download only", family_name(module.family()));
        return false;
    }
    switch (module.family()) {
        case Family::awg: return read_awg(module, as_kept, out, error);
        case Family::dsm: return read_dsm(module, out, error);
        case Family::wm: return read_wm(module, as_kept, out, error);
        default: break;
    }
    for (const Sim_Family* f : added_families())
        if (f->family == module.family() && f->read_memory) return f->read_memory(module, out, error);
    error = sformat("a %s module has no waveform memory to read", family_name(module.family()));
    return false;
}

}  // namespace DOZ::Sim
