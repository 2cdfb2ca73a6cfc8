#pragma once
// The module interface: one way to drive a module of any family.
//
// - Family and the identity table: which family and model a module on the bus
//   is, from its product id, category, subcategory and aux code.
// - open_module(sn, kind): a Module (DOZ::Driver::Module) that owns its family's API object (the
//   family classes: AWG_API, DSMX, DSMX2, SYN, WM_API), opened in one of three
//   kinds: configure (the family's own opening with its start-up settings,
//   what a download needs), resume (the module identified and what run, stop
//   and trigger need loaded, nothing written that changes it) or look
//   (identity and status word only).
// - The verbs download, arm, run, stop and trigger, each deciding what it
//   means for the family and returning its Outcome (not_supported where the
//   family has no such operation), and status().
// - The settings table of the family, as data (key, label, unit, kind,
//   range, default and the record the default describes, whether the module
//   reports it or the library only remembers what was written, the rules
//   between settings), and set / get through it: a value is checked against
//   the table and the rules before anything is sent, and refused with
//   bad_argument naming the key, the value and the range. Values with units
//   go through the one unit parser (kavex/units.h).
//
// The family classes keep their own behaviour (their setters store or
// truncate what they are given); the checks are this interface's.
// A Module is used by one thread at a time, as its API object is.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kavex/export.h>
#include <kavex/module_list.h>
#include <kavex/outcome.h>
#include <kavex/progress_observer.h>
#include <kavex/units.h>
#include <kavex/usb_backend.h>
#include <kavex/wrapped_samples.h>

