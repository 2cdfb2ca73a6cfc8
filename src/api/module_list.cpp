/*
 * Finds the modules on the USB bus and reads their identities. A listing walks each product id of
 * the identity table with a USB_Group, copies what the walk found into entries and ends that group
 * before the next; firmware names need a connection of their own and are asked after the walks.
 * The two read functions open one module by product id and serial number, copy what they need and
 * close it. A module that cannot be opened gives nullopt there, while a listing keeps its entry
 * without firmware details.
 */
#include <kavex/module_list.h>

#include <kavex/module.h>

#include "support/format.h"
#include "usb/uidc2.h"
#include "usb/usb_device_list.h"
#include "usb/usb_group.h"

namespace DOZ {

namespace {

void ask_firmware(Module_Entry& e) {
    USB::UIDC2 conn;
    conn.ini_sn(e.product_id, e.sn);
    if (!conn.is_device_exist()) return;
    e.firmware = conn.fw_alias.value_or(conn.fw_name.value_or(""));
    e.firmware_version = sformat("%u.%u", conn.fw_version, conn.fw_subversion);
    e.boot_firmware = conn.fw_aux == 255;
    conn.kill();
}

}  // namespace

Module_Listing list_modules(bool firmware) {
    Module_Listing out;
    // The product ids of the identity table, each walked once.
    for (const uint32_t pid : family_product_ids()) {
        USB::USB_Group group;
        group.ini(pid);
        for (int i = 0; i < group.count; ++i) {
            const USB::USB_DEVICE_INFO& di = group.info_list[static_cast<std::size_t>(i)];
            Module_Entry e;
            e.product_id = pid;
            e.sn = static_cast<uint32_t>(group.sn_list[i]);
            e.name = di.name.value_or("");
            e.alias = di.alias.value_or("");
            e.cat = di.cat;
            e.subcat = di.subcat;
            e.aux = di.aux;
            const std::optional<Family> family = family_of(pid, di.cat);
            // A module whose category belongs to no family is still listed, with an empty family
            // name; families then tells what its product id allows.
            e.family = family ? family_name(*family) : "";
            e.families = families_of_product(pid);
            out.modules.push_back(std::move(e));
        }
        group.kill();
    }
    // Asked after the walks, so no search holds a module while another opens it.
    if (firmware)
        for (Module_Entry& e : out.modules) ask_firmware(e);
    out.unprogrammed = USB::Usb_Device_List(USB::Device_Class::generic).device_count();
    return out;
}

namespace {

Firmware_Identity firmware_of(const USB::UIDC2& conn) {
    Firmware_Identity f;
    f.name = conn.fw_name.value_or("");
    f.alias = conn.fw_alias.value_or("");
    f.version = conn.fw_version;
    f.subversion = conn.fw_subversion;
    f.cat = conn.fw_cat;
    f.aux = conn.fw_aux;
    return f;
}

}  // namespace

std::optional<Firmware_Identity> read_firmware_identity(uint32_t product_id, uint32_t sn, USB::Open_Error* open_error) {
    USB::UIDC2 conn;
    conn.ini_sn(product_id, sn);
    // Stored before the test below, so the caller learns the reason when the result is nullopt.
    if (open_error) *open_error = conn.open_error;
    if (!conn.is_device_exist()) return std::nullopt;
    const Firmware_Identity f = firmware_of(conn);
    conn.kill();
    return f;
}

std::optional<Module_Details> read_module_details(uint32_t product_id, uint32_t sn, USB::Open_Error* open_error) {
    USB::UIDC2 conn;
    conn.ini_sn(product_id, sn);
    if (open_error) *open_error = conn.open_error;
    if (!conn.is_device_exist()) return std::nullopt;
    conn.device_info();
    conn.device_info1();
    // These references point into conn, which the two calls above have filled; the texts are
    // copied out before kill().
    const USB::USB_DEVICE_INFO& di = conn.di;
    const USB::USB_DEVICE_INFO1& d1 = conn.di1;
    Module_Details d;
    d.product_id = product_id;
    d.sn = di.sn;
    d.name = di.name.value_or("");
    d.alias = di.alias.value_or("");
    d.cat = di.cat;
    d.subcat = di.subcat;
    d.aux = di.aux;
    d.company = d1.company.value_or("");
    // The year is kept as an offset: 24 means 2024.
    d.year = 2000 + d1.year;
    d.month = d1.month;
    d.day = d1.day;
    d.firmware = firmware_of(conn);
    d.link = conn.handle ? conn.handle->link_speed() : USB::Link_Speed::unknown;
    conn.kill();
    return d;
}

}  // namespace DOZ
