/*
 * Turns a family's table of rows into a Tango device class, with one generic attribute or command
 * object per row. Tango calls the factories of Kavex_Class, which create the commands, the
 * attributes and then the devices; client requests afterwards arrive in the read, write and
 * execute methods. These find the Kavex_Device and run the row's function on it, mostly inside
 * with_module. A value read is parked in a slot of the device, numbered by attribute_factory,
 * because Tango keeps a pointer to it after read returns.
 */
#include "kavex_class.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavex_tango {

// Fills the parts common to simple rows and leaves the label and the functions alone. The caller
// must add get or get_text to suit the type: text for DEV_STRING, a double for the rest.
Attr_Row row(const char* name, long type, const char* unit, const char* desc) {
    Attr_Row a;
    a.name = name;
    a.type = type;
    a.unit = unit;
    a.description = desc;
    return a;
}

namespace {

// The cast is unchecked. It holds because device_factory creates nothing but Kavex_Device objects
// for this class.
Kavex_Device& device(Tango::DeviceImpl* d) { return *static_cast<Kavex_Device*>(d); }

// An empty string is skipped, so Tango's own default for that property stays in place.
void set_properties(Tango::Attr& a, const std::string& label, const std::string& unit,
                    const std::string& description) {
    Tango::UserDefaultAttrProp p;
    if (!label.empty()) p.set_label(label.c_str());
    if (!unit.empty()) p.set_unit(unit.c_str());
    if (!description.empty()) p.set_description(description.c_str());
    a.set_default_properties(p);
}

// A scalar attribute of a row; its value waits in the device's slot `index`.
class Scalar_Attr : public Tango::Attr {
public:
    // A row with either setter becomes READ_WRITE, otherwise READ. The row is copied, since those
    // from shared_attrs live no longer than the loop that creates the attributes. The index must
    // belong to this attribute alone, or two values would overwrite each other in the slot.
    Scalar_Attr(const Attr_Row& row, std::size_t index)
        : Tango::Attr(row.name.c_str(), row.type, row.set || row.set_text ? Tango::READ_WRITE : Tango::READ),
          row_(row), index_(index) {
        set_properties(*this, row.label, row.unit, row.description);
    }

    void read(Tango::DeviceImpl* dev, Tango::Attribute& att) override {
        Kavex_Device& d = device(dev);
        Kavex_Device::Slot& s = d.slot(index_);
        if (row_.type == Tango::DEV_STRING) {
            // A while_busy row calls its getter directly, without with_module, so it can answer
            // during a download. Such a getter should use the device's own data and not
            // d.module().
            const std::optional<std::string> t =
                row_.while_busy ? row_.get_text(d) : d.with_module([&] { return row_.get_text(d); });
            // Not known (a setting the module cannot report that was never written here).
            if (!t) return att.set_quality(Tango::ATTR_INVALID);
            // The text is stored in the slot because set_value takes the address of a char pointer
            // and copies nothing; both the string and the pointer to it must still exist when
            // Tango sends the answer.
            s.text = *t;
            s.text_ptr = const_cast<char*>(s.text.c_str());
            att.set_value(&s.text_ptr);
            return;
        }
        const double v = row_.while_busy ? row_.get(d) : d.with_module([&] { return row_.get(d); });
        // Must come before the casts below, as converting NaN to an integer type is undefined.
        if (std::isnan(v)) return att.set_quality(Tango::ATTR_INVALID);
        // The pointer given to set_value must point at the attribute's declared type, so each type
        // has its own field in the slot. A numeric type not listed here would be passed as a
        // double.
        switch (row_.type) {
            case Tango::DEV_ULONG: s.ul = static_cast<Tango::DevULong>(v); att.set_value(&s.ul); break;
            case Tango::DEV_ULONG64: s.ul64 = static_cast<Tango::DevULong64>(v); att.set_value(&s.ul64); break;
            case Tango::DEV_LONG64: s.l64 = static_cast<Tango::DevLong64>(v); att.set_value(&s.l64); break;
            case Tango::DEV_BOOLEAN: s.b = v != 0; att.set_value(&s.b); break;
            default: s.d = v; att.set_value(&s.d); break;
        }
    }

    void write(Tango::DeviceImpl* dev, Tango::WAttribute& att) override {
        Kavex_Device& d = device(dev);
        // Mirrors the setters that setting_row fills in: text for strings and 64-bit integers, a
        // double for the others. Calling the one a row has not set would throw
        // std::bad_function_call.
        switch (row_.type) {
            case Tango::DEV_STRING: {
                Tango::DevString v = nullptr;
                att.get_write_value(v);
                // A null string from Tango is treated as empty, since building a std::string from
                // null is undefined.
                const std::string text = v ? v : "";
                return d.with_module([&] { row_.set_text(d, text); });
            }
            case Tango::DEV_LONG64: {
                Tango::DevLong64 x = 0;
                att.get_write_value(x);
                // Text keeps all 64 bits. Through a double, 9007199254740993 would arrive as
                // 9007199254740992.
                const std::string text = std::to_string(x);
                return d.with_module([&] { row_.set_text(d, text); });
            }
            case Tango::DEV_BOOLEAN: {
                Tango::DevBoolean x = false;
                att.get_write_value(x);
                return d.with_module([&] { row_.set(d, x ? 1 : 0); });
            }
            default: {
                Tango::DevDouble x = 0;
                att.get_write_value(x);
                return d.with_module([&] { row_.set(d, x); });
            }
        }
    }

