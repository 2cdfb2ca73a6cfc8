// USBX: the endpoint link of one module connection. Holds the open device,
// performs the transfers on the four module endpoints, counts them, writes the
// physical-layer log and reads the two identity records of the firmware.
//
// All transfers are synchronous: each blocks until done or until its timeout
// (`timeouts`) runs out; the one exception is queue_EP2, the EP2 data of one
// stream kept in flight on the device's queue (usb_backend.h), which every
// other transfer completes first. None reports failure through its return: a transfer
// to a closed or vanished module is attempted and ignored, and a response that
// does not come leaves zeros. A failed transfer is written to the
// physical-layer log (when open) with the backend's error name and to the
// connection's failure record, which callers read afterwards. The command
// channel keeps in step with the module's answers (Channel_Step): after a
// read that failed, the next EP1 request first resynchronises.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kavex/outcome.h>
#include <kavex/usb_backend.h>

namespace USB {

// The device identity record (answer to 0xFD).
struct USB_DEVICE_INFO {
    std::optional<std::string> name;   // at most 59 characters
    std::optional<std::string> alias;  // at most 58 characters
    uint32_t cat = 0;
    uint32_t subcat = 0;
    uint32_t aux = 0;
    uint32_t sn = 0;  // one byte on the wire, 0..255
    void kill() {
        name.reset();
        alias.reset();
    }
};

// The device manufacture record (answer to 0xFC).
struct USB_DEVICE_INFO1 {
    std::optional<std::string> company;  // at most 58 characters
    uint32_t year = 0;                   // years after 2000
    uint32_t month = 1;
    uint32_t day = 1;
    uint32_t extra1 = 0;  // stored, not interpreted
    uint32_t extra2 = 0;
    void kill() { company.reset(); }
};

// Transfer timeouts in milliseconds. The control values are the ones each
// request carries; EP1 and bulk are ours.
struct Usb_Timeouts {
    unsigned ep1_ms = 1000;
    unsigned bulk_ms = 5000;
    unsigned write_ram_ms = 100;  // 0xA0 / 0xA3
    unsigned rom_ms = 1000;       // 0xA9 write and read
    unsigned setup_ms = 1;        // bare setup packet
    // A resync's reads of the answers owed: an answer on its way comes well
    // within this; one that comes later still is passed over by the pair.
    unsigned owed_ms = 100;
};

// A failed transfer as the failure record keeps it.
struct Transfer_Failure {
    uint8_t endpoint = 0;      // 0 for control transfers
    bool in = false;           // device to host
    uint8_t request = 0;       // control transfers: bRequest
    Transfer_Status status = Transfer_Status::ok;
    std::size_t asked = 0;     // bytes asked to move
    std::size_t done = 0;      // bytes moved
    // What came of it beyond the transfer ("" for nothing); a failure that is
    // no transfer's (the module's answers out of step) has only this.
    std::string note;
    bool transfer = true;
};

// "EP2 OUT: LIBUSB_ERROR_IO after 0 of 1023 bytes" (for messages), then
// "; <note>" when there is one; "EP1 IN: <note>" for a failure that is no
// transfer's.
std::string describe(const Transfer_Failure& f);

// Where the command channel stands with the module's answers. A request that
// has answers makes the module queue them (one 64-byte packet for most, two
// for a record read), and each EP1 IN read takes the oldest. A read that
// failed or timed out leaves its packet owed (the module may still hold it,
// or send it late), and so does every later read of the same request, which
// is not attempted: the reads would take earlier answers. While anything is
// owed, or a failed request may have reached the module, the channel is out
// of step; the next request first resynchronises (USBX::resync).
//
// A read that failed after moving part of a packet took that packet off the
// module: it is not owed, and the bytes it moved are dropped (the read counts
// as failed, its caller sees zeros).
struct Channel_Step {
    enum class Request : uint8_t {
        none,         // no request since the channel was last in step
        delivered,    // the last request went out: its answers are read
        broken,       // it went out, but one of its reads failed: its later answers are owed, not read
        undelivered,  // it failed or was not sent: there is nothing of it to read
    };
    uint32_t owed = 0;    // answer packets no read has taken
    uint32_t unsure = 0;  // packets the module may have queued besides (failed requests, record pads)
    bool lost = false;    // a resync failed: no request goes out until the next operation tries again
    Request request = Request::none;
    bool in_record = false;  // inside a record transaction: nothing goes between its packets
    bool resyncing = false;
    uint32_t resyncs = 0;  // resyncs begun on this device
    bool out_of_step() const { return owed > 0 || unsure > 0 || lost; }
};

// What went wrong on one open device, shared by a connection and its copies
// (like the handle). Every search starts a fresh record for the device it
// opens, so a search on a copy never touches the owner's.
struct Failure_Record {
    std::optional<Transfer_Failure> first;  // the first failed transfer
    uint32_t failed = 0;     // failed transfers
    // The failed transfers in order, the first KEPT of them (for naming the
    // first failure of a later operation).
    static constexpr std::size_t KEPT = 64;
    std::vector<Transfer_Failure> kept;
    bool gone = false;       // a transfer found the device off the bus
    uint32_t not_open = 0;   // transfers asked while no device was open (not failures)
    uint32_t skipped = 0;    // transfers not attempted behind a closed gate
    uint32_t bulk_sent = 0;  // EP2 OUT transfers that went through (in order)
    // A queued EP2 transfer failed while later ones were in flight: their data
    // may have reached the module although they are not counted as sent.
    bool later_may_have_arrived = false;
    // A planned departure (the CPU release that restarts the controller)
    // began: the module leaves on purpose, later failures are not counted.
    bool departing = false;
    // Gate: while open_gates > 0, a failure after gate_from failures stops
    // every later transfer (see Failure_Gate).
    int open_gates = 0;
    uint32_t gate_from = 0;
    bool gate_closed() const { return open_gates > 0 && failed > gate_from; }
    // While restoring > 0 (Restore_Scope), an EP1 write that failed while the
    // module still answers goes once more, in step, before the gate stops.
    int restoring = 0;
    // The command channel's step with the module's answers.
    Channel_Step step;
};

// While alive, failed EP1 writes on the record are tried once more (a
// download's finale puts back what it can while the module answers). The
// writes so retried must be ones that may arrive twice.
class Restore_Scope {
public:
    explicit Restore_Scope(std::shared_ptr<Failure_Record> record) : record_(std::move(record)) {
        if (record_) ++record_->restoring;
    }
    ~Restore_Scope() {
        if (record_) --record_->restoring;
    }
    Restore_Scope(const Restore_Scope&) = delete;
    Restore_Scope& operator=(const Restore_Scope&) = delete;

private:
    std::shared_ptr<Failure_Record> record_;
};

// The outcome a failure record gives, counting from `failed_from` failed
// transfers and `not_open_from` transfers asked while not open (0 and 0 for
// a record that started during the operation): module_gone, transfer_failed,
// not_open or ok. `sn` names the module in the message.
DOZ::Outcome failure_outcome(const Failure_Record& record, uint32_t sn, uint32_t failed_from,
                             uint32_t not_open_from);

// While a gate lives, the first failed transfer on the record stops the
// transfers that follow it (a bulk data phase, a restore sequence): they are
// not attempted and are counted as skipped. Nested gates count from their own
// start and restore the outer one's start when they end.
class Failure_Gate {
public:
    explicit Failure_Gate(std::shared_ptr<Failure_Record> record);
    ~Failure_Gate();
    Failure_Gate(const Failure_Gate&) = delete;
    Failure_Gate& operator=(const Failure_Gate&) = delete;
    // A failure happened since this gate opened.
    bool tripped() const { return record_->failed > from_; }

private:
    std::shared_ptr<Failure_Record> record_;
    uint32_t from_;
    uint32_t outer_from_;
};

// The physical-layer log, shared by a connection and its copies (and, as
// every log file, by every writer of the same file in the process).
using Log_File = std::shared_ptr<std::FILE>;
Log_File open_log_file(const std::string& name);  // mode "w+", below the output directory

// Text of the transfer dump of n bytes (header line, rows of 16 bytes).
std::string hex_dump(const uint8_t* bytes, std::size_t n);

class USBX {
public:
    // status_flags bits.
    static constexpr uint32_t DEVICE_OPEN = 0x1;
    static constexpr uint32_t BY_SN = 0x2;
    static constexpr uint32_t PHY_LOG = 0x4;
    static constexpr uint32_t LOG_EP1 = 0x8;
    static constexpr uint32_t LOG_EP2 = 0x10;
    static constexpr uint32_t REJECTED = 0x10000000;
    static constexpr uint32_t SEARCHED = 0x20000000;

