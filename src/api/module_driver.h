#pragma once
// What a family gives the module interface (kavex/module.h): its identity
// and model rows, its settings table as data (each row's getter and setter
// on the family's API object, its bounds, the rules between settings), and
// the family's module object with its verbs and kinds of open. A family
// folder defines one Family_Driver; family_registry.cpp lists them, one line
// each, from KAVEX_FAMILIES.
#include <functional>
#include <span>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kavex/common_api.h>
#include <kavex/module.h>

namespace DOZ {

// The values the checks see: those of the batch being set, else the
// current ones (the module's, or the defaults for a table alone).
class Setting_Values {
public:
    virtual ~Setting_Values() = default;
    // None: the value is not known (a setting without default, not given).
    virtual std::optional<double> value(std::string_view key) const = 0;
    virtual bool given(std::string_view key) const = 0;
};

// What a table knows of the module it checks for.
struct Table_Context {
    uint32_t module_id = 0;
    double clock = 0;  // Hz
    // The free capacity for a download, when a module is open (none: a table alone).
    std::function<std::string(const Setting_Values&)> memory_check;
    // Whether the module has an FPGA (none: a table alone, which has the
    // rows of a model with one).
    std::optional<bool> fpga;
};

// The bounds of a row for the values now (a frequency up to half the clock).
struct Setting_Bounds {
    double min = 0, max = 0;
    bool min_exclusive = false;
    std::string range;  // as people read it
};

struct Setting_Row {
    Setting s;
    bool min_exclusive = false;
    // Reads the value: reported rows from the module, remembered ones from
    // the API object. Null: not readable (write only).
    std::function<double(Common_API&)> get;
    std::function<void(Common_API&, double)> set;  // null: read only
    // List rows: rows of numbers.
    std::function<std::string(Common_API&)> get_list;
    std::function<void(Common_API&, const std::vector<std::vector<double>>&)> set_list;
    // Bounds that depend on other settings (null: s.min, s.max, s.range).
    std::function<Setting_Bounds(const Setting_Values&, const Table_Context&)> bounds;
};

struct Rule_Row {
    Setting_Rule rule;
    // "" when the values agree; otherwise the refusal (naming the keys,
    // their values and what they must be).
    std::function<std::string(const Setting_Values&, const Table_Context&)> check;
};

struct Settings_Table::Impl {
    Family family = Family::awg;
    Table_Context context;
    std::vector<Setting_Row> rows;
    std::vector<Setting> settings;  // rows[i].s with the bounds at the table's defaults
    std::vector<Setting_Rule> rule_texts;
    std::vector<Rule_Row> rules;

    const Setting_Row* row(std::string_view key) const;
    // The check of one value; `values` for bounds that depend on others.
    Setting_Check check(const Setting_Row& r, std::string_view text, Unit_Mode mode, const Setting_Values& values) const;
    // The batch's rows, values and rules; `current` answers what the batch
    // does not give. The parsed values are returned in `parsed` (table order).
    Outcome check_batch(const std::vector<std::pair<std::string, std::string>>& batch, Unit_Mode mode,
                        const std::function<std::optional<double>(const Setting_Row&)>& current,
                        std::vector<std::pair<const Setting_Row*, Setting_Check>>& parsed) const;
    // The row's bounds for these values.
    Setting_Bounds bounds(const Setting_Row& r, const Setting_Values& values) const;
    // The values now: `current` answers every row (a batch of none).
    Setting_Bounds current_bounds(const Setting_Row& r,
                                  const std::function<std::optional<double>(const Setting_Row&)>& current) const;
    // Fills `settings` from the rows (their bounds with the defaults, their
    // SCPI headers).
    void finish();
};

// The module object of a family: its API object, its kinds of open and its verbs.
struct Driver::Module::Impl {
    virtual ~Impl() = default;

    Family family = Family::awg;
    uint32_t sn = 0;
    uint32_t product_id = 0;
    Open_Kind kind = Open_Kind::look;
    Settings_Table table;
    std::vector<bool> written;  // per row: written through this module since the open
    std::map<std::size_t, double> remembered;  // per row without a getter: the value written
    Outcome last;               // the last operation's outcome

    virtual Common_API& api() = 0;
    // Opens module sn in `kind` through the API object; the open's outcome.
    virtual Outcome open(uint32_t sn, Open_Kind kind, const Open_Options& options) = 0;
    // No module: the model's settings only.
    virtual void preview(uint32_t module_id) { api().set_module_id(module_id); }

    virtual bool supports(Verb v) const = 0;
    virtual void download() {}
    virtual void arm() {}
    virtual void run() {}
    virtual void stop() {}
    virtual void trigger(uint32_t count) {}
    // The text of a verb's success, and the record's summary.
    virtual std::string done_text(Verb v) = 0;
    virtual std::string not_supported_text(Verb v) const;
    virtual std::string status_note(Verb, const Module_Status&) { return ""; }
    virtual std::vector<Module_Fact> download_facts() { return {}; }
    virtual std::vector<Module_Fact> family_facts() { return {}; }
    virtual bool has_memory() const { return false; }
    virtual bool has_record() const { return false; }
    virtual bool has_progress_phases() const { return false; }
    virtual Memory_Picture generator_picture() { return {}; }
    virtual Wrapped_Samples wrapped_samples() { return {}; }
    virtual std::vector<std::string> command_keywords() const { return {}; }
    // The family command entry (it drops the last character: the caller's line end).
    virtual void parser(const std::string& line) = 0;
    // A check the download makes first ("" when it may go ahead).
    virtual std::string download_check() { return ""; }
};

struct Family_Driver {
    Family family;
    double default_clock = 2e9;
    bool has_memory = false;  // a waveform memory the host computes (see family_has_memory)
    uint32_t first_module_id = 0;
    // The model row of a module of this family.
    Model_Identity (*identify)(uint32_t cat, uint32_t subcat, uint32_t aux);
    // True when a model of this family has this module id.
    bool (*has_module_id)(uint32_t module_id);
    // Fills the table's rows and rules for impl.context.
    void (*build_table)(Settings_Table::Impl& table);
    std::unique_ptr<Driver::Module::Impl> (*make)();
    bool plays_samples = false;  // its modules play user samples (see family_plays_samples)
};

// The drivers of KAVEX_FAMILIES, in its order.
const std::vector<const Family_Driver*>& family_drivers();
const Family_Driver& family_driver(Family f);

// Helpers for the family tables.
namespace Table {

// A row with the common fields; option = the key's last part with '-' for '_'.
Setting_Row row(std::string key, std::string label, Setting_Kind kind, double min, double max, std::string range,
                std::string help);
// "0..0xFFFFFFFF" (hex) or "1..16777216".
std::string span_text(double min, double max, bool hex);
// The value as a row shows it.
std::string value_text(const Setting& s, double v);
// What the defaults of the rows of the current waveform record describe.
std::string default_of_record();
// A JSON string literal of a text (bytes outside printable ASCII escaped).
std::string json_string(const std::string& text);
// The value as set() takes it back: a number without unit.
std::string number_text(const Setting& s, double v);
// The FPGA's auto trigger (a module with an FPGA, or a table alone): its
// switch and its period, read back from the module.
void add_auto_trigger(Settings_Table::Impl& t);

}  // namespace Table

// The status note of the ASIC families (AWG, DSM), whose arm and run set
// the status word's ARMED bit: one that stays clear says the module did not arm.
std::string asic_status_note(Verb v, const Module_Status& s);

// The outcome of a refusal.
Outcome refused(const std::string& message);
// The module's message of a verb it does not have.
Outcome not_supported(const std::string& message);

}  // namespace DOZ
