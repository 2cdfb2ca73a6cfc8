/*
 * Decides which module family a bus entry belongs to, and parses options for and drives the WM,
 * DSM2 and SYN families through one session class. open() creates the API object of the chosen
 * family, and later calls find out the family by which of the three pointers is set. Settings are
 * first collected as optional values and reach the module only in download(), in a fixed order.
 * Results are kept in the API object's outcome, so callers check succeeded() after an operation.
 */
#include "family_session.h"

#include "api_texts.h"

#include <cstdio>

#include <kavex/dsm2_api.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>
#include "bus_check.h"
#include "cli.h"
#include "log_dirs.h"
#include "text_format.h"

namespace kavex_tool {

// The category matters only for product id 0x101, which four families share; an unknown category
// there gives no family. The categories 3 and 5 must stay in step with is_dsm_module().
std::optional<Family> family_of(uint32_t pid, uint32_t cat) {
    if (pid == 0x100) return Family::awg;
    if (pid == 0x002) return Family::wm;
    if (pid != 0x101) return std::nullopt;
    if (cat == 3 || cat == 5) return Family::dsm;
    if (cat == 4) return Family::dsm2;
    if (cat == 6) return Family::syn;
    return std::nullopt;
}

const char* family_name(Family f) {
    switch (f) {
        case Family::awg: return "AWG";
        case Family::dsm: return "DSM";
        case Family::dsm2: return "DSM2";
        case Family::syn: return "SYN";
        case Family::wm: return "WM";
    }
    // Reached only by a value outside the enumeration; having no default above lets the compiler
    // warn about a family that was added but not named.
    return "?";
}

const char* const FAMILY_OPTIONS_TEXT =
    "WM modules (download writes the 4096-sample table and runs it):\n"
    "  --style sine|ramp  the table (default: as the module has it)\n"
    "  --freq-a N         the numerator of the sample rate, 0..0xFFFFFFFF\n"
    "  --freq-b N         its divisor, 1..0xFFFFFFFF\n"
    "DSM2 modules (download writes the chirp registers):\n"
    "  --chirp1 V, --chirp2 V, --chirp3 V      chirp words, 0..0xFFFFFFFF\n"
    "  --reset-t1 V, --reset-t2 V, --reset-t3 V reset times (the module keeps the low byte)\n"
    "  --triangle         a triangle chirp\n"
    "SYN modules (download takes the codes over):\n"
    "  --freq-code-a V, --freq-code-b V    frequency codes of channels A and B\n"
    "  --phase-code-a V, --phase-code-b V  phase codes, 0..0xFFFF\n";

namespace {

// Reads the number after the option at args[i] and leaves i on it. opt is bound before i moves, so
// the error still names the option: --freq-b 0 gives "--freq-b takes a number 1..0xFFFFFFFF ...
// not '0'". out may already be overwritten when the number is below min, so callers store it only
// on success.
bool value(const std::vector<std::string>& args, std::size_t& i, uint32_t max, uint32_t min, uint32_t& out,
           std::string& error) {
    const std::string& opt = args[i];
    if (i + 1 >= args.size()) {
        error = opt + " needs a value";
        return false;
    }
    if (!parse_u32(args[++i], max, out) || out < min) {
        error = sformat("%s takes a number %u..0x%X (decimal, or hexadecimal with 0x), not '%s'", opt.c_str(), min,
                        max, args[i].c_str());
        return false;
    }
    return true;
}

}  // namespace

// Returns 1 when the option was taken, with i on its last word, 0 when this family does not know
// it, and -1 with error set. An option of another family also gives 0, for example --freq-a with a
// DSM2 module, so the caller decides how to report it. s.any records that at least one setting was
// given.
int take_family_option(Family family, const std::vector<std::string>& args, std::size_t& i, Family_Settings& s,
                       std::string& error) {
    const std::string& opt = args[i];
    uint32_t v = 0;
    auto take = [&](std::optional<uint32_t>& slot, uint32_t max, uint32_t min) {
        if (!value(args, i, max, min, v, error)) return -1;
        slot = v;
        s.any = true;
        return 1;
    };
    // The slots are 64 bits wide like the arguments of the DSM2 setters, but the accepted range
    // still ends at 0xFFFFFFFF.
    auto take64 = [&](std::optional<uint64_t>& slot) {
        if (!value(args, i, 0xFFFFFFFFu, 0, v, error)) return -1;
        slot = v;
        s.any = true;
        return 1;
    };
    if (family == Family::wm) {
        if (opt == "--style") {
            if (i + 1 >= args.size() || (args[i + 1] != "sine" && args[i + 1] != "ramp")) {
                error = "a WM module plays --style sine or --style ramp";
                return -1;
            }
            // An explicit sine stores false, which differs from unset: false makes download() send
            // "!sine", unset leaves the module's table choice alone.
            s.wm_ramp = args[++i] == "ramp";
            s.any = true;
            return 1;
        }
        if (opt == "--freq-a") return take(s.freq_a, 0xFFFFFFFFu, 0);
        if (opt == "--freq-b") return take(s.freq_b, 0xFFFFFFFFu, 1);
    } else if (family == Family::dsm2) {
        for (int k = 0; k < 3; ++k) {
            if (opt == sformat("--chirp%d", k + 1)) return take64(s.chirp[k]);
            if (opt == sformat("--reset-t%d", k + 1)) return take64(s.reset_t[k]);
        }
        if (opt == "--triangle") {
            s.triangle = true;
            s.any = true;
            return 1;
        }
    } else if (family == Family::syn) {
        if (opt == "--freq-code-a") return take(s.freq_code[0], 0xFFFFFFFFu, 0);
        if (opt == "--freq-code-b") return take(s.freq_code[1], 0xFFFFFFFFu, 0);
        if (opt == "--phase-code-a") return take(s.phase_code[0], 0xFFFFu, 0);
        if (opt == "--phase-code-b") return take(s.phase_code[1], 0xFFFFu, 0);
    }
    return 0;
}

Family_Session::Family_Session() = default;
Family_Session::~Family_Session() = default;

// A session is meant to be opened once: pointers from an earlier open are not cleared, and api()
// would pick the first one set. AWG and DSM end in the default case, as they have sessions of
// their own.
bool Family_Session::open(uint32_t sn, Family family) {
    family_ = family;
    // The module's files go to its own folder of this run.
    std::optional<DOZ::Output_Dir_Scope> folder;
    // The scope lasts until the function returns, so it covers both the construction of the API
    // object and its ini().
    if (const auto dir = module_log_dir(family_name(family), sn)) folder.emplace(*dir);
    switch (family) {
        case Family::dsm2:
            dsm2_ = std::make_unique<DOZ::DSM2::DSMX2>();
            dsm2_->ini(sn);
            break;
        case Family::syn:
            syn_ = std::make_unique<DOZ::SYN::SYN>();
            syn_->ini(sn);
            break;
        case Family::wm:
            wm_ = std::make_unique<DOZ::WM::WM_API>();
            wm_->ini(sn);
            break;
        default:
            std::fprintf(stderr, "kavex: module %u is a %s module, which this command does not drive yet\n", sn,
                         family_name(family));
            return false;
    }
    const DOZ::Outcome& o = api().get_outcome();
    // no_fpga after opening is what the module is (a model without the
    // FPGA): its register operations send nothing, which the commands say.
    if (!o.ok() && o.code != DOZ::Outcome_Code::no_fpga) {
        std::fprintf(stderr, "kavex: opening module %u failed: %s\n", sn, o.message.c_str());
        return false;
    }
    sn_ = sn;
    return true;
}

// Needs an opened session; with no pointer set the last line would dereference a null wm_.
DOZ::Common_API& Family_Session::api() {
    if (dsm2_) return *dsm2_;
    if (syn_) return *syn_;
    return *wm_;
}

// The cast is harmless to the session, as the non-const overload only chooses a pointer and
// changes no member.
const DOZ::Common_API& Family_Session::api() const { return const_cast<Family_Session&>(*this).api(); }

std::string Family_Session::model() const { return api().get_module_name(); }

// For DSM2 and SYN the setters are the whole download; only WM has a separate start, go(). With no
// settings given, a DSM2 or SYN module is sent nothing and the outcome stays that of the operation
// before.
void Family_Session::download(const Family_Settings& s) {
    // Each setter is an operation with an outcome of its own: the download
    // stops at the first that fails, so its outcome is the one the caller
    // reads and nothing after it is sent (a WM table is not started).
    bool failed = false;
    // Runs one call unless an earlier one failed, then notes its outcome. If set_freq_A() fails,
    // for instance, set_freq_B() and go() are skipped and the outcome of set_freq_A() remains to
    // be read.
    const auto step = [&](const auto& call) {
        if (failed) return;
        call();
        failed = !api().get_outcome().ok();
    };
    // A setting given on the command line, through its setter.
    const auto set = [&](const auto& value, const auto& setter) {
        // Tests whether the optional holds a value, not the value itself, so a frequency of 0 or a
        // false wm_ramp is still sent.
        if (value) step([&] { setter(*value); });
    };
    if (wm_) {
        // The style is the WM keyword's; the divisors go through the API,
        // which refuses a divisor of 0.
        set(s.wm_ramp, [&](bool ramp) { wm_->parser(ramp ? "!ramp\n" : "!sine\n"); });
        set(s.freq_a, [&](uint32_t v) { wm_->set_freq_A(v); });
        set(s.freq_b, [&](uint32_t v) { wm_->set_freq_B(v); });
        // Last, so that the table starts with its style and divisors already set; it also runs
        // when no setting was given.
        step([&] { wm_->go(); });
    } else if (dsm2_) {
        DOZ::DSM2::DSMX2& d = *dsm2_;
        set(s.chirp[0], [&](uint64_t v) { d.set_chirp1(v); });
        set(s.reset_t[0], [&](uint64_t v) { d.set_reset_t1(v); });
        set(s.chirp[1], [&](uint64_t v) { d.set_chirp2(v); });
        set(s.reset_t[1], [&](uint64_t v) { d.set_reset_t2(v); });
        set(s.chirp[2], [&](uint64_t v) { d.set_chirp3(v); });
        set(s.reset_t[2], [&](uint64_t v) { d.set_reset_t3(v); });
        // A plain flag: it can switch the triangle on, but leaving the option out does not switch
        // it off.
        if (s.triangle) step([&] { d.set_triangle_chirp(true); });
    } else if (syn_) {
        set(s.freq_code[0], [&](uint32_t v) { syn_->set_frequency_code_cha(v); });
        set(s.freq_code[1], [&](uint32_t v) { syn_->set_frequency_code_chb(v); });
        set(s.phase_code[0], [&](uint32_t v) { syn_->set_phase_code_cha(v); });
        set(s.phase_code[1], [&](uint32_t v) { syn_->set_phase_code_chb(v); });
    }
}

// True means only that the call was made; whether the module took it is in outcome(). False means
// the request does not fit the family, with the reason in error and nothing sent.
bool Family_Session::run(bool armed, std::string& error) {
    if (dsm2_) {
        if (armed)
            dsm2_->set_arm(true);
        else
            dsm2_->set_free_run(true);
        return true;
    }
    if (armed) {
        error = "--arm is for DSM2 modules";
        return false;
    }
    if (syn_) {
        syn_->set_reset(false);
        return true;
    }
    error = sformat("a WM module runs its table when it is downloaded: kavex download %u", sn_);
    return false;
}

// No family refuses a stop, so the error argument is unused and the result is true throughout. For
// SYN this undoes run(): reset is set here and released there.
bool Family_Session::stop(std::string&) {
    if (dsm2_)
        dsm2_->set_abort(true);
    else if (syn_)
        syn_->set_reset(true);
    else
        wm_->reset_master();
    return true;
}

uint32_t Family_Session::status() { return api().get_status(); }

// After a normal open only one pointer is set, so the line goes to a single parser.
void Family_Session::command(const std::string& line) {
    // The family entries drop the last character: the caller's line end.
    if (dsm2_) dsm2_->parser(line + "\n");
    if (syn_) syn_->parser(line + "\n");
    if (wm_) wm_->parser(line + "\n");
}

std::string Family_Session::talk() { return api_talk(api()); }

std::string Family_Session::talk2() { return api_talk2(api()); }

const DOZ::Outcome& Family_Session::outcome() const { return api().get_outcome(); }

// Judges the most recent operation, so call it before another one replaces the outcome; action
// names the operation for the error line.
bool Family_Session::succeeded(const char* action, std::string& error) const {
    return outcome_ok(outcome(), action, error);
}

}  // namespace kavex_tool