namespace DOZ {

class Common_API;

// The families the library drives, one line each (the enumeration, the
// identity table and the library's family registry are all made from this
// list): F(enumerator, "NAME", USB product id, device categories), where the
// categories are a bit mask (bit c: device category c belongs to the family;
// 0: every category of the product id).
#define KAVEX_FAMILIES(F)                             \
    F(awg, "AWG", 0x100, 0)                           \
    F(dsm, "DSM", 0x101, (1ull << 3) | (1ull << 5))   \
    F(dsm2, "DSM2", 0x101, 1ull << 4)                 \
    F(syn, "SYN", 0x101, 1ull << 6)                   \
    F(wm, "WM", 0x002, 0)                             \
    KAVEX_ADDED_FAMILIES(F)

// Families added to the library's own, one line each as above. An added
// family's folder defines its driver (DOZ::<enumerator>_driver(), see
// src/api/module_driver.h) and its simulation (DOZ::Sim::<enumerator>_simulation(),
// sim/sim_families.h); its line is all the rest of the code base needs. The
// test builds (CMake option KAVEX_TEST_FAMILY) add the test-only family of
// tests/test_family.
#ifdef KAVEX_TEST_FAMILY
#define KAVEX_ADDED_FAMILIES(F) F(tst, "TST", 0x7E57, 0)
#else
#define KAVEX_ADDED_FAMILIES(F)
#endif

enum class Family : uint8_t {
#define KAVEX_FAMILY_ENUMERATOR(e, name, pid, cats) e,
    KAVEX_FAMILIES(KAVEX_FAMILY_ENUMERATOR)
#undef KAVEX_FAMILY_ENUMERATOR
};

// One row of the identity table: a product id and the categories that make
// a module of this family.
struct Family_Identity {
    Family family;
    const char* name;
    uint32_t product_id;
    uint64_t categories;  // bit c: category c; 0: every category
};

inline constexpr Family_Identity FAMILY_IDENTITIES[] = {
#define KAVEX_FAMILY_ROW(e, name, pid, cats) {Family::e, name, pid, cats},
    KAVEX_FAMILIES(KAVEX_FAMILY_ROW)
#undef KAVEX_FAMILY_ROW
};

// The product id the family's modules answer with.
constexpr uint32_t family_product_id(Family f) {
    for (const Family_Identity& i : FAMILY_IDENTITIES)
        if (i.family == f) return i.product_id;
    return 0;
}

KAVEX_API const char* family_name(Family f);                      // "AWG", "DSM" ...
KAVEX_API std::optional<Family> family_from_name(std::string_view name);  // any letter case
// The family of a module of this product id and category (none: no family
// takes that category).
KAVEX_API std::optional<Family> family_of(uint32_t product_id, uint32_t cat);
// The product ids of the families, each once, in the table's order.
KAVEX_API std::vector<uint32_t> family_product_ids();
// The families a product id stands for, by name: "DSM, DSM2, SYN".
KAVEX_API std::string families_of_product(uint32_t product_id);

// What the identity table and the family's model table say of a module.
struct Model_Identity {
    Family family = Family::awg;
    std::string model;       // the name its family's opening gives it ("AWG620", "DSM737")
    uint32_t module_id = 0;  // the module id its opening sets
    bool row = false;        // the family's model table has a row for it (false: the module keeps the family's settings)
    // The model's facts for people, one line each (label, text), and the
    // same as JSON members (name, JSON value), for `kavex info`.
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::pair<std::string, std::string>> json;
    bool boots = false;                     // its family boots a module on its boot firmware in two stages
    std::optional<std::string> boot_image;  // the image that boot loads for this model (none: not known)
};
// None when no family takes this product id and category.
KAVEX_API std::optional<Model_Identity> identify_module(uint32_t product_id, uint32_t cat, uint32_t subcat,
                                                        uint32_t aux);

// --- settings -----------------------------------------------------------------

enum class Setting_Kind {
    integer,      // a whole number in min..max (decimal, or hexadecimal with 0x)
    real,         // a finite real number in min..max, with the unit's prefixes
    enumeration,  // one of the choices by name (any letter case), or its number
    boolean,      // on/off, 1/0, true/false, yes/no
    raw_word,     // a module word, 0..max, shown in hexadecimal
    list,         // rows of numbers: "a,b,c;a,b,c" (the columns below)
};
KAVEX_API const char* setting_kind_name(Setting_Kind kind);  // "integer", "real" ...

struct Setting_Choice {
    std::string name;
    int64_t value = 0;
    std::string help;  // what it makes, for people ("" where the name says it)
};

// One row of a family's settings table.
struct Setting {
    std::string key;     // "sine.freq", "data_length", "chirp1"
    std::string label;   // for people: "Sine frequency"
    std::string unit;    // "Hz", "samples", "" for none
    std::string help;    // one line: what it does
    std::string option;  // the command-line name ("freq" for --freq)
    int index = -1;      // >= 0: one of an indexed group (--u I=V: the rows of option "u")
    // Its SCPI header, made from the key: a mnemonic per word (split at '.'
    // and '_'), the short form in capitals (four letters, three when the
    // fourth is a vowel, longer where two rows' would be the same) and the
    // rest in lower case, the word's digits a numeric suffix
    // ("MARKer1:STARt", "SINE:FREQ", "DATA:LENGth", "FSTArt" beside "FSTOp").
    std::string scpi;
    Setting_Kind kind = Setting_Kind::integer;
    double min = 0, max = 0;  // numeric kinds and enumerations (the code range)
    bool hex = false;         // shown in hexadecimal
    std::vector<Setting_Choice> choices;  // enumeration: the named values
    bool open_choices = false;            // enumeration: other numbers in range are taken too
    std::vector<std::string> columns;     // list: the columns of a row ("frequency (Hz)", ...)
    std::string range;   // the range as people read it: "Hz, 0 < f <= clock/2 (1 GHz at 2 GHz)"
    std::optional<double> default_value;  // none: the module keeps what it has
    std::string default_text;             // the default as shown ("1", "sine", "1 Hz")
    std::string default_of;               // which record or state the default describes
    bool reported = false;  // get reads the module; otherwise the library remembers what was written
    bool at_once = false;   // set acts on the module at once; otherwise at the next download
    bool writable = true;
    std::string style;      // "" or the style (the "code" choice) the setting belongs to
    double resolution = 0;  // frequencies: the smallest non-zero one the module makes (0: none)
    // "" or the key of the setting this one restates in other units (a
    // chirp's start frequency is its start word): one value, two rows.
    std::string same_as;
};

// The range a numeric setting takes now, with the values the others hold
// (a sine's frequency up to half of the clock set now).
struct Setting_Range {
    double min = 0, max = 0;
    bool min_exclusive = false;  // min itself is not taken
    double smallest = 0;         // the smallest value taken (min, or just above it)
    std::string text;            // as people read it: "Hz, 0 < f <= clock/2 (500 MHz at a clock of 1 GHz)"
};

// A rule between settings, as the table states it.
struct Setting_Rule {
    std::vector<std::string> keys;  // the settings it relates
    std::string text;               // what it says
    bool at_download = false;       // checked by download (it depends on the module's memory) rather than by set
};

// A value read through the table.
struct Setting_Reading {
    Outcome outcome;     // bad_argument for a key the table does not have
    bool known = false;  // false: remembered, and not written since a resume or look open
    double value = 0;
    std::string text;    // as the table shows it ("1 MHz", "sine", "0x1000000")
};

// The result of checking one value against its row.
struct Setting_Check {
    bool ok = false;
    double value = 0;
    std::string list_text;  // list kind: the rows as read ("1e+06,0,0;2e+06,-6,0")
    std::string problem;    // when not ok: after the name, "-5 is out of range: ..." or "takes ..."
    // The refusal with `name` in front ("--freq -5 is out of range: ...").
    std::string message(std::string_view name) const { return std::string(name) + " " + problem; }
};

// A family's table, for a model and clock (what the checks know before a
// module is opened). Made by settings_table(); a Module has its own.
class KAVEX_API Settings_Table {
public:
    Settings_Table();
    ~Settings_Table();
    Settings_Table(Settings_Table&&) noexcept;
    Settings_Table& operator=(Settings_Table&&) noexcept;

