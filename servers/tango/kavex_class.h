#pragma once
// One Tango device class per family, each made from the family's settings
// table over one generic class: its attributes are the table's rows (type,
// label, unit, description with the range and default; a value the module
// cannot report until it is written reads with quality INVALID), its
// commands the module interface's verbs; the shared attributes (identity,
// progress) and the memory read-backs are the same for all.
#include <tango.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <kavex/module.h>

#include "kavex_device.h"

namespace kavex_tango {

// A scalar attribute: numbers go through double (every value here fits one
// exactly), text through get_text / set_text. A whole number (DEV_LONG64) is
// written through set_text as its decimal digits.
struct Attr_Row {
    std::string name;
    long type = Tango::DEV_DOUBLE;  // DEV_DOUBLE, DEV_LONG64, DEV_ULONG, DEV_ULONG64, DEV_BOOLEAN or DEV_STRING
    std::string label, unit, description;
    // Reads: NaN (a number) or none (a text) when the value is not known:
    // the read has quality INVALID.
    std::function<double(Kavex_Device&)> get;
    std::function<void(Kavex_Device&, double)> set;  // none: read only
    std::function<std::optional<std::string>(Kavex_Device&)> get_text;
    std::function<void(Kavex_Device&, const std::string&)> set_text;
    // Readable while a download runs (reads no library state).
    bool while_busy = false;
};

// A row with its name, type, unit and description; no getter or setter yet.
Attr_Row row(const char* name, long type, const char* unit, const char* desc);

// A spectrum attribute of the family (codes and samples).
struct Spectrum_Row {
    std::string name;
    long type = Tango::DEV_USHORT;  // DEV_USHORT (read) or DEV_SHORT (read and write)
    long max_x = 1 << 24;
    std::string description;
    std::function<std::vector<Tango::DevUShort>(Kavex_Device&)> read_codes;
    std::function<std::vector<Tango::DevShort>(Kavex_Device&)> read_samples;
    std::function<void(Kavex_Device&, const Tango::DevShort*, long)> write_samples;
};

// A command with no argument that returns codes (a test or service read-back).
struct Codes_Command {
    std::string name, description;
    std::function<std::vector<Tango::DevUShort>(Kavex_Device&)> run;
};

struct Family_Table {
    std::string class_name;
    DOZ::Family family = DOZ::Family::awg;
    std::vector<Attr_Row> attrs;
    std::vector<Spectrum_Row> spectra;
    std::vector<Codes_Command> commands;
};

class Kavex_Class : public Tango::DeviceClass {
public:
    explicit Kavex_Class(Family_Table row);
    void command_factory() override;
    void attribute_factory(std::vector<Tango::Attr*>& list) override;
    void device_factory(const Tango::DevVarStringArray* devices) override;

private:
    Family_Table row_;
};

// The class of a family ("KavexAWG"), from its settings table.
Family_Table family_table(DOZ::Family family);
// The attribute name of a setting's key: its words capitalised and joined
// ("marker1_start" -> "Marker1Start", "sine.freq" -> "SineFreq").
std::string attribute_name(const std::string& key);

}  // namespace kavex_tango
