// kavex info SN: identity record, manufacture record and firmware identity.
#include <cstdio>

#include <kavex/awg_api.h>
#include <kavex/dsm_api.h>
#include <kavex/module_list.h>

#include "bus_check.h"
#include "commands.h"
#include "dsm_session.h"
#include "family_session.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

// A model value, or "-" / null where the model keeps the module's setting.
std::string kept(int v, const char* fmt = "%d") { return v < 0 ? "-" : sformat(fmt, v); }
// JSON form of the same rule: -1 becomes null, while 0 is a real value and stays 0.
std::string kept_json(int v) { return v < 0 ? "null" : std::to_string(v); }

// The model-table row the AWG API applies for this subcategory and aux code.
std::string model_text(const std::optional<DOZ::AWG::Model_Info>& row, const DOZ::Module_Details& di) {
    if (!row)
        return sformat("Model       no row for subcategory %u, aux %u (the module keeps its settings)\n", di.subcat,
                       di.aux);
    const DOZ::AWG::Model_Info& m = *row;
    // control_half has three states: negative prints "-", 0 prints low and anything above prints
    // high, so the sign has to be tested before the number is used as a truth value.
    const std::string half = m.control_half < 0 ? "-" : m.control_half ? "high" : "low";
    std::string t = sformat("Model       %s, module id 0x%X", m.name.c_str(), m.module_id);
    t += m.asic ? sformat(", ASIC 0x0AC, VREF_write %u", m.vref_write) : std::string(", ASIC -, VREF_write -");
    t += m.total_pages ? sformat(", %u uPages\n", m.total_pages) : std::string(", uPages -\n");
    t += "Memory      " + (m.rams < 0 ? std::string("RAM(s) -") : sformat("%d RAM(s)", m.rams)) + ", halves " +
         kept(m.halves) + ", INTNP bit " + kept(m.intnp_bit) + " in RAM " + kept(m.control_ram) + " (" + half +
         " half)\n";
    // The signature state is told only for a row with the FPGA flag; without it both parts are
    // dashes.
    t += m.fpga ? sformat("Parts       FPGA present, EEPROM signatures %s\n", m.eprom_signatures ? "present" : "absent")
                : std::string("Parts       FPGA -, EEPROM signatures -\n");
    return t;
}

// Gives the row as one JSON object, or null without a row. Its keys stay the same for every row,
// and a value the text form shows as "-" becomes null.
std::string model_json(const std::optional<DOZ::AWG::Model_Info>& row) {
    if (!row) return "null";
    const DOZ::AWG::Model_Info& m = *row;
    // The ASIC is written as decimal 172, the 0x0AC of the text form (10 * 16 + 12), because JSON
    // has no hexadecimal numbers. The two must be changed together.
    return sformat("{\"name\": %s, \"module_id\": %u, \"asic_version\": %s, \"vref_write\": %s, \"total_pages\": %s, ",
                   json_text(m.name).c_str(), m.module_id, m.asic ? "172" : "null",
                   m.asic ? std::to_string(m.vref_write).c_str() : "null",
                   m.total_pages ? std::to_string(m.total_pages).c_str() : "null") +
           "\"rams\": " + kept_json(m.rams) + ", \"halves\": " + kept_json(m.halves) + ", \"intnp_bit\": " +
           kept_json(m.intnp_bit) + ", \"control_ram\": " + kept_json(m.control_ram) + ", \"control_half\": " +
           kept_json(m.control_half) + ", \"fpga\": " + (m.fpga ? "true" : "null") + ", \"eprom_signatures\": " +
           (m.fpga ? (m.eprom_signatures ? "true" : "false") : "null") + "}";
}

// The DSM model-table row the DSM API applies for this category and
// subcategory, and the boot image a module on its boot firmware needs.
std::string dsm_text(const DOZ::Module_Details& di, uint32_t fw_aux) {
    // The row comes back as a plain value, not an optional, so there is no missing-row case as in
    // model_text. Version, FPGA and pages are added only where the row sets them.
    const DOZ::DSM::Model_Info m = DOZ::DSM::DSMX::model_info(di.cat, di.subcat);
    std::string t = sformat("Model       %s, module id 0x%X, ASIC 0x%03X", m.name.c_str(), m.module_id, m.asic_version);
    t += m.version_app != 0.0 ? sformat(", version %.1f", m.version_app) : std::string();
    t += m.fpga ? ", FPGA" : "";
    t += m.total_pages ? sformat(", %u uPages of 0x%X\n", m.total_pages, m.upage_size) : std::string("\n");
    // A firmware aux of 255 is taken as the boot firmware; with any other value the text ends
    // after the model line. boot_image is tested before it is dereferenced, since a category may
    // have none.
    if (fw_aux == 255) {
        t += m.boot_image ? sformat("Boot        on its boot firmware: 'kavex boot %u' loads downloader.hex, then %s\n",
                                    di.sn, m.boot_image->c_str())
                          : std::string("Boot        on its boot firmware, and no image is known for its category\n");
    }
    return t;
}

