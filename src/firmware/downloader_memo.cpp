#include "firmware/downloader_memo.h"

#include <map>
#include <mutex>
#include <utility>

namespace DOZ {

namespace {

std::mutex memo_mutex;
std::map<std::pair<uint32_t, uint32_t>, Firmware_Reply>& memo() {
    static std::map<std::pair<uint32_t, uint32_t>, Firmware_Reply> m;
    return m;
}

}  // namespace

Firmware_Reply firmware_reply_of(const USB::USB_IDC& c) {
    return {c.fw_name.value_or(std::string()), c.fw_alias.value_or(std::string()), c.fw_version, c.fw_subversion,
            c.fw_cat, c.fw_aux};
}

void remember_downloader(uint32_t pid, uint32_t sn, const Firmware_Reply& reply) {
    const std::lock_guard<std::mutex> lock(memo_mutex);
    memo()[{pid, sn}] = reply;
}

void forget_downloader(uint32_t pid, uint32_t sn) {
    const std::lock_guard<std::mutex> lock(memo_mutex);
    memo().erase({pid, sn});
}

bool runs_known_downloader(const USB::USB_IDC& c, uint32_t pid) {
    if (!c.is_device_exist()) return false;
    const Firmware_Reply now = firmware_reply_of(c);
    const std::lock_guard<std::mutex> lock(memo_mutex);
    const auto it = memo().find({pid, c.di.sn});
    return it != memo().end() && it->second == now;
}

}  // namespace DOZ