    // No request is turned away here because of the device's state; a refusal has to come from the
    // function the row runs.
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }

private:
    Attr_Row row_;
    std::size_t index_;
};

// The array counterpart of Scalar_Attr. A row needs read_codes or read_samples, matching its type,
// and is writable just when write_samples is set.
class Spectrum_Attr : public Tango::SpectrumAttr {
public:
    Spectrum_Attr(const Spectrum_Row& row, std::size_t index)
        : Tango::SpectrumAttr(row.name.c_str(), row.type, row.write_samples ? Tango::READ_WRITE : Tango::READ,
                              row.max_x),
          row_(row), index_(index) {
        set_properties(*this, "", "", row.description);
    }

    void read(Tango::DeviceImpl* dev, Tango::Attribute& att) override {
        Kavex_Device& d = device(dev);
        Kavex_Device::Slot& s = d.slot(index_);
        if (row_.read_codes) {
            // Kept in the slot and not in a local vector, because set_value stores the data
            // pointer and Tango reads the elements after this method has returned.
            s.codes = d.with_module([&] { return row_.read_codes(d); });
            att.set_value(s.codes.data(), static_cast<long>(s.codes.size()));
        } else {
            s.samples = d.with_module([&] { return row_.read_samples(d); });
            att.set_value(s.samples.data(), static_cast<long>(s.samples.size()));
        }
    }

    void write(Tango::DeviceImpl* dev, Tango::WAttribute& att) override {
        Kavex_Device& d = device(dev);
        const Tango::DevShort* p = nullptr;
        att.get_write_value(p);
        const long n = att.get_write_value_length();
        // p points into memory that Tango owns, so write_samples must copy whatever it wants to
        // keep, as the UserSamples row does.
        d.with_module([&] { row_.write_samples(d, p, n); });
    }

    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }

private:
    Spectrum_Row row_;
    std::size_t index_;
};

// A command without argument or result.
class Void_Command : public Tango::Command {
public:
    // Takes a member function pointer, so this one class serves all the commands that have neither
    // argument nor result.
    Void_Command(const char* name, void (Kavex_Device::*fn)())
        : Tango::Command(name, Tango::DEV_VOID, Tango::DEV_VOID, "", "", Tango::OPERATOR), fn_(fn) {
        set_in_type_desc("none");
    }
    CORBA::Any* execute(Tango::DeviceImpl* dev, const CORBA::Any&) override {
        (device(dev).*fn_)();
        // Tango expects an Any even from a void command; insert() without an argument makes the
        // empty one.
        return insert();
    }
    bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }

private:
    void (Kavex_Device::*fn_)();
};

class Line_Command : public Tango::Command {
public:
    Line_Command()
        : Tango::Command("Command", Tango::DEV_STRING, Tango::DEV_STRING, "a command-language line",
                         "the module's answer", Tango::OPERATOR) {}
    CORBA::Any* execute(Tango::DeviceImpl* dev, const CORBA::Any& in) override {
        Tango::DevString line = nullptr;
        extract(in, line);
        // The answer is a temporary that lives to the end of this statement. That is long enough,
        // as insert copies a const char* into the Any.
        return insert(device(dev).command(line ? line : "").c_str());
    }
    bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }
};

class Codes_Cmd : public Tango::Command {
public:
    explicit Codes_Cmd(const Codes_Command& c)
        : Tango::Command(c.name.c_str(), Tango::DEV_VOID, Tango::DEVVAR_USHORTARRAY, "", c.description.c_str(),
                         Tango::EXPERT),
          run_(c.run), name_(c.name) {}
    CORBA::Any* execute(Tango::DeviceImpl* dev, const CORBA::Any&) override {
        Kavex_Device& d = device(dev);
        // Fetched before the result array is allocated, so an exception from run_ leaks nothing.
        const std::vector<Tango::DevUShort> codes = d.with_module([&] { return run_(d); });
        auto* out = new Tango::DevVarUShortArray();
        // The length has to be set first, because a CORBA sequence does not grow when its elements
        // are assigned.
        out->length(static_cast<CORBA::ULong>(codes.size()));
        for (std::size_t i = 0; i < codes.size(); ++i) (*out)[static_cast<CORBA::ULong>(i)] = codes[i];
        // insert takes ownership of the array passed by pointer, so it must not be deleted here.
        return insert(out);
    }
    bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }

