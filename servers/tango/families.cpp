// The five device classes: each family's API class, its run control where it
// differs, and its attributes as rows.
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include <kavex/awg_api.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/sim.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>

#include "kavex_class.h"
#include "server_bus.h"

namespace kavex_tango {

namespace {

// Marks a number a getter cannot supply. Scalar_Attr::read tests for NaN before it converts the
// value and reports the attribute as invalid, so a row of an integer type may return it too.
constexpr double UNKNOWN = std::numeric_limits<double>::quiet_NaN();

// Ties the generic device to one family's API class. The base handles the module through
// DOZ::Common_API; opener() decides which concrete class is made, and f() casts back to that same
// class. Both must name the same Api, because the cast is not checked at run time.
template <class Api, class Base = Kavex_Device>
class Family_Device : public Base {
public:
    using Family_API = Api;
    Family_Device(Tango::DeviceClass* cls, std::string& name) : Base(cls, name) {}
    // delete_device is called while this class is still whole, so virtual calls made from it still
    // reach the overrides here, such as parser. Overrides in classes derived from this one, such
    // as do_stop in Syn_Device, are out of reach by then, because that part of the object is
    // destroyed first.
    ~Family_Device() override { this->delete_device(); }
    Api& f() { return static_cast<Api&>(this->api()); }

protected:
    // Hands over two steps: the first makes an Api without touching a serial number, the second
    // initialises it for the module with number sn. The second may only be given an object the
    // first one made. Neither lambda captures the device, so the opener does not depend on its
    // lifetime.
    typename Base::Opener opener() const override {
        return {[] { return std::unique_ptr<DOZ::Common_API>(std::make_unique<Api>()); },
                [](DOZ::Common_API& a, uint32_t sn) { static_cast<Api&>(a).ini(sn); }};
    }
    void parser(const std::string& line) override { f().parser(line); }
};

// Relies on fail to leave by an exception: returning from a noreturn function is undefined
// behaviour. Callers count on this as well and put no return after the call.
[[noreturn]] void not_supported(const std::string& what) {
    fail("KAVEX_not_supported", what, "family");
}

// The device as the family's class (the rows are only ever given their own family's devices).
template <class D>
D& as(Kavex_Device& d) {
    // The cast is unchecked, so a row built for one D must not end up in the table of another
    // family.
    return static_cast<D&>(d);
}

// Builds a numeric row whose functions take the generic device and a double, whatever types get
// and set use. The double loses nothing for 32-bit integers: 4294967295 needs 32 bits and a double
// holds 53. Scalar_Attr converts to and from the Tango type.
template <class D, class Get, class Set>
Attr_Row number(const char* name, long type, const char* unit, const char* min, const char* max, const char* desc,
                 Get get, Set set) {
    Attr_Row a = row(name, type, unit, min, max, desc);
    a.get = [get](Kavex_Device& d) { return static_cast<double>(get(as<D>(d))); };
    // With nullptr for set, this branch is not compiled and a.set stays empty, which makes
    // Scalar_Attr register the attribute as read only.
    if constexpr (!std::is_same_v<Set, std::nullptr_t>) a.set = [set](Kavex_Device& d, double v) { set(as<D>(d), v); };
    return a;
}

// A setting read and written through a getter and a setter of the family's API.
template <class D, class Get, class A, class T>
Attr_Row setting(const char* name, long type, const char* unit, const char* min, const char* max, const char* desc,
                 Get get, void (A::*set)(T)) {
    // The API object is looked up through d.f() at each call and not captured, so the row holds no
    // reference to an object that may be replaced. T is deduced from the setter, and the double is
    // cast to it: for a bool setter 1.0 becomes true and 0.0 false.
    return number<D>(name, type, unit, min, max, desc, [get](D& d) { return (d.f().*get)(); },
                     [set](D& d, double v) { (d.f().*set)(static_cast<T>(v)); });
}

// --- the record settings AWG and DSM modules share ------------------------------

template <class D>
void add_record(Family_Table& s) {
    using A = typename D::Family_API;
    // The limits are text because Tango takes them as attribute properties; an empty one means no
    // limit is set. Tango itself refuses a written value outside them, before the setter runs.
    s.attrs.push_back(setting<D>("Style", Tango::DEV_LONG, "", "0", "65535",
                                 "waveform code of the current record (1 sine, 256 the user samples)", &A::get_code,
                                 &A::set_code));
    // The minimum of 1 keeps an empty waveform out; Delay below may be 0.
    s.attrs.push_back(setting<D>("DataLength", Tango::DEV_ULONG, "samples", "1", "",
                                 "samples of the waveform after the delay", &A::get_data_length, &A::set_data_length));
    s.attrs.push_back(setting<D>("Delay", Tango::DEV_ULONG, "samples", "0", "", "samples before the waveform",
                                 &A::get_delay, &A::set_delay));
}

template <class D>
void add_clock(Family_Table& s) {
    using A = typename D::Family_API;
    // The range runs from 1 MHz to 12.799 GHz, in Hz like the value itself.
    s.attrs.push_back(setting<D>("Clock", Tango::DEV_DOUBLE, "Hz", "1000000", "12799000000",
                                 "the generator's sample clock", &A::get_Clock, &A::set_Clock_Frequency));
}

// --- AWG ---------------------------------------------------------------------------

class Awg_Device : public Family_Device<DOZ::AWG::AWG_API> {
public:
    using Family_Device::Family_Device;
    // Changed only after the API has accepted a write of UserSamples, and the source of what that
    // attribute reads back. It is empty until the first accepted write.
    std::vector<Tango::DevShort> samples;  // the user samples last loaded
};

// Parameter 0 of the style, when it is a frequency (the sine's, for one).
bool has_frequency(DOZ::AWG::AWG_API& a) { return a.para_n() > 0 && a.para_name(0).rfind("Freq", 0) == 0; }

// Lists the names and accessors of each marker as data, so that one loop makes the rows of all
// three alike. Nothing in the finished rows points into the local array: names and member pointers
// are copied.
void add_markers(Family_Table& s) {
    using D = Awg_Device;
    using A = DOZ::AWG::AWG_API;
    struct Marker {
        const char *start, *width, *enabled, *polarity;
        uint32_t (A::*get_start)() const;
        void (A::*set_start)(uint32_t);
        uint32_t (A::*get_width)() const;
        void (A::*set_width)(uint32_t);
        bool (A::*get_enabled)() const;
        void (A::*set_enabled)(bool);
        bool (A::*get_polarity)() const;
        void (A::*set_polarity)(bool);
    };
    const Marker markers[] = {
        {"Marker1Start", "Marker1Width", "Marker1Enabled", "Marker1Polarity", &A::get_marker1_start,
         &A::set_marker1_start, &A::get_marker1_width, &A::set_marker1_width, &A::get_marker1_enabled,
         &A::set_marker1_enabled, &A::get_marker1_polarity, &A::set_marker1_polarity},
        {"Marker2Start", "Marker2Width", "Marker2Enabled", "Marker2Polarity", &A::get_marker2_start,
         &A::set_marker2_start, &A::get_marker2_width, &A::set_marker2_width, &A::get_marker2_enabled,
         &A::set_marker2_enabled, &A::get_marker2_polarity, &A::set_marker2_polarity},
        {"Marker3Start", "Marker3Width", "Marker3Enabled", "Marker3Polarity", &A::get_marker3_start,
         &A::set_marker3_start, &A::get_marker3_width, &A::set_marker3_width, &A::get_marker3_enabled,
         &A::set_marker3_enabled, &A::get_marker3_polarity, &A::set_marker3_polarity},
    };
    // Adds four rows for each of three markers, 12 in all. Their order here decides their slot
    // index later, in Kavex_Class::attribute_factory.
    for (const Marker& m : markers) {
        s.attrs.push_back(setting<D>(m.start, Tango::DEV_ULONG, "samples", "", "", "first sample of the marker",
                                     m.get_start, m.set_start));
        s.attrs.push_back(setting<D>(m.width, Tango::DEV_ULONG, "samples", "", "", "samples the marker lasts",
                                     m.get_width, m.set_width));
        s.attrs.push_back(setting<D>(m.enabled, Tango::DEV_BOOLEAN, "", "", "", "the marker is played", m.get_enabled,
                                     m.set_enabled));
        s.attrs.push_back(setting<D>(m.polarity, Tango::DEV_BOOLEAN, "", "", "", "the marker's polarity",
                                     m.get_polarity, m.set_polarity));
    }
}

}  // namespace

// Collects what sets this family apart; Kavex_Class turns the table into Tango attributes,
// commands and devices. The functions in the rows run later, on whichever device of the class a
// client addresses, so they take the device as an argument and capture none.
Family_Table awg_family() {
    using D = Awg_Device;
    Family_Table s;
    s.class_name = "KavexAWG";
    // Only constructs the device. Kavex_Class::device_factory puts it in the class's device list
    // and calls init_device afterwards.
    s.make = [](Tango::DeviceClass* c, std::string& n) -> Kavex_Device* { return new D(c, n); };
    add_record<D>(s);
    Attr_Row style = row("StyleName", Tango::DEV_STRING, "", "", "",
                         "the style of the current code (\"Unknown\" for codes without one)");
    // No set_text is given, so the style can be read by name but is changed only through its code,
    // with Style.
    style.get_text = [](Kavex_Device& d) { return as<D>(d).f().style(); };
    s.attrs.push_back(style);
    // Parameter 0 means something else in styles without a frequency. Reading then gives UNKNOWN,
    // which clients see as an invalid value and not as an error.
    s.attrs.push_back(number<D>(
        "Frequency", Tango::DEV_DOUBLE, "Hz", "0", "", "the waveform's frequency, for styles that have one (sine)",
        [](D& d) { return has_frequency(d.f()) ? d.f().get_para_d(0) : UNKNOWN; },
        [](D& d, double v) {
            // Writing, unlike reading, must fail loudly here: going on would change an unrelated
            // parameter of the style.
            if (!has_frequency(d.f())) fail("KAVEX_bad_argument", "the style " + d.f().style() + " has no frequency", "Frequency");
            d.f().set_para_d(0, v);
        }));
    add_clock<D>(s);
    add_markers(s);

    Spectrum_Row codes;
    codes.name = "GeneratorCodes";
    codes.description = "the 12-bit codes a download of the current record plays, one per sample address";
    // The limit is captured as a number because codes is a local that is copied into the table and
    // then goes away.
    codes.read_codes = [max = codes.max_x](Kavex_Device& d) {
        // The codes are made in memory: a record longer than the attribute holds is refused first.
        DOZ::AWG::AWG_API& a = as<D>(d).f();
        // The sum is made in 64 bits. In 32 bits a delay of 4294967295 and a length of 1 would
        // wrap to 0 and pass the check below; here they give 4294967296 and are refused. A record
        // of exactly max samples is still accepted.
        const uint64_t n = static_cast<uint64_t>(a.get_delay()) + a.get_data_length();
        if (n > static_cast<uint64_t>(max))
            fail("KAVEX_bad_argument",
                 "GeneratorCodes holds at most " + std::to_string(max) + " samples; the record has " + std::to_string(n),
                 "GeneratorCodes");
        const auto g = a.generator_samples();
        // Copies the codes, because g ends with this call while the result is kept in the device's
        // slot.
        return std::vector<Tango::DevUShort>(g.codes.begin(), g.codes.end());
    };
    s.spectra.push_back(codes);
    Spectrum_Row user;
    user.name = "UserSamples";
    user.type = Tango::DEV_SHORT;
    user.min = "0";
    user.max = "4095";
    user.description = "user samples (12-bit codes): written, they become the current record (style 256)";
    // Returns the device's own copy by reference and asks the API nothing, so a record changed
    // since by other attributes does not show here.
    user.read_samples = [](Kavex_Device& d) -> const std::vector<Tango::DevShort>& { return as<D>(d).samples; };
    user.write_samples = [](Kavex_Device& d, const Tango::DevShort* p, long n) {
        D& a = as<D>(d);
        // Only a view of the buffer Tango holds for this write; nothing is copied yet.
        const std::span<const int16_t> codes(p, static_cast<std::size_t>(n));
        // The samples are remembered only if the API takes them, so a refused write leaves the
        // earlier ones readable. They have to be copied, since p belongs to the write request.
        if (a.f().user_samples(codes)) a.samples.assign(codes.begin(), codes.end());
    };
    s.spectra.push_back(user);

    Codes_Command memory;
    memory.name = "SimulatedMemory";
    memory.description = "the codes of channel A read back from a simulated module's memory (simulated bus only)";
    memory.run = [](Kavex_Device& d) {
        // Checked first, so that on a real bus the command ends with an error before any memory is
        // read.
        if (!bus_is_simulated()) not_supported("SimulatedMemory reads a module on a simulated bus only");
        DOZ::Sim::Awg_Memory m;
        std::string error;
        // A failed read reports its reason through error, which is passed on to the client as the
        // exception's text.
        if (!DOZ::Sim::read_awg_memory(as<D>(d).f(), false, m, error)) fail("KAVEX_no_memory", error, "SimulatedMemory");
        return std::vector<Tango::DevUShort>(m.codes[0].begin(), m.codes[0].end());
    };
    s.commands.push_back(memory);
    return s;
}

// --- DSM -------------------------------------------------------------------------------

namespace {
using Dsm_Device = Family_Device<DOZ::DSM::DSMX>;
}

// Needs no device class of its own: Family_Device is used as it is, with the run control of
// Kavex_Device. Record and clock rows are shared with the AWG family; the chirp, reset and marker
// rows are added here.
Family_Table dsm_family() {
    using D = Dsm_Device;
    Family_Table s;
    s.class_name = "KavexDSM";
    s.make = [](Tango::DeviceClass* c, std::string& n) -> Kavex_Device* { return new D(c, n); };
    add_record<D>(s);
    add_clock<D>(s);
    using A = DOZ::DSM::DSMX;
    // Holds s by reference and is used only while the table is built. The rows it makes copy get
    // and set, so they stay valid after the function returns. No limits are set beyond the 32-bit
    // type.
    const auto word = [&s](const char* name, const char* desc, auto get, auto set) {
        s.attrs.push_back(setting<D>(name, Tango::DEV_ULONG, "", "", "", desc, get, set));
    };
    word("Chirp1", "chirp word", &A::get_chirp1, &A::set_chirp1);
    word("Chirp2", "chirp word", &A::get_chirp2, &A::set_chirp2);
    word("Chirp3", "chirp word", &A::get_chirp3, &A::set_chirp3);
    word("ResetT1", "reset time", &A::get_RESET_T1, &A::set_RESET_T1);
    word("ResetT2", "reset time", &A::get_RESET_T2, &A::set_RESET_T2);
    word("ResetT3", "reset time", &A::get_RESET_T3, &A::set_RESET_T3);
    s.attrs.push_back(setting<D>("MarkerStart", Tango::DEV_ULONG, "samples", "", "", "first sample of the marker",
                                 &A::get_marker_start, &A::set_marker_start));
    s.attrs.push_back(setting<D>("MarkerWidth", Tango::DEV_ULONG, "samples", "", "", "samples the marker lasts",
                                 &A::get_marker_width, &A::set_marker_width));
    s.attrs.push_back(setting<D>("MarkerEnabled", Tango::DEV_BOOLEAN, "", "", "", "the marker is played",
                                 &A::get_marker_enabled, &A::set_marker_enabled));
    s.attrs.push_back(setting<D>("MarkerPolarity", Tango::DEV_BOOLEAN, "", "", "", "the marker's polarity",
                                 &A::get_marker_polarity, &A::set_marker_polarity));
    return s;
}

// --- DSM2: the chirp registers of the module's FPGA ---------------------------------

namespace {
// Arm, Run and Stop each raise a flag of their own in the API, and nothing here sets one back to
// false.
class Dsm2_Device : public Family_Device<DOZ::DSM2::DSMX2> {
public:
    using Family_Device::Family_Device;

protected:
    void do_arm() override { f().set_arm(true); }
    void do_run() override { f().set_free_run(true); }
    void do_stop() override { f().set_abort(true); }
    // As in the tool, the socket server and the web panel.
    void do_trigger() override { not_supported("a DSM2 module takes no trigger from Kavex: Arm or Run starts it"); }
};
}  // namespace

Family_Table dsm2_family() {
    using D = Dsm2_Device;
    using A = DOZ::DSM2::DSMX2;
    Family_Table s;
    s.class_name = "KavexDSM2";
    s.make = [](Tango::DeviceClass* c, std::string& n) -> Kavex_Device* { return new D(c, n); };
    // Every setting is read back from the module.
    const auto read_back = [&s](Attr_Row a) {
        // Scalar_Attr hands this flag to with_module on a read. It has to be set before the row
        // goes into the table, because the table and later the attribute keep their own copies.
        a.asks_module = true;
        s.attrs.push_back(std::move(a));
    };
    // Goes through read_back, so a row added this way cannot miss the flag. Both lambdas refer to
    // locals and are of use only inside this function.
    const auto word = [&](const char* name, const char* max, const char* desc, auto get, auto set) {
        read_back(setting<D>(name, Tango::DEV_ULONG, "", "0", max, desc, get, set));
    };
    word("Chirp1", "", "chirp word 1 (the start)", &A::get_chirp1, &A::set_chirp1);
    word("Chirp2", "", "chirp word 2 (the end)", &A::get_chirp2, &A::set_chirp2);
    word("Chirp3", "", "chirp word 3 (the step)", &A::get_chirp3, &A::set_chirp3);
    word("ResetT1", "255", "reset time 1", &A::get_reset_t1, &A::set_reset_t1);
    word("ResetT2", "255", "reset time 2", &A::get_reset_t2, &A::set_reset_t2);
    word("ResetT3", "255", "reset time 3", &A::get_reset_t3, &A::set_reset_t3);
    // The length is counted in steps here and has its own accessors, so add_record, which counts
    // samples and adds Style and Delay as well, is not used for this family.
    read_back(setting<D>("DataLength", Tango::DEV_ULONG, "steps", "", "", "steps of the chirp", &A::get_datalength,
                         &A::set_datalength));
    read_back(setting<D>("MarkerStart", Tango::DEV_ULONG, "steps", "0", "255", "first step of the marker",
                         &A::get_marker_start, &A::set_marker_start));
    read_back(setting<D>("MarkerWidth", Tango::DEV_ULONG, "steps", "0", "255", "steps the marker lasts",
                         &A::get_marker_width, &A::set_marker_width));
    read_back(setting<D>("MarkerEnabled", Tango::DEV_BOOLEAN, "", "", "", "the marker is played",
                         &A::get_marker_enable, &A::set_marker_enable));
    return s;
}

// --- SYN and WM: settings the module takes but cannot report -----------------------

namespace {

// The values last written through this device (the module has no read-back).
struct Written {
    // One place per numeric setting, chosen by the index k given to remembered(): SYN uses 0 to 3,
    // WM 0 and 1. An empty optional means never written, which is not the same as a written 0.
    std::optional<uint32_t> v[4];
    // Used by the WM family's Table attribute only.
    std::optional<std::string> table;
};

// A device of a family whose settings are known only as written through it.
template <class API>
class Remembering_Device : public Family_Device<API> {
public:
    using Family_Device<API>::Family_Device;
    Written written;
    // The module is opened afresh: nothing written through this device is known.
    void init_device() override {
        // Cleared before the base opens the module, so that an initialisation that fails by an
        // exception also leaves no old values behind.
        written = Written{};
        Family_Device<API>::init_device();
    }
};

// Run and Stop are two positions of one switch: Stop holds the module in reset, and Run releases
// it. Arm and Trigger end with an error that tells the client why.
class Syn_Device : public Remembering_Device<DOZ::SYN::SYN> {
public:
    using Remembering_Device::Remembering_Device;

protected:
    void do_arm() override { not_supported("a SYN module runs freely: it has no armed state"); }
    void do_run() override { f().set_reset(false); }
    void do_stop() override { f().set_reset(true); }
    void do_trigger() override { not_supported("a SYN module runs freely: it takes no trigger"); }
};

// Run starts the module with go() and Stop resets the master. Arm and Trigger have no counterpart
// here and are refused with an explanation.
class Wm_Device : public Remembering_Device<DOZ::WM::WM_API> {
public:
    using Remembering_Device::Remembering_Device;

protected:
    void do_arm() override { not_supported("a WM module plays its table when it is downloaded: it has no armed state"); }
    void do_run() override { f().go(); }
    void do_stop() override { f().reset_master(); }
    void do_trigger() override { not_supported("a WM module plays its table when it is downloaded: it takes no trigger"); }
};

// Builds a row for a setting that can be sent but not read. The getter looks only at the device's
// memory and gives UNKNOWN until a write has succeeded. k must be 0 to 3 and differ between the
// rows of a family, or two attributes would show each other's values. D is given explicitly, which
// lets a lambda without captures convert to the plain function pointer send.
template <class D>
Attr_Row remembered(const char* name, const char* unit, const char* min, const char* max, const char* desc,
                     std::size_t k, void (*send)(D&, uint32_t)) {
    return number<D>(name, Tango::DEV_ULONG, unit, min, max, desc,
                     [k](D& d) { return d.written.v[k] ? static_cast<double>(*d.written.v[k]) : UNKNOWN; },
                     [k, send](D& d, double v) {
                         const auto x = static_cast<uint32_t>(v);
                         send(d, x);
                         // Remembers the value only after the send succeeded. If 5 was accepted
                         // and a later 9 fails, reads go on giving 5. The outcome is asked for
                         // right after the send, before another call can replace it.
                         if (d.f().get_outcome().ok()) d.written.v[k] = x;
                     });
}

}  // namespace

Family_Table syn_family() {
    using D = Syn_Device;
    Family_Table s;
    s.class_name = "KavexSYN";
    s.make = [](Tango::DeviceClass* c, std::string& n) -> Kavex_Device* { return new D(c, n); };
    const char* const known = "; reads give the value last written here";
    // Static, so that the pointers from c_str() given to the rows below stay valid after this
    // function returns.
    static const std::string fa = std::string("frequency code of channel A") + known;
    static const std::string fb = std::string("frequency code of channel B") + known;
    static const std::string pa = std::string("phase code of channel A") + known;
    static const std::string pb = std::string("phase code of channel B") + known;
    // The indexes 0 to 3 in these four rows are the places in Written::v. The frequency codes have
    // no upper limit of their own, while the phase codes stop at 65535, the largest 16-bit value.
    s.attrs.push_back(remembered<D>("FrequencyCodeA", "", "0", "", fa.c_str(), 0,
                                    [](D& d, uint32_t v) { d.f().set_frequency_code_cha(v); }));
    s.attrs.push_back(remembered<D>("FrequencyCodeB", "", "0", "", fb.c_str(), 1,
                                    [](D& d, uint32_t v) { d.f().set_frequency_code_chb(v); }));
    s.attrs.push_back(remembered<D>("PhaseCodeA", "", "0", "65535", pa.c_str(), 2,
                                    [](D& d, uint32_t v) { d.f().set_phase_code_cha(v); }));
    s.attrs.push_back(remembered<D>("PhaseCodeB", "", "0", "65535", pb.c_str(), 3,
                                    [](D& d, uint32_t v) { d.f().set_phase_code_chb(v); }));
    return s;
}

Family_Table wm_family() {
    using D = Wm_Device;
    Family_Table s;
    s.class_name = "KavexWM";
    s.make = [](Tango::DeviceClass* c, std::string& n) -> Kavex_Device* { return new D(c, n); };
    s.attrs.push_back(remembered<D>("FreqA", "", "0", "", "numerator of the sample rate; reads give the value last written here", 0,
                                    [](D& d, uint32_t v) { d.f().set_freq_A(v); }));
    // The minimum of 1 keeps a zero divisor from being written.
    s.attrs.push_back(remembered<D>("FreqB", "", "1", "", "divisor of the sample rate; reads give the value last written here", 1,
                                    [](D& d, uint32_t v) { d.f().set_freq_B(v); }));
    Attr_Row table = row("Table", Tango::DEV_STRING, "", "", "",
                         "the table the next download writes: sine or ramp; reads give the value last written here");
    // A text has no counterpart to UNKNOWN, so a table that was never written reads as an empty
    // string with a valid quality.
    table.get_text = [](Kavex_Device& d) { return as<D>(d).written.table.value_or(""); };
    table.set_text = [](Kavex_Device& d, const std::string& v) {
        // The comparison is exact, so "Sine" is refused, and it comes before the module is
        // addressed.
        if (v != "sine" && v != "ramp") fail("KAVEX_bad_argument", "Table is sine or ramp, not '" + v + "'", "Table");
        // The choice goes out as a line of the command language, ended by a newline, and not
        // through a setter.
        as<D>(d).f().parser(v == "ramp" ? "!ramp\n" : "!sine\n");
        // As with the numbers, a failed command leaves the last accepted name in place.
        if (as<D>(d).f().get_outcome().ok()) as<D>(d).written.table = v;
    };
    s.attrs.push_back(table);
    return s;
}

}  // namespace kavex_tango
