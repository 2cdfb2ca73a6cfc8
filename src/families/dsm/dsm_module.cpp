// The DSM family under the module interface: its identity rows, the kinds
// of open (configure boots a module on its boot firmware, as DSMX::ini does;
// resume and look never do) and what each verb means for a DSM (the
// operations of DSMX: "!download", "!arm", restart, stop, the trigger).
#include <kavex/dsm_api.h>

#include <algorithm>

#include "families/dsm/dsm730.h"
#include "families/dsm/dsm_models.h"
#include "families/dsm/dsm_module.h"
#include "support/format.h"

namespace DOZ::DSM {

namespace {

// Builds the text from the model facts and leaves out those that are 0 or false, so a model
// without FPGA, version or pages ends after the ASIC number. With version 3.0 and an FPGA the line
// ends in ", version 3.0, FPGA". The JSON has null for the boot image when the model has none.
Model_Identity identify(uint32_t cat, uint32_t subcat, uint32_t) {
    const Model_Info m = DSMX::model_info(cat, subcat);
    Model_Identity id;
    id.row = true;
    id.model = m.name;
    id.module_id = m.module_id;
    std::string t = sformat("%s, module id 0x%X, ASIC 0x%03X", m.name.c_str(), m.module_id, m.asic_version);
    t += m.version_app != 0.0 ? sformat(", version %.1f", m.version_app) : std::string();
    t += m.fpga ? ", FPGA" : "";
    t += m.total_pages ? sformat(", %u uPages of 0x%X", m.total_pages, m.upage_size) : std::string();
    id.lines.emplace_back("Model", t);
    id.json = {{"name", Table::json_string(m.name)},
               {"module_id", std::to_string(m.module_id)},
               {"asic_version", std::to_string(m.asic_version)},
               {"boot_image", m.boot_image ? Table::json_string(*m.boot_image) : "null"}};
    id.boots = true;
    id.boot_image = m.boot_image;
    return id;
}

bool has_module_id(uint32_t module_id) { return dsm_model_of_id(module_id) != nullptr; }

// Bits 22-23 of a stream word are bits 16-17 of the memory word.
uint32_t unpack(uint32_t w) { return (w & 0xFFFF) | ((w >> 6) & 0x30000); }

// Adapts one DSMX object to the driver's module interface. Each verb is passed straight on to dsm,
// and the record texts, facts and picture are read back from it when asked, so no copy of the
// settings is kept here that could go stale.
class Dsm_Module : public Driver::Module::Impl {
public:
    DSMX dsm;

    Common_API& api() override { return dsm; }

    Outcome open(uint32_t sn, Open_Kind kind, const Open_Options& options) override {
        // Only configure takes the firmware directory, and it must be set before ini(), which may
        // need an image from it to boot the module. The other kinds go through ini_identify(),
        // whose flag tells resume from look.
        if (kind == Open_Kind::configure) {
            dsm.set_firmware_directory(options.firmware_directory);
            dsm.ini(sn);
        } else {
            dsm.ini_identify(sn, kind == Open_Kind::resume);
        }
        return dsm.get_outcome();
    }

    bool supports(Verb) const override { return true; }
    void download() override { dsm.download(); }
    void arm() override { dsm.arm(); }
    void run() override { dsm.restart(); }
    void stop() override { dsm.stop(); }
    void trigger(uint32_t count) override {
        // A single trigger has its own call; any other count, 0 included, goes through the text
        // command, so 5 is sent as "!trigger 5".
        if (count == 1)
            dsm.set_trigger(true);
        else
            dsm.parser(sformat("!trigger %u\n", count));
    }

    std::string record() {
        return sformat("chirp code %d, %u samples, delay %u, chirp 0x%llX to 0x%llX by 0x%llX", dsm.get_code(),
                       dsm.get_data_length(), dsm.get_delay(), static_cast<unsigned long long>(dsm.get_chirp1()),
                       static_cast<unsigned long long>(dsm.get_chirp2()), static_cast<unsigned long long>(dsm.get_chirp3()));
    }

    std::string done_text(Verb v) override {
        switch (v) {
            case Verb::download: return "downloaded " + record();
            case Verb::arm: return "arm sent";
            case Verb::run: return "run sent";
            case Verb::stop: return "stop sent";
            case Verb::trigger: return "trigger sent";
        }
        return "";
    }

