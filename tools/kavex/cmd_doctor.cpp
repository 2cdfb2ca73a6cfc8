// kavex doctor: is this computer set up to reach the modules?
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <kavex/module_list.h>
#include <kavex/output_dir.h>
#include <kavex/sim.h>
#include <kavex/usb_backend.h>

#include "bus_check.h"
#include "commands.h"
#include "log_dirs.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

// One line of the report. name and status are bare pointers and are given string literals, which
// outlive the struct; text built at run time belongs in detail or hint, which own their memory.
struct Check {
    const char* name;
    const char* status;  // "ok", "warn" or "FAIL"
    std::string detail;
    std::string hint;    // what to do (may be empty)
};

// The USB device files libusb opens; none on a computer (or a container)
// without a USB stack.
Check usb_stack_check(const char* root) {
    // With an error code the test does not throw: a missing or unreadable path simply counts as no
    // USB stack.
    std::error_code ec;
    if (std::filesystem::is_directory(root, ec))
        return {"usb stack", "ok", std::string(root) + " present", ""};
    return {"usb stack", "FAIL", std::string("no USB device files (") + root + ")",
            "this computer (or container) has no USB stack: load the usbcore driver, or pass the bus into the\n"
            "container (for example --device /dev/bus/usb); the simulated bus works without it: kavex --sim list"};
}

// One hit in these three folders is enough. A folder that cannot be examined counts as not holding
// the file.
bool rules_installed() {
    for (const char* dir : {"/etc/udev/rules.d", "/lib/udev/rules.d", "/usr/lib/udev/rules.d"}) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(dir) / "60-kavex.rules", ec)) return true;
    }
    return false;
}

// Finds out by writing, not by reading permission bits, so a read-only file system shows up too.
Check log_folder_check() {
    std::error_code ec;
    const std::filesystem::path dir = DOZ::output_dir();
    // The result is not looked at: if the folder cannot be made, opening the probe file in it
    // fails and gives the same answer.
    std::filesystem::create_directories(dir, ec);
    // The process id in the name keeps two doctors running at once from removing each other's
    // probe.
    const std::filesystem::path probe = dir / sformat(".kavex_doctor_%ld", static_cast<long>(::getpid()));
    bool ok = false;
    {
        // The flush pushes the byte out of the stream's buffer, so a write error appears here and
        // not unseen at closing. The block closes the file before it is removed.
        std::ofstream f(probe);
        ok = static_cast<bool>(f << "x") && static_cast<bool>(f.flush());
    }
    std::filesystem::remove(probe, ec);
    if (ok) return {"log folder", "ok", dir.string() + " is writable" + log_dir_note(), ""};
    return {"log folder", "FAIL", dir.string() + " is not writable",
            "choose another folder with --log-dir DIR or KAVEX_LOG_DIR=DIR"};
}

// The modules of this computer's bus, seen through libusb while the simulated
// bus is the one in use.
Check real_bus_check() {
    // A backend of its own, handed straight to bus_access; the installed simulated one stays in
    // use for the other checks.
    const auto usb = USB::make_libusb_backend();
    const Bus_Access a = bus_access(*usb);
    // A warning and not a FAIL: the real bus is not the one in use here, so its refused devices
    // must not fail the command.
    if (a.refused)
        return {"real bus", "warn",
                sformat("libusb: %u of %u device(s) of the module class cannot be opened (%s)", a.refused, a.devices,
                        refusal_causes(a).c_str()),
                access_hint(a)};
    return {"real bus", "ok",
            sformat("libusb: %u device(s) of the module class%s", a.devices, a.devices ? " (kavex list without --sim)" : ""),
            ""};
}

// What the simulated bus would hold (KAVEX_SIM_BUS or the built-in one).
Check sim_bus_check() {
    std::vector<DOZ::Sim::Sim_Bus_Entry> modules;
    // A variable that is set but empty counts as unset, so the built-in bus is described.
    const char* file = std::getenv("KAVEX_SIM_BUS");
    std::string error;
    if (!DOZ::Sim::describe_simulated_bus(file && *file ? std::optional<std::string>(file) : std::nullopt, modules,
                                          error))
        return {"sim bus", "FAIL", error, "mend that line, or unset KAVEX_SIM_BUS for the built-in bus"};
    const std::string source = file && *file ? std::string(file) : std::string("the built-in bus");
    return {"sim bus", "ok", sformat("%s: %zu module(s) (kavex --sim list)", source.c_str(), modules.size()), ""};
}

}  // namespace