private:
    std::function<std::vector<Tango::DevUShort>(Kavex_Device&)> run_;
    std::string name_;
};

// The attributes every family has: identity and the download's progress.
std::vector<Attr_Row> shared_attrs() {
    // The rows whose getters use the device's own data are marked while_busy. ModuleName and
    // Firmware ask the module, so they are not and go through with_module.
    std::vector<Attr_Row> a;
    Attr_Row sn = row("SerialNumber", Tango::DEV_ULONG, "", "serial number of the module this device drives");
    sn.get = [](Kavex_Device& d) { return static_cast<double>(d.serial_number()); };
    sn.while_busy = true;
    a.push_back(sn);
    Attr_Row name = row("ModuleName", Tango::DEV_STRING, "", "the module's model name");
    name.get_text = [](Kavex_Device& d) -> std::optional<std::string> { return d.module().model(); };
    a.push_back(name);
    Attr_Row fw = row("Firmware", Tango::DEV_STRING, "", "the firmware the module runs: name version.subversion");
    fw.get_text = [](Kavex_Device& d) -> std::optional<std::string> {
        const DOZ::Firmware_Identity f = d.module().firmware();
        // Version 2 with subversion 5 of a firmware named X reads "X 2.5".
        return f.name + " " + std::to_string(f.version) + "." + std::to_string(f.subversion);
    };
    a.push_back(fw);
    Attr_Row folder = row("OutputFolder", Tango::DEV_STRING, "", "the folder the module's log files go to");
    folder.get_text = [](Kavex_Device& d) -> std::optional<std::string> { return d.output_folder(); };
    folder.while_busy = true;
    a.push_back(folder);
    Attr_Row progress = row("Progress", Tango::DEV_DOUBLE, "%", "the download's waveform data sent, 0..100");
    progress.get = [](Kavex_Device& d) { return d.progress(); };
    progress.while_busy = true;
    a.push_back(progress);
    Attr_Row phase = row("ProgressPhase", Tango::DEV_STRING, "",
                         "the download's phase: prelude, pages, data, waiting, finale, done");
    phase.get_text = [](Kavex_Device& d) -> std::optional<std::string> { return d.phase(); };
    phase.while_busy = true;
    a.push_back(phase);
    return a;
}

}  // namespace

// The base class is initialised before row_, so class_name is read before the row is moved from.
Kavex_Class::Kavex_Class(Family_Table row) : Tango::DeviceClass(row.class_name), row_(std::move(row)) {}

void Kavex_Class::command_factory() {
    command_list.push_back(new Void_Command("Download", &Kavex_Device::download));
    command_list.push_back(new Void_Command("Arm", &Kavex_Device::arm));
    command_list.push_back(new Void_Command("Run", &Kavex_Device::run));
    command_list.push_back(new Void_Command("Stop", &Kavex_Device::stop));
    command_list.push_back(new Void_Command("Trigger", &Kavex_Device::trigger));
    command_list.push_back(new Line_Command());
    // The family's own commands follow the shared ones; a family without memory has none.
    for (const Codes_Command& c : row_.commands) command_list.push_back(new Codes_Cmd(c));
}

// One index runs on through the three loops, so each attribute gets its own slot. The six shared
// rows take 0 to 5 and the family's first setting takes 6. The slots of Kavex_Device must cover
// the whole count, spectra included.
void Kavex_Class::attribute_factory(std::vector<Tango::Attr*>& list) {
    std::size_t index = 0;
    for (const Attr_Row& a : shared_attrs()) list.push_back(new Scalar_Attr(a, index++));
    for (const Attr_Row& a : row_.attrs) list.push_back(new Scalar_Attr(a, index++));
    for (const Spectrum_Row& s : row_.spectra) list.push_back(new Spectrum_Attr(s, index++));
}

void Kavex_Class::device_factory(const Tango::DevVarStringArray* devices) {
    for (CORBA::ULong i = 0; i < devices->length(); ++i) {
        std::string name((*devices)[i].in());
        // A class given no device (on the command line, or as "" in a file
        // database) is handed a placeholder ("NoName", "NULL") that is no
        // domain/family/member name: it gets no device.
        if (std::count(name.begin(), name.end(), '/') != 2) continue;
        Kavex_Device* dev = new Kavex_Device(this, name, row_.family);
        // Tango works from device_list, so the device must be in it before it is exported.
        device_list.push_back(dev);
        // Done before the export, so that no client reaches a device that is not yet initialised.
        dev->init_device();
        // With a real database the device is registered there under its name. Without one, or with
        // a file database, the name is passed as the CORBA object name as well, so that clients
        // can address the server directly.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(dev);
        else
            export_device(dev, dev->get_name().c_str());
    }
}

}  // namespace kavex_tango