    std::string status_note(Verb v, const Module_Status& s) override { return asic_status_note(v, s); }

    // The chirp values are decimal here, while record() prints them in hex: 0x100 there is 256
    // here.
    std::vector<Module_Fact> download_facts() override {
        return {{"code", std::to_string(dsm.get_code()), true},
                {"length", std::to_string(dsm.get_data_length()), true},
                {"delay", std::to_string(dsm.get_delay()), true},
                {"chirp1", std::to_string(dsm.get_chirp1()), true},
                {"chirp2", std::to_string(dsm.get_chirp2()), true},
                {"chirp3", std::to_string(dsm.get_chirp3()), true}};
    }

    std::vector<Module_Fact> family_facts() override { return {{"record", record(), false}}; }

    bool has_memory() const override { return true; }
    bool has_record() const override { return true; }
    void parser(const std::string& line) override { dsm.parser(line); }

    // The frequency word over the address (its top 12 bits of the widest
    // word: the models that shift their words keep 24 bits), with the
    // marker, INT1 and DDS-reset lanes of the high half.
    Memory_Picture generator_picture() override {
        // Caps the picture at 4194304 words, which bounds the vectors built below for a very long
        // record; the title then gives the capped count.
        const uint32_t total = std::min<uint32_t>(dsm.get_delay() + dsm.get_data_length(), 1u << 22);
        const Chirp_Words w = dsm.chirp_half_words(total);
        Memory_Picture p = chirp_picture(w.low, w.high, w);
        p.page_starts.push_back(0);
        p.title = sformat("chirp code %d, %u words, delay %u (lanes: marker, INT1, DDS reset)", dsm.get_code(), total,
                          dsm.get_delay());
        return p;
    }
};

std::unique_ptr<Driver::Module::Impl> make() { return std::make_unique<Dsm_Module>(); }

}  // namespace

// Joins the two halves back into 32-bit frequency words and scales them all by one common shift,
// so that samples stay comparable with each other. If the halves differ in length, the surplus
// words of the longer one are ignored; empty input gives a picture without samples.
Memory_Picture chirp_picture(const std::vector<uint32_t>& low, const std::vector<uint32_t>& high,
                             const Chirp_Words& bits) {
    Memory_Picture p;
    const std::size_t total = std::min(low.size(), high.size());
    std::vector<uint32_t> words;
    words.reserve(total);
    for (std::size_t t = 0; t < total; ++t) {
        const uint32_t lo = unpack(low[t]) & 0x3FFFF, hi = unpack(high[t]);
        // The reverse of the download's split: hi = 0x48D and lo = 0x5678 give 0x12345678. The
        // mask keeps flags above bit 13, such as INT1 at 0x8000, out of the frequency.
        words.push_back(((hi & 0x3FFF) << 18) | lo);
        // One bit per lane: a sample with marker and DDS reset but no INT1 gets 1 + 4 = 5.
        uint8_t lanes = 0;
        if (hi & bits.marker_bit) lanes |= 1;
        if (hi & bits.int1_bit) lanes |= 2;
        if (hi & bits.dds_reset_bit) lanes |= 4;
        p.lanes.push_back(lanes);
    }
    uint32_t top = 0;
    for (uint32_t w : words) top = std::max(top, w);
    // Finds the smallest shift that fits the largest word into 12 bits: 0x12345678 needs 17 and
    // becomes 0x91A. A shift of 20 is enough for any 32-bit word, and words already within 0xFFF
    // are not shifted, so the cast to 16 bits loses nothing.
    int shift = 0;
    while (shift < 20 && (top >> shift) > 0xFFF) ++shift;
    for (uint32_t w : words) p.codes.push_back(static_cast<uint16_t>(w >> shift));
    return p;
}

}  // namespace DOZ::DSM

namespace DOZ {

// The driver record is built on the first call and lives until the program ends, so callers may
// keep the reference.
const Family_Driver& dsm_driver() {
    static const Family_Driver d{Family::dsm, 2e9, true, 0x3300, DSM::identify, DSM::has_module_id, DSM::build_dsm_table,
                                 DSM::make};
    return d;
}

}  // namespace DOZ