    Family family() const;
    const std::vector<Setting>& settings() const;
    const std::vector<Setting_Rule>& rules() const;
    const Setting* find(std::string_view key) const;
    // The rows that take this command-line option (several for an indexed
    // or a per-style option: "amp" is pulse.amp, pns.amp and sinc.amp).
    std::vector<const Setting*> by_option(std::string_view option) const;
    // Checks one value against its row (kind, range, unit).
    Setting_Check check(std::string_view key, std::string_view text, Unit_Mode mode = Unit_Mode::si) const;
    // Checks a batch against the rows and the rules between settings, with
    // the defaults for what the batch does not give. ok, or bad_argument
    // naming the key, the value and the range.
    Outcome check_all(const std::vector<std::pair<std::string, std::string>>& values,
                      Unit_Mode mode = Unit_Mode::si) const;

    struct Impl;
    explicit Settings_Table(std::unique_ptr<Impl> impl);
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// True when the family's modules have a waveform memory the host computes
// and downloads (AWG, DSM, WM); false where the settings act when they are
// set and a download has nothing more to send (DSM2, SYN).
KAVEX_API bool family_has_memory(Family family);
// True when the family's modules play user samples (Module::load_samples).
KAVEX_API bool family_plays_samples(Family family);

// The table of a family for a model (its module id; 0: the family's first
// model) at a clock (Hz; 0: the family's default clock).
KAVEX_API Settings_Table settings_table(Family family, uint32_t module_id = 0, double clock_hz = 0);

// --- the module ---------------------------------------------------------------

enum class Open_Kind { configure, resume, look };
KAVEX_API const char* open_kind_name(Open_Kind kind);  // "configure", "resume", "look"

enum class Verb { download, arm, run, stop, trigger };
KAVEX_API const char* verb_name(Verb verb);  // "download", "arm" ...

struct Open_Options {
    // The module's product id and category when the caller knows them (from
    // list_modules); otherwise the bus is walked to find module sn (the
    // modules of the product id only, when it is given).
    std::optional<uint32_t> product_id;
    std::optional<uint32_t> cat;
    // configure on a DSM module on its boot firmware: the folder searched
    // first for the boot's images (see Common_API::set_firmware_directory).
    std::string firmware_directory;
};

// The module status word (the module status request, as get_status reads it)
// decoded: the MODULE_STATUS bits by name.
struct Module_Status {
    Outcome outcome;
    uint32_t word = 0;
    std::vector<std::string> bits;  // "ARMED", "BURST_MODE" ...
    std::string text;               // the names, or "idle (no status bit set)"
    bool armed() const { return (word & 1u) != 0; }
};

// A read-only fact of an open module, for people and JSON.
struct Module_Fact {
    std::string key;   // "style", "upage_start" ...
    std::string text;  // the value
    bool number = false;  // JSON: a number (else a string)
};

// What a module's memory holds, as a picture: a code per sample address
// (12 bits), three lanes of flag bits, where uPages begin.
struct Memory_Picture {
    std::vector<uint16_t> codes;
    std::vector<uint8_t> lanes;         // bits 0..2: lanes 1..3 per address (may be empty)
    std::vector<uint32_t> page_starts;  // addresses where a uPage begins
    std::string title;
    // The addresses whose value wrapped (see kavex/wrapped_samples.h), where
    // the generator made the codes; empty when none did or it is not known
    // (a memory read as an earlier command left it).
    std::vector<bool> wrapped;
    Wrapped_Samples wraps;
};

// The module object. Its name is in its own namespace: DOZ::Module is the
// module control of the hardware layer.
namespace Driver {

class KAVEX_API Module {
public:
    virtual ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Family family() const;
    uint32_t sn() const;
    uint32_t product_id() const;
    Open_Kind kind() const;
    std::string model() const;     // the model name its family gives it
    uint32_t module_id() const;
    Firmware_Identity firmware() const;
    // Why the last open of the connection failed (outcome not_found).
    USB::Open_Error open_error() const;
    // The outcome of the module's last operation (the open's until the first).
    const Outcome& outcome() const;

