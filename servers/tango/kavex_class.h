#pragma once
// One Tango device class per family over one generic class: the family gives
// its name, its device maker, and its attributes as rows; the commands and
// the shared attributes (identity, progress) are the same for all.
#include <tango.h>

#include <functional>
#include <string>
#include <vector>

#include "kavex_device.h"

namespace kavex_tango {

// A scalar attribute: numeric ones go through double (every value here fits
// one exactly); text ones through get_text / set_text. Ranges are Tango's
// min_value / max_value, which Tango checks before a write reaches us.
struct Attr_Row {
    std::string name;
    long type = Tango::DEV_DOUBLE;  // DEV_DOUBLE, DEV_ULONG, DEV_LONG, DEV_BOOLEAN or DEV_STRING
    std::string unit, min, max, description;
    std::function<double(Kavex_Device&)> get;
    std::function<void(Kavex_Device&, double)> set;  // none: read only
    std::function<std::string(Kavex_Device&)> get_text;
    std::function<void(Kavex_Device&, const std::string&)> set_text;
    // The getter asks the module (its outcome is checked); otherwise it reads
    // what the API object holds.
    bool asks_module = false;
    // Readable while a download runs (reads no library state).
    bool while_busy = false;
};

// A row with its name, type, unit, limits and description; no getter or setter yet.
Attr_Row row(const char* name, long type, const char* unit, const char* min, const char* max, const char* desc);

// A spectrum attribute of the family (codes and samples).
struct Spectrum_Row {
    std::string name;
    long type = Tango::DEV_USHORT;  // DEV_USHORT (read) or DEV_SHORT (read and write)
    long max_x = 1 << 24;
    std::string min, max, description;
    std::function<std::vector<Tango::DevUShort>(Kavex_Device&)> read_codes;
    std::function<const std::vector<Tango::DevShort>&(Kavex_Device&)> read_samples;
    std::function<void(Kavex_Device&, const Tango::DevShort*, long)> write_samples;
};

// A family command with no argument that returns codes (a test or service read-back).
struct Codes_Command {
    std::string name, description;
    std::function<std::vector<Tango::DevUShort>(Kavex_Device&)> run;
};

struct Family_Table {
    std::string class_name;
    std::function<Kavex_Device*(Tango::DeviceClass*, std::string&)> make;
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

// The five families.
Family_Table awg_family();
Family_Table dsm_family();
Family_Table dsm2_family();
Family_Table syn_family();
Family_Table wm_family();

}  // namespace kavex_tango