    USBX() = default;
    USBX(const USBX&) = default;
    USBX& operator=(const USBX&) = default;
    virtual ~USBX() = default;

    // Where identity and search reports go (the connection's message, the
    // group's report).
    virtual void report(const char* text) = 0;

    // EP1 OUT. Each sends one packet of at most 64 bytes; a longer packet is sent
    // as its first 64 bytes. Word forms send the low 8 bits of each word.
    void write_EP1(const uint8_t* bytes, uint32_t n);
    void write_EP1(const uint32_t* words, uint32_t n);
    void write_EP1(uint8_t opcode, const uint8_t* bytes, uint32_t n);
    void write_EP1(uint32_t opcode, const uint32_t* words, uint32_t n);

    // EP1 IN: one packet (64 bytes requested) into a 64-entry buffer; bytes the
    // module did not deliver read as 0.
    void read_EP1(uint8_t* bytes64);
    void read_EP1(uint32_t* words64);
    // status = byte 0; words[i] = byte i + 1 for i = 0..62 (63 entries written).
    void read(uint32_t& status, uint32_t* words63);
    void read(uint32_t* words63);

    // Bulk: sends n bytes on 0x02 / reads n bytes from 0x86 (n at most 1024 by
    // the firmware's rules). Bytes not delivered by a read are left as they were.
    void write_EP2(const uint8_t* bytes, uint32_t n);
    // The same bytes on the device's queue of transfers in flight: returns
    // before they are sent (unless the queue is full). A failure shows in the
    // failure record when the queue reports it (at a later queue_EP2 or when the
    // queue is completed). Only the packets of one SRAM_PORT stream go this way.
    void queue_EP2(const uint8_t* bytes, uint32_t n);
    // Waits until every queued EP2 transfer has finished and records them.
    // Every other transfer does this first.
    void complete_EP2_queue();
    void read_EP6(uint8_t* bytes, uint32_t n);
    void read_EP6(uint8_t* bytes1023);  // 1023 bytes, not 1024

