#pragma once
// Where the firmware images of the two-stage boot are found. A bare name
// ("downloader.hex") is looked up in the firmware folder set through the API,
// then in the folder KAVEX_FIRMWARE_DIR names, then in the current
// directory; a name with a folder part is opened as given. A name that is
// found nowhere is reported with every place searched.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace DOZ {

struct Firmware_File {
    std::optional<std::filesystem::path> path;  // the readable file, none when not found
    std::vector<std::string> searched;          // every place tried, in order
    // "<name> not found; looked in: a, b, c".
    std::string not_found_text(const std::string& name) const;
};

// `folder` is the API's firmware folder ("" when none is set).
Firmware_File find_firmware_file(const std::string& name, const std::string& folder);

}  // namespace DOZ
