// The AWG family under the module interface: its identity rows, the kinds
// of open, and what each verb means for an AWG (the operations of
// AWG_API: "!download", "!arm", restart, stop, the trigger).
#include <kavex/awg_api.h>

#include "families/awg/awg_clr.h"
#include "families/awg/awg_models.h"
#include "families/awg/awg_module.h"
#include "support/format.h"

namespace DOZ::AWG {

namespace {

using Table::json_string;

// Presents an AWG to the family-neutral module interface. identify() looks up the model row and
// renders it twice, as text lines and as JSON values, where a setting the row leaves alone shows
// as "-" or null. Awg_Module owns one AWG_API and turns opens, verbs and queries into calls on it,
// reading its facts from that object at each request. awg_driver() bundles these functions and the
// factory into the single record through which the family is reached.
std::string kept(int v) { return v < 0 ? "-" : std::to_string(v); }
std::string kept_json(int v) { return v < 0 ? "null" : std::to_string(v); }

// The first argument, the category, plays no part in the lookup. A row without a name counts as no
// row: the function returns early with one explanatory line, before the row flag or module id is
// set.
Model_Identity identify(uint32_t, uint32_t subcat, uint32_t aux) {
    Model_Identity id;
    const AWG_Model* row = awg_model(subcat, aux);
    if (!row || !row->name) {
        id.lines.emplace_back("Model",
                              sformat("no row for subcategory %u, aux %u (the module keeps its settings)", subcat, aux));
        return id;
    }
    const AWG_Model& m = *row;
    id.row = true;
    id.model = m.name;
    id.module_id = m.module_id;
    std::string t = sformat("%s, module id 0x%X", m.name, m.module_id);
    // The VREF_write value counts only for rows with an ASIC, so both are shown or neither.
    t += m.asic ? sformat(", ASIC 0x0AC, VREF_write %u", m.vref_write) : std::string(", ASIC -, VREF_write -");
    t += m.total_pages ? sformat(", %u uPages", m.total_pages) : std::string(", uPages -");
    id.lines.emplace_back("Model", t);
    // Three states: negative is unset, 0 is low, any other value is high.
    const std::string half = m.control_half < 0 ? "-" : m.control_half ? "high" : "low";
    // A row with 6 RAMs, 2 halves, INTNP bit 16, control RAM 1 and control half 0 reads "6 RAM(s),
    // halves 2, INTNP bit 16 in RAM 1 (low half)".
    id.lines.emplace_back("Memory", (m.rams < 0 ? std::string("RAM(s) -") : sformat("%d RAM(s)", m.rams)) +
                                        ", halves " + kept(m.halves) + ", INTNP bit " + kept(m.intnp_bit) + " in RAM " +
                                        kept(m.control_ram) + " (" + half + " half)");
    id.lines.emplace_back("Parts", m.fpga ? sformat("FPGA present, EEPROM signatures %s",
                                                    m.eprom_signatures ? "present" : "absent")
                                          : std::string("FPGA -, EEPROM signatures -"));
    // The values are ready JSON text: the name is quoted by json_string, while numbers, true and
    // null stand bare. 172 is 0x0AC in decimal. The fpga value is true or null, not false, because
    // a row without the flag leaves the module's setting as it was.
    id.json = {
        {"name", json_string(m.name)},
        {"module_id", std::to_string(m.module_id)},
        {"asic_version", m.asic ? "172" : "null"},
        {"vref_write", m.asic ? std::to_string(m.vref_write) : "null"},
        {"total_pages", m.total_pages ? std::to_string(m.total_pages) : "null"},
        {"rams", kept_json(m.rams)},
        {"halves", kept_json(m.halves)},
        {"intnp_bit", kept_json(m.intnp_bit)},
        {"control_ram", kept_json(m.control_ram)},
        {"control_half", kept_json(m.control_half)},
        {"fpga", m.fpga ? "true" : "null"},
        {"eprom_signatures", m.fpga ? (m.eprom_signatures ? "true" : "false") : "null"},
    };
    return id;
}

// Accepts rows without a name too, unlike identify().
bool has_module_id(uint32_t module_id) { return awg_model_of_id(module_id) != nullptr; }

// The record a configure open starts from (the table's defaults): a new
// record that plays a sine of 4 periods over 1024 samples at the clock.
void start_record(AWG_API& awg) {
    awg.set_code(static_cast<int32_t>(SINE));
    awg.set_data_length(START_LENGTH);
    // The frequency comes out in the unit of the clock: 4 periods over 1024 samples at a clock of
    // 2048 give 8. Whole periods fill the record, so the sine joins up where it repeats.
    awg.set_para_d(0, START_PERIODS * awg.get_Clock() / START_LENGTH);
}

class Awg_Module : public Driver::Module::Impl {
public:
    // Held by value: the reference api() gives out is valid only as long as this object.
    AWG_API awg;

    Common_API& api() override { return awg; }