    bool device_exist() const { return handle != nullptr; }
    uint32_t status();    // sends 0xDC, returns response byte 0
    void device_info();   // fills di from 0xFD
    void device_info1();  // fills di1 from 0xFC
    void print_hex_format(const uint8_t* bytes, std::size_t n);

    // Resynchronisation of an out-of-step channel (Channel_Step): reads the
    // packets owed (up to MAX_OWED_READS, each waiting timeouts.owed_ms,
    // stopping at the first that does not come), then sends 0xFD and a second identity request and reads (at most
    // a few packets more than the module may hold) until the identity answer
    // and the second answer come back one after the other. The second request
    // is 0xFC (the manufacture record: date and company) once the identity is
    // trusted, and 0xFF (the firmware identity) during a search, where the
    // module may run the buffer downloader, which answers nothing else. The
    // identity answer must be the module's: during a search its serial
    // number (and category and subcategory, once a read of this device gave
    // them) and the shape of its texts; once trusted, the whole identity in
    // di. True when the channel is in step again; false (the failure
    // recorded) when the pair did not come back: requests are then not sent
    // until the next operation (Module_Operation) or search tries again.
    // Never runs inside a record transaction or behind a closed gate. A read
    // of the pair waits at most timeouts.ep1_ms.
    static constexpr uint32_t MAX_OWED_READS = 8;
    struct Resync_Answers {
        uint8_t identity[64] = {};  // the 0xFD answer
        uint8_t second[64] = {};    // the 0xFC or 0xFF answer
    };
    bool resync(Resync_Answers* answers = nullptr);
    // True when the channel owes the module a resync.
    bool out_of_step() const { return failures && failures->step.out_of_step(); }