    // --- verbs: what each means for the family (not_supported where it has
    // none) -------------------------------------------------------------------
    // AWG and DSM stream the current record into the memory (a record that
    // does not fit the free uPages is refused first, bad_argument); WM writes
    // its table and runs it; DSM2 and SYN have nothing to stream (their
    // settings act when they are set).
    Outcome download();
    Outcome arm();
    Outcome run();
    Outcome stop();
    // `count` triggers 10 ms apart.
    Outcome trigger(uint32_t count = 1);
    Module_Status status();
    bool supports(Verb verb) const;
    // What the verb's success sent, for people: "run sent", "free run sent",
    // "reset released", "downloaded Sine (code 1), 1024 samples, ...". It
    // says what was sent, not what the module does: status() says that.
    std::string done_text(Verb verb);
    // Why the status word after a verb does not show its effect, where the
    // family knows ("" otherwise): "a DSM2 keeps its run and arm state in
    // its FPGA, which the status word does not show".
    std::string status_note(Verb verb, const Module_Status& status);
    // The facts of the last download (for JSON): style, code, length ...
    std::vector<Module_Fact> download_facts();
    // The module's read-only facts: model, module id, firmware, and the
    // family's own (style name, uPages ...).
    std::vector<Module_Fact> facts();

    // --- settings ----------------------------------------------------------------
    const Settings_Table& table() const;
    const std::vector<Setting>& settings() const;  // with this module's ranges
    // Checks the value (its row, the rules with the other settings' values
    // now) and then applies it: a setting that acts at once is sent now,
    // one of the record waits for the next download. bad_argument (nothing
    // sent) when refused.
    Outcome set(std::string_view key, std::string_view text, Unit_Mode mode = Unit_Mode::si);
    Outcome set(std::string_view key, double value);
    // A batch: every value and rule checked first, then applied in the
    // table's order; the first failure ends it.
    Outcome set_many(const std::vector<std::pair<std::string, std::string>>& values, Unit_Mode mode = Unit_Mode::si);
    Setting_Reading get(std::string_view key);
    // The range of a numeric setting (integer, real, raw word) with the
    // module's values now; none for another kind or a key not in the table.
    std::optional<Setting_Range> range(std::string_view key);
    // Writes the default of every writable setting that has one, as its
    // setter would (set_many: checked first, then in the table's order):
    // the style's parameters those of the default style, a row that
    // restates another (same_as) and a list left out.
    Outcome set_defaults();

    // --- the record, the command language, messages -------------------------
    // A waveform file into the current record (families with a record).
    Outcome load_file(const std::string& path);
    // User samples as the current record (families that play codes).
    Outcome load_samples(std::span<const int16_t> codes, std::span<const uint8_t> markers = {});
    Outcome load_samples(std::span<const double> values, std::span<const uint8_t> markers = {});
    // One line of the command language through the family's entry.
    Outcome command(const std::string& line);
    // Whether a keyword of the family or a table of the common language took
    // the last line given to command() (false: the null command, a line no
    // table knows; its outcome is still ok, as the language reports it only
    // in the message text).
    bool command_taken() const;
    // The command-language keywords the family takes, for completion ("!arm" ...).
    std::vector<std::string> command_keywords() const;
    void flush_messages();
    std::string talk();   // update(), then the function message text
    std::string talk2();  // the USB message text

    // Downloads' progress: the observer (families whose download reports
    // phases, see has_progress_phases) or the percentage.
    bool has_progress_phases() const;
    void set_progress_observer(Progress_Observer observer);
    uint16_t progress() const;

    // What a download of the current record writes into the memory, as the
    // generator gives it (no traffic); empty for families without a memory
    // the host computes (has_memory false: DSM2, SYN, whose settings act
    // when they are set).
    Memory_Picture generator_picture();
    bool has_memory() const;
    // The samples of the current record whose value lies past the 12-bit
    // codes, so that only their low 12 bits play (no traffic): the AWG's
    // styles scaled past full scale, a WM ramp past 4095. None for the
    // families whose words are not 12-bit codes (DSM, DSM2, SYN).
    Wrapped_Samples wrapped_samples();

    // The family's API object, with all its operations.
    Common_API& api();
    const Common_API& api() const;

    struct Impl;
    explicit Module(std::unique_ptr<Impl> impl);
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Driver

struct Opened_Module {
    std::unique_ptr<Driver::Module> module;  // set whenever the family is known, also when the open failed
    Outcome outcome;                 // the open's (not_found: no module sn on the bus)
};
// Finds module sn (through `options` or a walk of the bus), and opens it
// through its family's API class in the given kind.
KAVEX_API Opened_Module open_module(uint32_t sn, Open_Kind kind, const Open_Options& options = {});
// A module object of a model without a module behind it (nothing is sent):
// the generator's codes and the table of that model. Null when no family has
// a model of that module id.
KAVEX_API std::unique_ptr<Driver::Module> preview_module(uint32_t module_id);
// The same for a model of this family (a module id may name models of two
// families: 0x4000 is the WM455 and an AWG model). Null when the family has
// no model of that module id.
KAVEX_API std::unique_ptr<Driver::Module> preview_module(Family family, uint32_t module_id);

}  // namespace DOZ