    Outcome open(uint32_t sn, Open_Kind kind, const Open_Options&) override {
        // Identify and resume share one call, told apart by its flag, and return without touching
        // the record; only configure goes on to load the start record.
        if (kind != Open_Kind::configure) {
            awg.ini_identify(sn, kind == Open_Kind::resume);
            return awg.get_outcome();
        }
        awg.ini(static_cast<int32_t>(sn));
        // Taken before the start record is set, because a later operation on the module may start
        // its outcome afresh and hide a failed open.
        const Outcome opened = awg.get_outcome();
        start_record(awg);
        return opened;
    }
    // Sets only the id and the start record, with no open call, so a waveform can be prepared for
    // a model without its module.
    void preview(uint32_t module_id) override {
        awg.set_module_id(module_id);
        start_record(awg);
    }

    bool supports(Verb) const override { return true; }
    void download() override { awg.download(); }
    void arm() override { awg.arm(); }
    void run() override { awg.restart(); }
    void stop() override { awg.stop(); }
    void trigger(uint32_t count) override {
        // A single trigger uses the direct call; every other count, 0 included, goes through the
        // command line, so 5 is sent as "!trigger 5".
        if (count == 1)
            awg.set_trigger(true);
        else
            awg.parser(sformat("!trigger %u\n", count));  // 10 ms apart
    }

    std::string record() {
        return sformat("%s (code %d), %u samples, delay %u", awg.style().c_str(), awg.get_code(),
                       awg.get_data_length(), awg.get_delay());
    }

    // Except for the download, the texts say only that the command was sent; they do not claim
    // that the module acted on it.
    std::string done_text(Verb v) override {
        switch (v) {
            case Verb::download:
                return "downloaded " + record() + sformat(", %d uPage(s) from %d", awg.get_user_page_used_count(),
                                                          awg.get_user_page_start());
            case Verb::arm: return "arm sent";
            case Verb::run: return "run sent";
            case Verb::stop: return "stop sent";
            case Verb::trigger: return "trigger sent";
        }
        return "";
    }

    std::string status_note(Verb v, const Module_Status& s) override { return asic_status_note(v, s); }

    // The last field of each fact is true for a number and false for text.
    std::vector<Module_Fact> download_facts() override {
        return {{"style", awg.style(), false},
                {"code", std::to_string(awg.get_code()), true},
                {"length", std::to_string(awg.get_data_length()), true},
                {"delay", std::to_string(awg.get_delay()), true},
                {"upage_start", std::to_string(awg.get_user_page_start()), true},
                {"upages", std::to_string(awg.get_user_page_used_count()), true}};
    }

    std::vector<Module_Fact> family_facts() override {
        return {{"style", awg.style(), false},
                {"record", record(), false},
                {"user_page_start", std::to_string(awg.get_user_page_start()), true},
                {"user_page_used_count", std::to_string(awg.get_user_page_used_count()), true},
                {"upage_available", std::to_string(awg.get_upage_available()), true}};
    }

    bool has_memory() const override { return true; }
    bool has_record() const override { return true; }
    bool has_progress_phases() const override { return true; }
    std::vector<std::string> command_keywords() const override { return AWG_API::command_keywords(); }
    void parser(const std::string& line) override { awg.parser(line); }

    std::string download_check() override {
        const Download_Fit f = awg.download_fit();
        // An empty string means the download fits; any other result is the message for the user.
        if (f.fits()) return "";
        // The casts are needed because %llu reads an unsigned long long from the variable
        // arguments, whatever type the field has.
        return sformat("the waveform does not fit: %llu samples (with the delay) need %llu words per RAM, the %s "
                       "holds %llu in its %llu free uPage(s); the longest it takes is %llu samples with a delay of %u",
                       static_cast<unsigned long long>(f.samples), static_cast<unsigned long long>(f.words),
                       awg.get_module_name().c_str(), static_cast<unsigned long long>(f.words_max),
                       static_cast<unsigned long long>(f.free_pages), static_cast<unsigned long long>(f.length_max),
                       awg.get_delay());
    }

    Memory_Picture generator_picture() override {
        // The samples arrive as a local value, so their vectors can be moved into the picture
        // without a copy.
        AWG_API::Generator_Samples g = awg.generator_samples();
        Memory_Picture p;
        p.codes = std::move(g.codes);
        p.lanes = std::move(g.markers);
        p.page_starts = std::move(g.page_starts);
        p.wrapped = std::move(g.wrapped);
        p.wraps = g.wraps;
        p.title = record();
        return p;
    }
    Wrapped_Samples wrapped_samples() override { return awg.wrapped_samples(); }
};

std::unique_ptr<Driver::Module::Impl> make() { return std::make_unique<Awg_Module>(); }

}  // namespace

}  // namespace DOZ::AWG

namespace DOZ {

const Family_Driver& awg_driver() {
    // Built at the first call and shared by all later ones, so the returned reference stays valid.
    // The initialiser is positional: its entries must keep the order of Family_Driver's fields.
    static const Family_Driver d{Family::awg, 2e9, true, 0x1000, AWG::identify, AWG::has_module_id, AWG::build_awg_table,
                                 AWG::make, true};
    return d;
}

}  // namespace DOZ
