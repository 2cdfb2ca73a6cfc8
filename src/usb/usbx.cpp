#include "usb/usbx.h"

#include <algorithm>
#include <cstring>

#include "support/format.h"
#include "support/log_stream.h"
#include "support/paths.h"

namespace USB {

using DOZ::sformat;

Log_File open_log_file(const std::string& name) { return DOZ::open_log_stream(DOZ::output_path(name)); }

std::string hex_dump(const uint8_t* bytes, std::size_t n) {
    std::string out(8, ' ');
    for (int i = 0; i < 16; ++i) out += sformat("  %1x", i);
    out += "\n";
    for (std::size_t row = 0; row * 16 < n; ++row) {
        // The label is the row number, not the byte offset: byte 0x20 is first in the row labelled
        // 2. It takes 8 columns, matching the blanks in front of the heading.
        out += sformat("%7X ", static_cast<unsigned>(row));
        const std::size_t end = std::min(n, row * 16 + 16);
        for (std::size_t i = row * 16; i < end; ++i) out += sformat(" %02X", bytes[i]);
        out += "\n";
    }
    return out;
}

std::string describe(const Transfer_Failure& f) {
    std::string where = f.endpoint == 0 ? sformat("control request %02X", f.request)
                                        : sformat("EP%d %s", f.endpoint & 0x0F, f.in ? "IN" : "OUT");
    if (!f.transfer) return where + ": " + f.note;
    std::string text = sformat("%s: %s after %zu of %zu bytes", where.c_str(), status_name(f.status), f.done, f.asked);
    if (!f.note.empty()) text += "; " + f.note;
    return text;
}

// The two "from" values are earlier readings of the counters, so older trouble is left out. With
// failed_from 2 and failed 5, kept[2] is described and 5 - 2 - 1 = 2 later failures are reported.
// A failed transfer takes precedence over one not sent for lack of a module.
DOZ::Outcome failure_outcome(const Failure_Record& r, uint32_t sn, uint32_t failed_from,
                             uint32_t not_open_from) {
    DOZ::Outcome o;
    if (r.failed > failed_from) {
        // The first failure since `failed_from`, when the record still holds it.
        const std::string what =
            failed_from < r.kept.size() ? describe(r.kept[failed_from]) : std::string("details not kept");
        o.code = r.gone ? DOZ::Outcome_Code::module_gone : DOZ::Outcome_Code::transfer_failed;
        o.message = r.gone ? sformat("module %u left the bus (%s)", sn, what.c_str())
                           : sformat("transfer to module %u failed (%s)", sn, what.c_str());
        o.later_failures = r.failed - failed_from - 1;
    } else if (r.not_open > not_open_from) {
        o.code = DOZ::Outcome_Code::not_open;
        o.message = "no module is open: nothing was sent";
    }
    return o;
}

// Gates nest: each saves the outer starting point and sets its own at the current failure count.
// They must end in reverse order of creation for the destructor to restore the right one. The
// record must not be null.
Failure_Gate::Failure_Gate(std::shared_ptr<Failure_Record> record)
    : record_(std::move(record)), from_(record_->failed), outer_from_(record_->gate_from) {
    ++record_->open_gates;
    record_->gate_from = from_;
}

Failure_Gate::~Failure_Gate() {
    --record_->open_gates;
    record_->gate_from = outer_from_;
}

// A stopped transfer is counted as skipped, not failed. Without a record nothing is stopped.
bool USBX::gate_stops() {
    if (!failures || !failures->gate_closed()) return false;
    ++failures->skipped;
    return true;
}

void USBX::record(const Transfer_Result& r, uint8_t endpoint, bool in, uint8_t request, std::size_t asked) {
    if (r.ok() || !failures || failures->departing) return;
    // A resync's read of an answer that may have been lost: not coming is no failure.
    if (owed_read_ && r.status == Transfer_Status::timeout && r.count == 0) return;
    const Transfer_Failure f{endpoint, in, request, r.status, asked, r.count, std::string(), true};
    if (!failures->first) failures->first = f;
    if (failures->kept.size() < Failure_Record::KEPT) failures->kept.push_back(f);
    ++failures->failed;
    if (r.status == Transfer_Status::no_device) failures->gone = true;
}

Transfer_Result USBX::transfer(const char* what, uint8_t endpoint, std::span<uint8_t> data, unsigned timeout_ms) {
    attempted_ = false;
    if (!handle) {
        if (failures) ++failures->not_open;
        return {Transfer_Status::no_device, 0};
    }
    barrier();
    if (gate_stops()) return {Transfer_Status::no_device, 0};
    attempted_ = true;
    Transfer_Result r = data.empty() ? Transfer_Result{} : handle->endpoint_transfer(endpoint, data, timeout_ms);
    log_failure(what, r);
    record(r, endpoint, (endpoint & 0x80) != 0, 0, data.size());
    if (r.ok() && endpoint == 0x02 && !data.empty() && failures) ++failures->bulk_sent;
    return r;
}

void USBX::phy_print(const std::string& text) {
    if (!phy_log) return;
    std::fputs(text.c_str(), phy_log.get());
    std::fflush(phy_log.get());
}

void USBX::log_failure(const char* what, const Transfer_Result& r) {
    if (r.ok()) return;
    if (owed_read_ && r.status == Transfer_Status::timeout && r.count == 0) {
        phy_print("An answer owed did not come\n");
        return;
    }
    phy_print(sformat("%s transfer failed: %s\n", what, status_name(r.status)));
}

// Does not flush: the EP1 callers do so themselves, while EP2 dumps stay buffered until a later
// flush.
void USBX::print_hex_format(const uint8_t* bytes, std::size_t n) {
    if (!phy_log) return;
    std::fputs(hex_dump(bytes, n).c_str(), phy_log.get());
}

Transfer_Result USBX::send_packet(uint8_t* packet, uint32_t len, bool send) {
    if (phy_log && (status_flags & PHY_LOG) && (status_flags & LOG_EP1)) {
        std::fputs(sformat("\nEP1OUT[%6d]-->>\n", ep1_out_count).c_str(), phy_log.get());
        print_hex_format(packet, len);
        std::fflush(phy_log.get());
    }
    ++ep1_out_count;
    if (!send) {
        attempted_ = false;
        if (failures) ++failures->skipped;
        return {Transfer_Status::no_device, 0};
    }
    return transfer("EP1OUT", 0x01, std::span<uint8_t>(packet, len), timeouts.ep1_ms);
}

void USBX::write_EP1(const uint8_t* bytes, uint32_t n) {
    uint8_t packet[64] = {};
    const uint32_t len = std::min<uint32_t>(n, 64);
    if (len) std::memcpy(packet, bytes, len);
    Transfer_Result r = send_packet(packet, len, ready_for_request());
    if (!failures) return;
    Channel_Step& s = failures->step;
    if (s.in_record || s.resyncing) return;
    const bool failed_on_device = !r.ok() && attempted_ && r.status != Transfer_Status::no_device;
    if (failed_on_device && failures->restoring > 0 && !retrying_ && !failures->gone) {
        // A restore puts back what it can while the module answers: the
        // write goes once more, after the channel is back in step.
        retrying_ = true;
        const uint32_t gate_from = failures->gate_from;
        failures->gate_from = failures->failed;
        s.request = Channel_Step::Request::undelivered;
        ++s.unsure;
        r = send_packet(packet, len, ready_for_request());
        if (!r.ok()) failures->gate_from = gate_from;
        retrying_ = false;
        if (r.ok()) {
            s.request = Channel_Step::Request::delivered;
            return;
        }
    }
    if (r.ok()) {
        s.request = Channel_Step::Request::delivered;
        return;
    }
    s.request = Channel_Step::Request::undelivered;
    // The module may have taken it all the same, and queued its answers.
    if (attempted_ && r.status != Transfer_Status::no_device) ++s.unsure;
}

void USBX::write_EP1(const uint32_t* words, uint32_t n) {
    uint8_t packet[64] = {};
    const uint32_t len = std::min<uint32_t>(n, 64);
    for (uint32_t i = 0; i < len; ++i) packet[i] = static_cast<uint8_t>(words[i]);
    write_EP1(packet, len);
}

void USBX::write_EP1(uint8_t opcode, const uint8_t* bytes, uint32_t n) {
    uint8_t packet[64] = {};
    packet[0] = opcode;
    // The opcode takes one of the 64 bytes, so n of 63 and 64 both give a full packet and the 64th
    // parameter is not read.
    const uint32_t params = std::min<uint32_t>(n, 63);
    if (params) std::memcpy(packet + 1, bytes, params);
    write_EP1(packet, params + 1);
}

void USBX::write_EP1(uint32_t opcode, const uint32_t* words, uint32_t n) {
    uint8_t packet[64] = {};
    packet[0] = static_cast<uint8_t>(opcode);
    const uint32_t params = std::min<uint32_t>(n, 63);
    for (uint32_t i = 0; i < params; ++i) packet[i + 1] = static_cast<uint8_t>(words[i]);
    write_EP1(packet, params + 1);
}

Transfer_Result USBX::take_packet(uint8_t* packet64, unsigned timeout_ms) {
    uint8_t packet[64] = {};
    const Transfer_Result r = transfer("EP1IN", 0x81, std::span<uint8_t>(packet, 64), timeout_ms);
    // A short or failed read leaves zeros where the module sent nothing; a
    // partial packet from a failing transfer is dropped as a whole.
    if (!r.ok()) std::memset(packet, 0, sizeof packet);
    if (phy_log && (status_flags & PHY_LOG) && (status_flags & LOG_EP1)) {
        std::fputs(sformat("\nEP1IN[%6d]-->>\n", ep1_in_count).c_str(), phy_log.get());
        print_hex_format(packet, 64);
        std::fflush(phy_log.get());
    }
    ++ep1_in_count;
    std::memcpy(packet64, packet, 64);
    return r;
}

void USBX::read_EP1(uint8_t* bytes64) {
    Channel_Step* s = failures && !failures->step.resyncing ? &failures->step : nullptr;
    using Request = Channel_Step::Request;
    if (s && handle && (s->request == Request::undelivered || s->request == Request::broken)) {
        // Nothing of this request to read (it did not go out), or an earlier
        // read of it failed and this answer would come out of order: it is
        // owed instead.
        if (s->request == Request::broken) ++s->owed;
        ++failures->skipped;
        uint8_t zeros[64] = {};
        if (phy_log && (status_flags & PHY_LOG) && (status_flags & LOG_EP1)) {
            std::fputs(sformat("\nEP1IN[%6d]-->>\n", ep1_in_count).c_str(), phy_log.get());
            print_hex_format(zeros, 64);
            std::fflush(phy_log.get());
        }
        ++ep1_in_count;
        std::memcpy(bytes64, zeros, 64);
        return;
    }
    const Transfer_Result r = take_packet(bytes64, timeouts.ep1_ms);
    if (!s || r.ok() || !attempted_) return;
    s->request = Request::broken;
    // A read that moved part of a packet took it; one that moved nothing
    // leaves it with the module (or on its way).
    if (r.count == 0 && r.status != Transfer_Status::no_device) ++s->owed;
}

void USBX::read_EP1(uint32_t* words64) {
    uint8_t packet[64];
    read_EP1(packet);
    for (int i = 0; i < 64; ++i) words64[i] = packet[i];
}

// Byte 0 of the packet is the status; bytes 1 to 63 become words 0 to 62.
void USBX::read(uint32_t& status_byte, uint32_t* words63) {
    uint8_t packet[64];
    read_EP1(packet);
    status_byte = packet[0];
    for (int i = 0; i < 63; ++i) words63[i] = packet[i + 1];
}

void USBX::read(uint32_t* words63) {
    uint32_t status_byte = 0;
    read(status_byte, words63);
}

void USBX::write_EP2(const uint8_t* bytes, uint32_t n) {
    if (phy_log && (status_flags & PHY_LOG) && (status_flags & LOG_EP2)) {
        std::fputs(sformat("\nEP2[%6d]-->>\n", ep2_count).c_str(), phy_log.get());
        print_hex_format(bytes, n);
    }
    ++ep2_count;
    // The backend takes a mutable span for both directions; an OUT transfer
    // never writes into it.
    transfer("EP2", 0x02, std::span<uint8_t>(const_cast<uint8_t*>(bytes), n), timeouts.bulk_ms);
}

void USBX::queue_EP2(const uint8_t* bytes, uint32_t n) {
    // Without a module or a real queue the blocking path does the work, including the not_open
    // count and the log entry.
    if (!handle || handle->queue_depth() <= 1) return write_EP2(bytes, n);
    if (phy_log && (status_flags & PHY_LOG) && (status_flags & LOG_EP2)) {
        std::fputs(sformat("\nEP2[%6d]-->>\n", ep2_count).c_str(), phy_log.get());
        print_hex_format(bytes, n);
    }
    ++ep2_count;
    if (gate_stops()) return;
    if (n == 0) return;
    // The result concerns transfers queued earlier as well, so bulk_sent rises as they finish, not
    // when they are submitted.
    record_queue(handle->submit_out(0x02, std::span<const uint8_t>(bytes, n), timeouts.bulk_ms));
}

void USBX::complete_EP2_queue() {
    if (!handle || handle->queued() == 0) return;
    record_queue(handle->complete_queue(timeouts.bulk_ms));
}

void USBX::record_queue(const Queue_Result& q) {
    // Counted before the failure check, because transfers ahead of a failed one did complete.
    if (failures) failures->bulk_sent += static_cast<uint32_t>(q.completed);
    if (q.ok()) return;
    log_failure("EP2", Transfer_Result{q.status, q.failed_done});
    record(Transfer_Result{q.status, q.failed_done}, 0x02, false, 0, q.failed_asked);
    // Transfers behind the failed one were already under way and may have reached the module, so
    // the data it holds may not end at the failure.
    if (failures && q.later_in_flight) failures->later_may_have_arrived = true;
}

// Reads straight into the caller's buffer. The result is not returned, and unlike read_EP1 a
// failed read does not zero the bytes.
void USBX::read_EP6(uint8_t* bytes, uint32_t n) {
    ++ep6_count;
    transfer("EP6", 0x86, std::span<uint8_t>(bytes, n), timeouts.bulk_ms);
}

void USBX::read_EP6(uint8_t* bytes1023) {
    read_EP6(bytes1023, 1023);
}

// Sends a one-byte command and takes the first byte of the reply. A failed read gives 0.
uint32_t USBX::status() {
    const uint8_t cmd = 0xDC;
    write_EP1(&cmd, 1);
    uint8_t resp[64];
    read_EP1(resp);
    return resp[0];
}

// Takes two NUL-ended texts that lie back to back. With from 5 and "AB", NUL, "CD", the first ends
// at byte 7 and the second starts at 8. If the first runs to the end of the packet, the second
// stays empty.
void USBX::split_texts(const uint8_t* resp64, std::size_t from, std::string& first, std::string* second) {
    std::size_t i = from;
    first.clear();
    while (i < 64 && resp64[i] != 0) first += static_cast<char>(resp64[i++]);
    if (!second) return;
    second->clear();
    ++i;  // past the NUL (or past the end when there was none)
    while (i < 64 && resp64[i] != 0) *second += static_cast<char>(resp64[i++]);
}

bool USBX::identity_request(uint8_t opcode, uint8_t resp[64]) {
    const uint32_t failed_before = failures ? failures->failed : 0;
    const uint32_t skipped_before = failures ? failures->skipped : 0;
    write_EP1(opcode, idc, 64);
    uint32_t st = 0;
    read(st, idc);
    resp[0] = 0;
    for (int k = 0; k < 63; ++k) resp[k + 1] = static_cast<uint8_t>(idc[k]);
    return handle && (!failures || (failures->failed == failed_before && failures->skipped == skipped_before));
}

void USBX::device_info() {
    uint8_t resp[64];
    identity_read = identity_request(0xFDu, resp);
    take_device_info(resp);
}

void USBX::take_device_info(const uint8_t* resp) {
    di.cat = resp[1];
    di.subcat = resp[2];
    di.aux = resp[3];
    di.sn = resp[4];
    report("\n\n---- Device Info ----\n\n");
    std::string name, alias;
    split_texts(resp, 5, name, &alias);
    di.name = name;
    di.alias = alias;
    report(sformat("Device Name : %s\n", name.c_str()).c_str());
    report(sformat("Device Alias: %s\n", alias.c_str()).c_str());
    report(sformat("Cat         : %d.%d\n", di.cat, di.subcat).c_str());
    report(sformat("AUX code    : %d\n", di.aux).c_str());
    report(sformat("SN          : %d\n", di.sn).c_str());
}

void USBX::device_info1() {
    uint8_t resp[64];
    identity_request(0xFCu, resp);
    di1.year = idc[0];
    di1.month = idc[1];
    di1.day = idc[2];
    di1.extra1 = idc[3];
    di1.extra2 = idc[4];
    report("\n\n---- Device Info 1 ----\n\n");
    std::string company;
    // Five numbers come first here, in packet bytes 1 to 5, so the text begins at byte 6.
    split_texts(resp, 6, company, nullptr);
    di1.company = company;
    report(sformat("Company Name : %s\n", company.c_str()).c_str());
    // di1.year keeps the raw value and the century is added for the report alone: 24 prints as
    // 2024.
    report(sformat("Date         : %04d-%02d-%02d\n", di1.year + 2000, di1.month, di1.day).c_str());
}

}  // namespace USB
