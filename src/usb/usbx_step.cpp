// The command channel's step with the module's answers: the resync that
// brings an out-of-step channel back, and the record write that nothing may
// come between.
#include <algorithm>
#include <cstring>
#include <optional>

#include "support/format.h"
#include "usb/usbx.h"

namespace USB {

using DOZ::sformat;

namespace {

constexpr uint8_t DEVICE_INFO = 0xFD;
constexpr uint8_t DEVICE_INFO1 = 0xFC;
constexpr uint8_t FIRMWARE_INFO = 0xFF;
// Reads the pair may take beyond the two answers and what the module may
// hold besides: room for an answer that comes late.
constexpr uint32_t PAIR_SLACK = 2;

bool printable(uint8_t c) { return c >= 32 && c <= 126; }

// The text from byte `at` up to its NUL (or the end of the packet), when all
// of it is printable; `next` is where the byte after the NUL is.
std::optional<std::string> text_at(const uint8_t* p, std::size_t at, std::size_t& next) {
    std::string t;
    std::size_t i = at;
    for (; i < 64 && p[i] != 0; ++i) {
        if (!printable(p[i])) return std::nullopt;
        t += static_cast<char>(p[i]);
    }
    next = i + 1;
    return t;
}

// An identity answer's two texts (name, alias), or none when they are no texts.
std::optional<std::pair<std::string, std::string>> identity_texts(const uint8_t* p) {
    std::size_t next = 0;
    const auto name = text_at(p, 5, next);
    if (!name) return std::nullopt;
    std::string alias;
    if (next < 64) {
        std::size_t after = 0;
        const auto a = text_at(p, next, after);
        if (!a) return std::nullopt;
        alias = *a;
    }
    return std::make_pair(*name, alias);
}

}  // namespace

void USBX::record_note(uint8_t endpoint, bool in, const std::string& note) {
    if (!failures) return;
    Transfer_Failure f;
    f.endpoint = endpoint;
    f.in = in;
    f.status = Transfer_Status::io;
    f.note = note;
    f.transfer = false;
    if (!failures->first) failures->first = f;
    if (failures->kept.size() < Failure_Record::KEPT) failures->kept.push_back(f);
    ++failures->failed;
}

void USBX::note_failure(uint32_t index, const std::string& note) {
    if (!failures) return;
    auto add = [&note](Transfer_Failure& f) { f.note = f.note.empty() ? note : f.note + "; " + note; };
    if (index < failures->kept.size()) add(failures->kept[index]);
    if (index == 0 && failures->first) add(*failures->first);
}

bool USBX::ready_for_request() {
    if (!failures || !handle) return true;
    Channel_Step& s = failures->step;
    // Inside a record, in a resync, and while the module leaves on purpose
    // nothing is sent in between; behind a closed gate nothing is sent at all.
    if (s.in_record || s.resyncing || failures->departing || failures->gate_closed()) return true;
    if (!s.out_of_step()) return true;
    if (s.lost) {
        // A resync of this operation failed already: trying again at every
        // request would cost a timeout each.
        record_note(0x01, false, "not sent: the module's answers are out of step");
        return false;
    }
    return resync();
}

bool USBX::identity_answer(const uint8_t* p) const {
    const auto texts = identity_texts(p);
    if (!texts) return false;
    if (identity_trusted)
        return p[1] == di.cat && p[2] == di.subcat && p[3] == di.aux && p[4] == di.sn &&
               texts->first == di.name.value_or(std::string()) && texts->second == di.alias.value_or(std::string());
    if (identity_read) return p[1] == di.cat && p[2] == di.subcat && p[4] == di.sn;
    return !expected_sn || p[4] == *expected_sn;
}

bool USBX::second_answer(const uint8_t* p, const uint8_t* identity) const {
    if (std::memcmp(p, identity, 64) == 0) return false;
    if (!identity_trusted) return identity_texts(p).has_value();  // a firmware identity
    // The manufacture record: date bytes, then the company's text.
    std::size_t next = 0;
    const auto company = text_at(p, 6, next);
    if (!company || identity_answer(p)) return false;
    return !di1.company || *company == *di1.company;
}

bool USBX::resync_failed(uint32_t failed_before, const char* why) {
    Channel_Step& s = failures->step;
    s.lost = true;
    // The pair may come yet: its answers are owed to the next try.
    s.owed = 2;
    s.request = Channel_Step::Request::undelivered;
    if (failures->failed == failed_before) record_note(0x81, true, why);
    phy_print(sformat("Answers out of step: %s\n", why));
    return false;
}

bool USBX::resync(Resync_Answers* answers) {
    if (!failures) return true;
    Channel_Step& s = failures->step;
    if (!handle || s.in_record) return !s.out_of_step();
    struct Flag {
        bool& on;
        ~Flag() { on = false; }
    } flag{s.resyncing};
    s.resyncing = true;
    ++s.resyncs;
    const uint32_t failed_before = failures->failed;
    phy_print(sformat("Answers out of step (%u owed, %u unsure): resynchronising\n", s.owed, s.unsure));

    // What is owed: a read that brings nothing means the rest did not come.
    const uint32_t drain = std::min(s.owed, MAX_OWED_READS);
    uint32_t drained = 0;
    for (; drained < drain; ++drained) {
        uint8_t p[64];
        owed_read_ = true;
        const Transfer_Result r = take_packet(p, std::min(timeouts.owed_ms, timeouts.ep1_ms));
        owed_read_ = false;
        if (r.status == Transfer_Status::no_device) return resync_failed(failed_before, "the module is gone");
        if (!r.ok() && r.count == 0) break;
    }
    const uint32_t left = s.owed > drained ? s.owed - drained : 0;
    s.owed = 0;

    // The pair.
    uint8_t request[64] = {DEVICE_INFO};
    if (!send_packet(request, 64, true).ok()) return resync_failed(failed_before, "the identity request failed");
    request[0] = identity_trusted ? DEVICE_INFO1 : FIRMWARE_INFO;
    if (!send_packet(request, 64, true).ok()) return resync_failed(failed_before, "the identity request failed");
    const uint32_t reads = 2 + s.unsure + left + PAIR_SLACK;
    std::optional<std::array<uint8_t, 64>> identity;
    for (uint32_t i = 0; i < reads; ++i) {
        uint8_t p[64];
        if (!take_packet(p, timeouts.ep1_ms).ok()) break;
        if (identity && second_answer(p, identity->data())) {
            if (answers) {
                std::memcpy(answers->identity, identity->data(), 64);
                std::memcpy(answers->second, p, 64);
            }
            const uint32_t resyncs = s.resyncs;
            s = Channel_Step{};
            s.resyncs = resyncs;
            phy_print("Answers in step again\n");
            return true;
        }
        if (identity_answer(p)) {
            identity.emplace();
            std::memcpy(identity->data(), p, 64);
        } else {
            identity.reset();
        }
    }
    return resync_failed(failed_before, "its identity answers did not come back in step");
}

USBX::Record_Write USBX::write_record(const uint8_t* request, uint32_t request_n, const uint8_t* const* packets,
                                      uint32_t count, uint32_t record_id) {
    const uint32_t failed_before = failures ? failures->failed : 0;
    // The request first, in step like any other.
    write_EP1(request, request_n);
    if (!failures) {
        for (uint32_t k = 0; k < count; ++k) write_EP1(packets[k], 64);
        return Record_Write::written;
    }
    Channel_Step& s = failures->step;
    // Not sent at all (no module, a closed gate, the channel out of step):
    // the module has nothing of it.
    if (!attempted_) return Record_Write::unknown;
    const bool request_failed = failures->failed != failed_before;
    s.in_record = true;
    uint32_t sent = 0;  // data packets that went through
    bool failed = request_failed;
    for (; sent < count && !failed; ++sent) {
        uint8_t p[64];
        std::memcpy(p, packets[sent], 64);
        if (!send_packet(p, 64, true).ok()) failed = true;
        if (failed) break;
    }
    Record_Write result = Record_Write::written;
    if (failed && !failures->gone) {
        // From the failed packet on, every slot is a pad; one that fails is
        // sent again, at most `count` times more.
        uint32_t pads = count - sent;
        uint32_t spare = count;
        while (pads > 0) {
            uint8_t pad[64];
            std::memset(pad, 0xFF, sizeof pad);
            if (send_packet(pad, 64, true).ok()) {
                --pads;
            } else if (failures->gone || spare-- == 0) {
                break;
            }
        }
        result = pads == 0 ? Record_Write::padded : Record_Write::unknown;
        // A pad the module took as a request (it had not taken the failed
        // packet) was answered.
        s.unsure += count;
    } else if (failed) {
        result = Record_Write::unknown;
    }
    s.in_record = false;
    s.request = Channel_Step::Request::undelivered;
    if (result == Record_Write::padded && request_failed)
        note_failure(failed_before,
                     sformat("EEPROM record %u was padded: it holds what it held, or reads as erased", record_id));
    else if (result == Record_Write::padded)
        note_failure(failed_before, sformat("EEPROM record %u was padded: it reads as erased from the failed "
                                            "packet on",
                                            record_id));
    else if (result == Record_Write::unknown)
        note_failure(failed_before, sformat("EEPROM record %u is unknown", record_id));
    return result;
}

}  // namespace USB