int cmd_doctor(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("doctor");
    if (wants_help(self, args)) return EXIT_OK;
    if (!args.empty()) return usage_error(self, "unexpected argument '" + args[0] + "'");
    // Must come before USB::backend() is used below. Without a backend there is nothing to check,
    // so the command ends without a report.
    if (!install_backend(g)) return EXIT_USAGE;

    // The order of the push_backs is the order of the report, in text and in JSON.
    std::vector<Check> checks;
    const std::string backend = USB::backend()->name();
    const bool sim = backend == "sim";
    checks.push_back({"backend", "ok", sim ? "sim (the simulated bus)" : backend + " (this computer's bus)", ""});

    // Looks through the installed backend. One refused device among several that open is enough
    // for FAIL.
    const Bus_Access access = bus_access();
    if (access.refused)
        checks.push_back({"access", "FAIL",
                          sformat("%u of %u device(s) cannot be opened (%s)", access.refused, access.devices,
                                  refusal_causes(access).c_str()),
                          access_hint(access)});
    else
        checks.push_back({"access", "ok", sformat("%u device(s) of the module class, all can be opened", access.devices), ""});

    const DOZ::Module_Listing listing = DOZ::list_modules(false);
    const std::size_t modules = listing.modules.size();
    const uint32_t unprogrammed = listing.unprogrammed;
    std::string found = sformat("%zu module(s) answer", modules);
    if (unprogrammed) found += sformat(", %u unprogrammed controller(s) (04B4:8613)", unprogrammed);
    // An empty bus is a warning: the setup can be right with nothing attached, so the exit code
    // stays good.
    checks.push_back({"modules", modules ? "ok" : "warn", found,
                      modules ? "" : "attach a module, or try the simulated bus: kavex --sim list"});
    if (unprogrammed)
        checks.push_back({"controller", "warn",
                          sformat("%u controller(s) without firmware (04B4:8613): an empty EEPROM or a module that "
                                  "lost its firmware", unprogrammed),
                          "install the module's firmware into its EEPROM (the API's ufn with the image you received "
                          "with the module); until then it is not listed as a module"});

    {
        // KAVEX_USB_ROOT may name another folder (a container's); the real one otherwise.
        const char* root = std::getenv("KAVEX_USB_ROOT");
        // An empty KAVEX_USB_ROOT falls back to the usual folder, like an unset one.
        Check stack = usb_stack_check(root && *root ? root : "/dev/bus/usb");
        // On the simulated bus a missing USB stack is only worth a warning.
        if (sim && std::string(stack.status) == "FAIL") stack.status = "warn";
        checks.push_back(stack);
    }
    // Checks the bus that is not in use, as the one in use was covered by the access and modules
    // checks. On the real bus, a FAIL from the simulated bus description still fails the command.
    checks.push_back(sim ? real_bus_check() : sim_bus_check());
    {
        // Root opens device files whatever their permissions, so for root missing rules count as
        // ok and get no hint. For other users they are a warning, with the rules text as the hint.
        if (rules_installed())
            checks.push_back({"udev rules", "ok", "60-kavex.rules installed", ""});
        else
            checks.push_back({"udev rules", ::geteuid() == 0 ? "ok" : "warn",
                              ::geteuid() == 0 ? "not installed (running as root)" : "60-kavex.rules not installed",
                              ::geteuid() == 0 ? "" : udev_rules_text()});
    }
    checks.push_back(log_folder_check());

    bool failed = false;
    // Statuses are compared as text, so the spelling "FAIL" matters; "warn" leaves the exit code
    // alone.
    for (const auto& c : checks) failed |= std::string(c.status) == "FAIL";
    std::FILE* o = out();
    if (g.json) {
        std::fprintf(o, "{\"checks\": [");
        for (std::size_t i = 0; i < checks.size(); ++i) {
            const Check& c = checks[i];
            // The comma goes before each entry but the first, so none trails behind the last one.
            std::fprintf(o, "%s\n  {\"name\": %s, \"status\": %s, \"detail\": %s, \"hint\": %s}", i ? "," : "",
                         json_text(c.name).c_str(), json_text(c.status).c_str(), json_text(c.detail).c_str(),
                         json_text(c.hint).c_str());
        }
        std::fprintf(o, "\n], \"ok\": %s}\n", failed ? "false" : "true");
    } else {
        for (const auto& c : checks) {
            // The status column takes five characters and a space, so the six spaces before a hint
            // line put it under the check's name.
            std::fprintf(o, "%-5s %-11s %s\n", c.status, c.name, c.detail.c_str());
            std::size_t from = 0;
            // Prints a hint line by line. For "a\nb" it prints "a" from 0 to 1, goes on at 2,
            // prints "b" up to the end at 3, and stops with from at 4. An empty hint prints
            // nothing.
            while (from < c.hint.size()) {
                std::size_t nl = c.hint.find('\n', from);
                if (nl == std::string::npos) nl = c.hint.size();
                std::fprintf(o, "      %s\n", c.hint.substr(from, nl - from).c_str());
                from = nl + 1;
            }
        }
    }
    return failed ? EXIT_FAILED : EXIT_OK;
}

}  // namespace kavex_tool
