// kavex info SN: identity record, manufacture record and firmware identity.
#include <cstdio>

#include <kavex/module.h>
#include <kavex/module_list.h>

#include "bus_check.h"
#include "commands.h"
#include "text_format.h"

namespace kavex_tool {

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
    const std::optional<DOZ::Module_Details> details = DOZ::read_module_details(found->product_id, *sn, &open_error);
    if (!details) {
        return fail(EXIT_FAILED, sformat("module %u (pid 0x%04X) was listed but cannot be opened now", *sn,
                                         found->product_id) + "\n" + open_hint(open_error));
    }
    const DOZ::Module_Details& di = *details;
    const DOZ::Firmware_Identity& fw = di.firmware;
    const std::string date = sformat("%04u-%02u-%02u", di.year, di.month, di.day);
    // The identity table's family and the model its family's table gives.
    const std::optional<DOZ::Model_Identity> id = DOZ::identify_module(found->product_id, di.cat, di.subcat, di.aux);
    const std::string family_json = id ? json_text(DOZ::family_name(id->family)) : std::string("null");
    std::string model_json = "null";
    if (id && !id->json.empty()) {
        model_json.clear();
        for (const auto& [key, value] : id->json) model_json += (model_json.empty() ? "{" : ", ") + json_text(key) + ": " + value;
        model_json += "}";
    }
    const std::string slow = link_speed_warning(di.link);
    std::FILE* o = out();
    if (g.json) {
        std::fprintf(o,
                     "{\"pid\": %u, \"sn\": %u, \"name\": %s, \"alias\": %s, \"cat\": %u, \"subcat\": %u, "
                     "\"aux\": %u, \"company\": %s, \"date\": %s, \"firmware\": {\"name\": %s, \"alias\": %s, "
                     "\"version\": %u, \"subversion\": %u, \"cat\": %u, \"aux\": %u}, \"family\": %s, "
                     "\"link\": %s, \"model\": %s}\n",
                     found->product_id, di.sn, json_text(di.name).c_str(), json_text(di.alias).c_str(), di.cat,
                     di.subcat, di.aux, json_text(di.company).c_str(), json_text(date).c_str(),
                     json_text(fw.name).c_str(), json_text(fw.alias).c_str(), fw.version, fw.subversion, fw.cat,
                     fw.aux, family_json.c_str(), json_text(USB::link_speed_name(di.link)).c_str(), model_json.c_str());
    } else {
        std::fprintf(o, "Module      SN %u, product id 0x%04X\n", di.sn, found->product_id);
        std::fprintf(o, "Name        %s\n", plain_text(di.name).c_str());
        std::fprintf(o, "Alias       %s\n", plain_text(di.alias).c_str());
        std::fprintf(o, "Category    %u.%u, aux %u\n", di.cat, di.subcat, di.aux);
        std::fprintf(o, "Family      %s\n", id ? DOZ::family_name(id->family) : "none kavex knows");
        std::fprintf(o, "Made        %s, %s\n", plain_text(di.company).c_str(), date.c_str());
        std::fprintf(o, "Firmware    %s (%s) %u.%u, cat %u, aux %u\n", plain_text(fw.name).c_str(),
                     plain_text(fw.alias).c_str(), fw.version, fw.subversion, fw.cat, fw.aux);
        std::fprintf(o, "Link        %s\n", USB::link_speed_text(di.link));
        if (id) {
            for (const auto& [label, text] : id->lines) std::fprintf(o, "%-12s%s\n", label.c_str(), plain_text(text).c_str());
            if (id->boots && fw.aux == 255)
                std::fprintf(o, "Boot        %s\n",
                             id->boot_image ? sformat("on its boot firmware: 'kavex boot %u' loads downloader.hex, then %s",
                                                      di.sn, id->boot_image->c_str())
                                                  .c_str()
                                            : "on its boot firmware, and no image is known for its category");
        }
    }
    if (!slow.empty()) std::fprintf(stderr, "kavex: warning: %s\n", slow.c_str());
    return EXIT_OK;
}

}  // namespace kavex_tool