    // A record write: the request packet and then its data packets (64 bytes
    // each), with nothing between: no resync and no other request. A failed
    // OUT ends the write by padding: every packet slot from the failed one on
    // is sent as 64 bytes of 0xFF, so the module's count is made up and the
    // record reads as erased (a pad the module takes as a request is a
    // firmware-identity request, whose answer the next resync reads). A pad
    // that fails is sent again, up to the packet count more. The failure
    // record then says the record was padded (it reads as erased from the
    // failed packet on; after a failed request, as it was or erased), or
    // that it is unknown when the padding could not be finished.
    enum class Record_Write { written, padded, unknown };
    Record_Write write_record(const uint8_t* request, uint32_t request_n, const uint8_t* const* packets,
                              uint32_t count, uint32_t record_id);

    // What a resync expects of the module's identity answer. The search that
    // opens a device sets these; a copy keeps them.
    bool identity_trusted = false;         // di is the module's, as its search accepted it
    bool identity_read = false;            // a read of this device filled di (the search stage)
    std::optional<uint32_t> expected_sn;   // the serial number a search looks for

    std::shared_ptr<Usb_Device> handle;  // shared with copies; null = no device
    std::shared_ptr<Failure_Record> failures = std::make_shared<Failure_Record>();  // shared with copies
    uint32_t idc[64] = {};
    Log_File phy_log;
    uint32_t status_flags = 0;
    uint32_t ep1_out_count = 0;
    uint32_t ep1_in_count = 0;
    uint32_t ep2_count = 0;
    uint32_t ep6_count = 0;
    USB_DEVICE_INFO di;
    USB_DEVICE_INFO1 di1;
    Usb_Timeouts timeouts;

protected:
    // Writes text to phy_log and flushes, when the log is open.
    void phy_print(const std::string& text);
    // Logs a failed transfer ("<what> transfer failed: <error name>").
    void log_failure(const char* what, const Transfer_Result& r);
    // One endpoint transfer through the handle, kept in the failure record:
    // no handle counts as not open, a closed gate skips it, a failure is
    // logged and recorded.
    Transfer_Result transfer(const char* what, uint8_t endpoint, std::span<uint8_t> data, unsigned timeout_ms);
    // Records what the queue reported.
    void record_queue(const Queue_Result& q);
    // Completes the queue when transfers are in flight (the barrier in front
    // of every other transfer).
    void barrier() {
        if (handle && handle->queued() > 0) complete_EP2_queue();
    }
    // Records the outcome of a transfer that was attempted.
    void record(const Transfer_Result& r, uint8_t endpoint, bool in, uint8_t request, std::size_t asked);
    // True (and counted) when the gate stops the next transfer.
    bool gate_stops();
    // Texts of an identity answer: from response byte `from` up to the first NUL,
    // then up to the next NUL; neither runs past byte 63.
    static void split_texts(const uint8_t* resp64, std::size_t from, std::string& first, std::string* second);
    // Sends an identity request (0xFD, 0xFC) and gives its reply with the
    // status byte first; the reply words stay in idc. True when its read
    // went through.
    bool identity_request(uint8_t opcode, uint8_t resp[64]);
    // Fills di from a 0xFD answer and writes its report lines.
    void take_device_info(const uint8_t* resp64);
    // A failure that is no transfer's (see Transfer_Failure), recorded.
    void record_note(uint8_t endpoint, bool in, const std::string& note);
    // Adds `note` to the record's failure number `index` (0 = the first).
    void note_failure(uint32_t index, const std::string& note);

private:
    // One EP1 OUT packet / IN packet as the Parts log and count them; sent
    // only when `send` (a packet not sent is counted as skipped).
    Transfer_Result send_packet(uint8_t* packet, uint32_t len, bool send);
    Transfer_Result take_packet(uint8_t* packet64, unsigned timeout_ms);
    // Before a request: resynchronises when the channel is out of step.
    // False when the request must not go out.
    bool ready_for_request();
    bool identity_answer(const uint8_t* p) const;
    bool second_answer(const uint8_t* p, const uint8_t* identity) const;
    bool resync_failed(uint32_t failed_before, const char* why);
    bool attempted_ = false;  // the last transfer() went to the device
    bool owed_read_ = false;  // a resync reads an answer owed
    bool retrying_ = false;   // a restore's second try of a write is under way
};

}  // namespace USB
