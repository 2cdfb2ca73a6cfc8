// Each family's class, made from its settings table: one attribute per row,
// read and written through the module interface, which checks every value
// (a refusal is KAVEX_bad_argument with the library's message: the key, the
// value and the range); the memory read-backs where the family has a memory.
#include <cctype>
#include <cmath>
#include <limits>
#include <span>

#include <kavex/sim.h>

#include "kavex_class.h"
#include "server_bus.h"

namespace kavex_tango {

// Drops each '.' and '_' and puts the letter after it, and the first letter, in upper case:
// "ab_cd.ef" becomes "AbCdEf". Other characters keep their case. Keys that differ just in their
// separators give the same name, so "a.b" and "a_b" would collide as "AB".
std::string attribute_name(const std::string& key) {
    std::string out;
    bool start = true;
    for (const char c : key) {
        if (c == '.' || c == '_') {
            start = true;
            continue;
        }
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF, which a plain char can hold.
        out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        start = false;
    }
    return out;
}

namespace {

// Marks a number that is not known. A numeric getter has no other way to say so; Scalar_Attr::read
// tests for NaN and sets the quality to INVALID instead of giving a value.
constexpr double UNKNOWN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void not_supported(const std::string& what) { fail("KAVEX_not_supported", what, "family"); }

// Whole numbers as 64-bit integers (so a negative or too large one reaches
// the library's check and its message), reals as doubles, choices and lists
// as text.
long attribute_type(const DOZ::Setting& s) {
    // The type chosen here also decides which functions setting_row fills in, and through which of
    // them Scalar_Attr reads and writes. A new type needs a case in all of these places.
    switch (s.kind) {
        case DOZ::Setting_Kind::integer:
        case DOZ::Setting_Kind::raw_word: return Tango::DEV_LONG64;
        case DOZ::Setting_Kind::real: return Tango::DEV_DOUBLE;
        case DOZ::Setting_Kind::boolean: return Tango::DEV_BOOLEAN;
        default: return Tango::DEV_STRING;
    }
}

// With help H, range 0..7 and a default of 3 from D, the text starts "H; range: 0..7; default 3
// (D)". Without a default value, default_of gives the reason in the brackets, and an empty one
// leaves that part out.
std::string description(const DOZ::Setting& s) {
    std::string d = s.help + "; range: " + s.range;
    if (s.default_value)
        d += "; default " + s.default_text + " (" + s.default_of + ")";
    else if (!s.default_of.empty())
        d += "; no default (" + s.default_of + ")";
    d += s.reported ? "; read back from the module"
                    : "; the module cannot report it: quality INVALID until it is written through this device";
    return d;
}

// The setting now; none when it is not known (remembered and not written).
std::optional<DOZ::Setting_Reading> reading(Kavex_Device& d, const std::string& key, const std::string& name) {
    const DOZ::Setting_Reading r = d.module().get(key);
    // The outcome is checked before known, so that a failed read is reported as an error and not
    // taken for a setting nobody has written.
    d.check(r.outcome, name.c_str());
    if (!r.known) return std::nullopt;
    return r;
}

Attr_Row setting_row(const DOZ::Setting& s) {
    Attr_Row a;
    a.name = attribute_name(s.key);
    a.type = attribute_type(s);
    a.label = s.label;
    a.unit = s.unit;
    a.description = description(s);
    // The lambdas capture copies of these strings. The setting belongs to a table that is local to
    // family_table, and the row is copied on, so a reference to either would dangle when a client
    // reads.
    const std::string key = s.key, name = a.name;
    if (a.type == Tango::DEV_STRING) {
        a.get_text = [key, name](Kavex_Device& d) -> std::optional<std::string> {
            const std::optional<DOZ::Setting_Reading> r = reading(d, key, name);
            if (!r) return std::nullopt;
            return r->text;
        };
    } else {
        a.get = [key, name](Kavex_Device& d) {
            const std::optional<DOZ::Setting_Reading> r = reading(d, key, name);
            // Whole numbers and booleans travel as double too and are cast back in
            // Scalar_Attr::read; a double holds whole numbers exactly up to 2^53.
            return r ? r->value : UNKNOWN;
        };
    }
    // A row left without set and set_text is what makes Scalar_Attr declare the attribute
    // read-only.
    if (!s.writable) return a;
    switch (a.type) {
        case Tango::DEV_STRING:
        // Whole numbers share the text path, so -1 reaches the library as "-1" and is judged
        // there. Scalar_Attr::write must use set_text for the same types.
        case Tango::DEV_LONG64:
            a.set_text = [key, name](Kavex_Device& d, const std::string& text) {
                d.check(d.module().set(key, text), name.c_str());
            };
            break;
        case Tango::DEV_BOOLEAN:
            a.set = [key, name](Kavex_Device& d, double v) {
                d.check(d.module().set(key, v != 0 ? "on" : "off"), name.c_str());
            };
            break;
        default:
            a.set = [key, name](Kavex_Device& d, double v) { d.check(d.module().set(key, v), name.c_str()); };
            break;
    }
    return a;
}

// The codes of a memory picture, as the attribute holds them.
std::vector<Tango::DevUShort> codes_of(const std::vector<uint16_t>& codes, long max, const char* what) {
    // Exactly max samples still pass. A longer record is refused with both counts in the message
    // rather than cut, as the attribute was declared with max_x as its size.
    if (codes.size() > static_cast<std::size_t>(max))
        fail("KAVEX_bad_argument",
             std::string(what) + " holds at most " + std::to_string(max) + " samples; the record has " +
                 std::to_string(codes.size()),
             what);
    return std::vector<Tango::DevUShort>(codes.begin(), codes.end());
}

void add_memory(Family_Table& t) {
    Spectrum_Row codes;
    codes.name = "GeneratorCodes";
    codes.description = "the 12-bit codes a download of the current settings writes, one per sample address";
    // The limit is copied when the lambda is made, so max_x must have its final value before this
    // line.
    codes.read_codes = [max = codes.max_x](Kavex_Device& d) {
        return codes_of(d.module().generator_picture().codes, max, "GeneratorCodes");
    };
    t.spectra.push_back(codes);

    if (DOZ::family_plays_samples(t.family)) {
        Spectrum_Row user;
        user.name = "UserSamples";
        user.type = Tango::DEV_SHORT;
        user.description = "user samples (12-bit codes 0..4095): written, they become the current record";
        // Gives back what was last written through this attribute, kept in the device; the module
        // is not asked.
        user.read_samples = [](Kavex_Device& d) { return d.user_samples; };
        user.write_samples = [](Kavex_Device& d, const Tango::DevShort* p, long n) {
            const std::span<const int16_t> samples(p, static_cast<std::size_t>(n));
            // The load is checked before the copy is replaced, so that a refused record does not
            // show up as the current one. The span merely points at the caller's data, hence the
            // copy afterwards.
            d.check(d.module().load_samples(samples), "UserSamples");
            d.user_samples.assign(samples.begin(), samples.end());
        };
        t.spectra.push_back(user);
    }

    Codes_Command memory;
    memory.name = "SimulatedMemory";
    memory.description = "the codes read back from a simulated module's memory after a download (simulated bus only)";
    memory.run = [](Kavex_Device& d) {
        // Checked on each call and not when the table is built, so the command exists on a real
        // bus too and answers there with an error.
        if (!bus_is_simulated()) not_supported("SimulatedMemory reads a module on a simulated bus only");
        DOZ::Sim::Module_Memory m;
        std::string error;
        if (!DOZ::Sim::read_module_memory(d.module(), false, m, error)) fail("KAVEX_no_memory", error, "SimulatedMemory");
        return std::vector<Tango::DevUShort>(m.picture.codes.begin(), m.picture.codes.end());
    };
    t.commands.push_back(memory);
}

// The transfers the simulated module has taken: what a test counts to see
// that a refused value sent nothing.
Attr_Row transfers_row() {
    Attr_Row a = row("SimulatedTransfers", Tango::DEV_ULONG64, "",
                     "the transfers the simulated module has taken since the bus was installed (simulated bus only)");
    a.get = [](Kavex_Device& d) {
        if (!bus_is_simulated()) not_supported("SimulatedTransfers counts a module on a simulated bus only");
        // Both the serial number and the product id must match, so a module of another product
        // with the same number is not counted by mistake.
        for (const DOZ::Sim::Sim_Module_Info& m : DOZ::Sim::simulated_modules())
            if (m.sn == d.serial_number() && m.product_id == d.module().product_id())
                return static_cast<double>(m.transfers);
        // The module is not on the simulated bus's list, so the attribute reads as INVALID rather
        // than as 0 transfers.
        return UNKNOWN;
    };
    return a;
}

}  // namespace

// The order of the rows matters: Kavex_Class::attribute_factory numbers them as they stand here,
// settings first and the transfer count after them, and each number picks the device slot that
// holds the value.
Family_Table family_table(DOZ::Family family) {
    Family_Table t;
    t.class_name = std::string("Kavex") + DOZ::family_name(family);
    t.family = family;
    const DOZ::Settings_Table table = DOZ::settings_table(family);
    for (const DOZ::Setting& s : table.settings()) t.attrs.push_back(setting_row(s));
    t.attrs.push_back(transfers_row());
    if (DOZ::family_has_memory(family)) add_memory(t);
    return t;
}

}  // namespace kavex_tango
