#pragma once
// FW_Info: reads and rewrites the identity block embedded in a boot EEPROM
// image. The block starts at the first "PiLoT" in the image:
//
//   "PiLoT", fw name NUL, fw alias NUL, 4 bytes (version, subversion, cat, aux),
//   device name NUL, device alias NUL, 4 bytes (cat, subcat, aux, sn),
//   company NUL, 5 bytes (year after 2000, month, day, extra1, extra2).
//
// There are no length fields; the bytes around the block belong to the image.
#include <cstdint>
#include <optional>
#include <string>

#include "support/my_log.h"

namespace DOZ {

class FW_Info {
public:
    // Messages (an image without a block) go to `log`; without one, to an own
    // log "FW_Info.log" that is created only when something is written.
    FW_Info();
    explicit FW_Info(MY_LOG& log);
    FW_Info(const FW_Info&) = delete;
    FW_Info& operator=(const FW_Info&) = delete;

    // Reads the block of `file` into the fields. A file that cannot be read
    // sets fw_name = "Can not find the firmware" and fw_alias = the name and
    // changes nothing else. An image without "PiLoT" changes no field (only
    // file_name) and is logged. Texts longer than 1011 characters are cut; an
    // image that ends inside the block gives empty texts and zero bytes for
    // the missing items.
    void get_info(const char* file);
    void get_info(const std::string& file) { get_info(file.c_str()); }

    // Writes a copy of the image `file_name` to `file` (a relative name goes
    // below the output directory) with the block rewritten: the five texts
    // from fw_name, fw_alias, dev_name, dev_alias, company, each kept at the
    // image's field length (cut or NUL-padded); bytes 1..4 copied from the
    // image; bytes 5..8 from dev_cat..dev_sn; bytes 9..13 from year..extra2.
    // The output always has the input's length. Returns true when written.
    // Nothing is written when file_name cannot be read (fw_name and fw_alias
    // then set as in get_info) or when the image has no block (logged).
    bool save_as(const char* file);
    bool save_as(const std::string& file) { return save_as(file.c_str()); }

    std::optional<std::string> file_name;
    std::optional<std::string> fw_name;
    std::optional<std::string> fw_alias;
    int32_t fw_version = 0, fw_subversion = 0, fw_cat = 0, fw_aux = 0;
    std::optional<std::string> dev_name;
    std::optional<std::string> dev_alias;
    uint8_t dev_cat = 0, dev_subcat = 0, dev_aux = 0, dev_sn = 0;
    std::optional<std::string> company;
    uint8_t year = 0, month = 1, day = 1, extra1 = 0xAB, extra2 = 0xCD;

    static constexpr const char* MARKER = "PiLoT";

private:
    void not_found(const char* name);
    MY_LOG own_log_;
    MY_LOG* log_;
};

}  // namespace DOZ