// Names the boot image whenever the row has one, whatever firmware is running, unlike dsm_text,
// which needs the firmware aux for that.
std::string dsm_json(const DOZ::Module_Details& di) {
    const DOZ::DSM::Model_Info m = DOZ::DSM::DSMX::model_info(di.cat, di.subcat);
    return sformat("{\"name\": %s, \"module_id\": %u, \"asic_version\": %u, \"boot_image\": %s}",
                   json_text(m.name).c_str(), m.module_id, m.asic_version,
                   m.boot_image ? json_text(*m.boot_image).c_str() : "null");
}

}  // namespace

// The arguments are checked in full first, then the backend goes in, find_module picks the listed
// module and read_module_details opens it. Each stage returns its own failure, so the printing at
// the end is reached only with the details at hand.
int cmd_info(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("info");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<uint32_t> sn, pid;
    for (std::size_t i = 0; i < args.size(); ++i) {
        uint32_t v = 0;
        if (args[i] == "--pid") {
            if (i + 1 >= args.size() || !parse_u32(args[i + 1], 0xFFFF, v))
                return usage_error(self, "--pid needs a product id (0..0xFFFF)");
            pid = v;
            ++i;
        } else if (!sn && parse_u32(args[i], 255, v)) {
            sn = v;
        } else {
            return usage_error(self, "'" + args[i] + "' is not a serial number (0..255)");
        }
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    if (!install_backend(g)) return EXIT_USAGE;
    const std::optional<Bus_Module> found = find_module(*sn, pid);
    if (!found) return EXIT_FAILED;

    USB::Open_Error open_error = USB::Open_Error::none;
    // Listing and opening are separate steps, so a module that was found can still fail to open;
    // open_error carries the reason on to open_hint.
    const std::optional<DOZ::Module_Details> details = DOZ::read_module_details(found->product_id, *sn, &open_error);
    if (!details) {
        return fail(EXIT_FAILED, sformat("module %u (pid 0x%04X) was listed but cannot be opened now", *sn,
                                         found->product_id) + "\n" + open_hint(open_error));
    }
    const DOZ::Module_Details& di = *details;
    const DOZ::Firmware_Identity& fw = di.firmware;
    // Padded fields give an ISO date: 2021, 3, 7 becomes 2021-03-07.
    const std::string date = sformat("%04u-%02u-%02u", di.year, di.month, di.day);
    // The AWG and DSM families show their model-table rows; the others none.
    const bool awg = found->product_id == DOZ::AWG::AWG_API::PID;
    // Looked up for every module but printed only when awg is set, as the subcategory and aux
    // codes of other products would be read against the wrong table.
    const std::optional<DOZ::AWG::Model_Info> model = DOZ::AWG::AWG_API::model_info(di.subcat, di.aux);
    const std::optional<Family> family = family_of(found->product_id, di.cat);
    // Already quoted or a bare null, so the format string below must not put quotes around it.
    const std::string family_json = family ? std::string("\"") + family_name(*family) + "\"" : std::string("null");
    const bool dsm = is_dsm_module(*found);
    std::FILE* o = out();
    if (g.json) {
        // The temporary strings live until the end of the full call, so their c_str() pointers
        // hold while fprintf runs.
        std::fprintf(o,
                     "{\"pid\": %u, \"sn\": %u, \"name\": %s, \"alias\": %s, \"cat\": %u, \"subcat\": %u, "
                     "\"aux\": %u, \"company\": %s, \"date\": %s, \"firmware\": {\"name\": %s, \"alias\": %s, "
                     "\"version\": %u, \"subversion\": %u, \"cat\": %u, \"aux\": %u}, \"family\": %s, "
                     "\"model\": %s}\n",
                     found->product_id, di.sn, json_text(di.name).c_str(), json_text(di.alias).c_str(), di.cat,
                     di.subcat, di.aux, json_text(di.company).c_str(), json_text(date).c_str(),
                     json_text(fw.name).c_str(), json_text(fw.alias).c_str(), fw.version, fw.subversion, fw.cat,
                     fw.aux, family_json.c_str(),
                     awg ? model_json(model).c_str() : dsm ? dsm_json(di).c_str() : "null");
    } else {
        std::fprintf(o, "Module      SN %u, product id 0x%04X\n", di.sn, found->product_id);
        std::fprintf(o, "Name        %s\n", plain_text(di.name).c_str());
        std::fprintf(o, "Alias       %s\n", plain_text(di.alias).c_str());
        std::fprintf(o, "Category    %u.%u, aux %u\n", di.cat, di.subcat, di.aux);
        std::fprintf(o, "Family      %s\n", family ? family_name(*family) : "none kavex knows");
        std::fprintf(o, "Made        %s, %s\n", plain_text(di.company).c_str(), date.c_str());
        std::fprintf(o, "Firmware    %s (%s) %u.%u, cat %u, aux %u\n", plain_text(fw.name).c_str(),
                     plain_text(fw.alias).c_str(), fw.version, fw.subversion, fw.cat, fw.aux);
        // The finished text goes out through fputs, so a percent sign in a model name is not taken
        // as a format.
        if (awg) std::fputs(model_text(model, di).c_str(), o);
        if (dsm) std::fputs(dsm_text(di, fw.aux).c_str(), o);
    }
    return EXIT_OK;
}

}  // namespace kavex_tool
