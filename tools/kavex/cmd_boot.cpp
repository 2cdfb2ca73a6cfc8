// kavex boot: the two-stage boot of a module on its boot firmware, for the
// families that boot in two stages (the DSM and DST modules).
#include <cstdio>
#include <memory>

#include <kavex/module.h>

#include "backend_select.h"
#include "bus_check.h"
#include "commands.h"
#include "options.h"
#include "progress.h"
#include "session.h"
#include "text_format.h"
#include <kavex/module_list.h>
#include <kavex/time_source.h>

namespace kavex_tool {

namespace {

// The firmware a module runs now: its aux code, or none when it cannot be opened.
bool same_firmware(const DOZ::Firmware_Identity& a, const DOZ::Firmware_Identity& b) {
    return a.name == b.name && a.alias == b.alias && a.version == b.version && a.subversion == b.subversion &&
           a.cat == b.cat && a.aux == b.aux;
}

// While alive, each 1000 ms wait of the boot (a search that did not find the
// module yet) is one progress line on stderr.
class Boot_Progress {
public:
    // Keeps the clock found at the start in inner_, then installs a wrapper around it. The tick
    // captures this and counts in waits_, so the object has to stay at its address while the
    // wrapper is installed.
    explicit Boot_Progress(uint32_t sn) : inner_(installed_clock()) {
        auto tick = [this, sn] { std::fprintf(stderr, "boot: waiting for module %u to come back (%u s)\n", sn, ++waits_); };
        DOZ::install_time_source(std::make_shared<Waits>(inner_, tick));
    }
    // Puts the earlier clock back before waits_ goes away; otherwise a later sleep could tick into
    // a dead object.
    ~Boot_Progress() { DOZ::install_time_source(inner_); }
    // A copy would restore the clock a second time, while the tick still pointed at the first
    // object.
    Boot_Progress(const Boot_Progress&) = delete;
    Boot_Progress& operator=(const Boot_Progress&) = delete;

private:
    class Waits : public DOZ::Time_Source {
    public:
        Waits(std::shared_ptr<DOZ::Time_Source> inner, std::function<void()> tick)
            : inner_(std::move(inner)), tick_(std::move(tick)) {}
        // Passed through unchanged, so time limits measured with this clock are not affected by
        // the progress lines.
        uint64_t now_ms() override { return inner_->now_ms(); }
        void sleep_ms(uint32_t ms) override {
            // The test is for exactly 1000: shorter or longer sleeps pass silently. The line is
            // printed before the sleep, so the user sees it while the wait goes on.
            if (ms == 1000) tick_();
            inner_->sleep_ms(ms);
        }

    private:
        std::shared_ptr<DOZ::Time_Source> inner_;
        std::function<void()> tick_;
    };
    std::shared_ptr<DOZ::Time_Source> inner_;
    // Counts the 1000 ms waits, which is why it can be printed as seconds: the third wait prints
    // "3 s".
    uint32_t waits_ = 0;
};

}  // namespace

int cmd_boot(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("boot");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<uint32_t> sn;
    std::string firmware_dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        uint32_t v = 0;
        if (args[i] == "--firmware-dir") {
            if (i + 1 >= args.size()) return usage_error(self, "--firmware-dir needs a folder");
            firmware_dir = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return usage_error(self, "unknown option '" + args[i] + "'");
        } else if (sn || !parse_u32(args[i], 255, v)) {
            return usage_error(self, "'" + args[i] + "' is not a serial number (0..255)");
        } else {
            sn = v;
        }
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    if (!install_backend(g)) return EXIT_USAGE;
    const std::optional<Bus_Module> found = find_module(*sn, std::nullopt);
    if (!found) return EXIT_FAILED;
    const std::optional<DOZ::Model_Identity> id =
        DOZ::identify_module(found->product_id, found->cat, found->subcat, found->aux);
    if (!id || !id->boots)
        return fail(EXIT_FAILED, sformat("module %u is %s module, which does not boot in two stages", *sn,
                                         id ? a_family(id->family).c_str() : "no"));
    const std::optional<DOZ::Firmware_Identity> before = DOZ::read_firmware_identity(found->product_id, *sn);
    const bool on_boot = before && before->aux == 255;
    if (on_boot)
        std::fprintf(stderr, "boot: module %u runs its boot firmware; loading downloader.hex, then %s\n", *sn,
                     id->boot_image ? id->boot_image->c_str() : "(no image for its category)");
    Session s;
    {
        const Boot_Progress progress(*sn);
        if (!s.open(*found, DOZ::Open_Kind::configure, firmware_dir)) return EXIT_FAILED;
    }
    const DOZ::Firmware_Identity fw = s.module().firmware();
    // A module that an earlier boot left on its buffer downloader answers
    // with the downloader's identity; the opening then loaded the firmware
    // through it, so it was booted too.
    const bool booted = on_boot || (before && !same_firmware(*before, fw));
    const std::string done = on_boot    ? "booted"
                             : booted ? "booted (it was left on its buffer downloader: the firmware went through it)"
                                      : "already runs its module firmware";
    if (g.json)
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"booted\": %s, \"firmware\": %s, \"firmware_version\": \"%u.%u\"}\n",
                     *sn, json_text(s.model()).c_str(), booted ? "true" : "false",
                     json_text(fw.name).c_str(), fw.version, fw.subversion);
    else
        std::fprintf(out(), "SN %u %s: %s (firmware %s %u.%u)\n", *sn, plain_text(s.model()).c_str(), done.c_str(),
                     plain_text(fw.name).c_str(), fw.version, fw.subversion);
    return EXIT_OK;
}

}  // namespace kavex_tool
