#pragma once
// Every module on the bus, as plain data: what `kavex list` shows and what a
// script needs to pick a module before it opens one with its family's class.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kavex/export.h>
#include <kavex/usb_backend.h>

namespace DOZ {

struct Module_Entry {
    uint32_t product_id = 0;  // 0x100 AWG, 0x101 DSM, DSM2 and SYN, 2 WM
    uint32_t sn = 0;
    std::string name;   // the module's identity record ("" when it has none)
    std::string alias;
    uint32_t cat = 0, subcat = 0, aux = 0;
    // "AWG", "DSM", "DSM2", "SYN" or "WM": by product id and, for 0x101, by the
    // device category; "" when the category names none of them.
    std::string family;
    std::string families;  // the families the product id stands for ("DSM, DSM2, SYN")
    // The firmware the module runs: alias (or name) and "version.subversion";
    // both "" when the module could not be opened to ask (it is in use).
    std::string firmware;
    std::string firmware_version;
    bool boot_firmware = false;  // the boot firmware (aux 255): it takes no waveform yet
};

struct Module_Listing {
    std::vector<Module_Entry> modules;  // AWG, then 0x101, then WM; bus order in each
    uint32_t unprogrammed = 0;          // controllers with no firmware (04B4:8613)
};

// Walks the bus once per product id (through the installed backend); with
// `firmware`, each module is opened briefly to ask for its firmware identity.
KAVEX_API Module_Listing list_modules(bool firmware = true);

// The identity of the firmware a module runs (what opening it reads).
struct Firmware_Identity {
    std::string name;
    std::string alias;
    uint32_t version = 0, subversion = 0;
    uint32_t cat = 0, aux = 0;  // aux 255: the boot firmware
};

// One module's records, read by opening it briefly: its identity record, its
// manufacture record and the identity of the firmware it runs.
struct Module_Details {
    uint32_t product_id = 0;
    uint32_t sn = 0;
    std::string name;   // "" when the record holds none
    std::string alias;
    uint32_t cat = 0, subcat = 0, aux = 0;
    std::string company;  // the manufacture record
    uint32_t year = 2000, month = 1, day = 1;
    Firmware_Identity firmware;
};

// Open module sn of product id product_id through the installed backend,
// read and close it again (each blocks for a few transfers). None when it
// cannot be opened; `open_error` (when given) then holds the last refusal
// the search met (none when every device it tried opened: no such module
// answers the search). read_firmware_identity sends nothing beyond
// the open; read_module_details also asks for the two records.
KAVEX_API std::optional<Firmware_Identity> read_firmware_identity(uint32_t product_id, uint32_t sn,
                                                                  USB::Open_Error* open_error = nullptr);
KAVEX_API std::optional<Module_Details> read_module_details(uint32_t product_id, uint32_t sn,
                                                            USB::Open_Error* open_error = nullptr);

}  // namespace DOZ
