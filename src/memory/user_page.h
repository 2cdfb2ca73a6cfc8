// User_Page: one waveform's run of consecutive uPages in module memory.
//
// Spreads the waveform's words over the uPages of its run, writes them uPage by
// uPage (each uPage as its own EP2 stream) through its own SRAM port, loads the
// next uPage into the ASIC at each boundary (with a 100 ms wait on the time
// source), and marks the end of each uPage with the INTNP control bit when the
// page carries the control bits. A small state machine records misuse; the
// offending word is dropped and nothing is reported elsewhere.
//
// The page has its own connection (a copy of the module's, sharing its open
// device), its own SRAM port and its own ASIC-control shadow, whose PE state is
// off, so its page loads leave the PE line off.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hardware/fw_asic.h"
#include "memory/sram_port.h"
#include "support/my_log.h"
#include "usb/uidc2.h"

namespace DOZ {

// Words to be written into each uPage of a run of `page_count` uPages of
// `upage_size` words for a waveform of `data_length` words. With page_count =
// ceil(data_length / upage_size): one uPage holds everything; otherwise all
// but the last two are full and the remaining r words are split so that the
// last uPage holds at least half a uPage (r <= size + size/2: size/2 goes
// last, else the second-to-last is full). A longer run gets that split over
// the uPages needed and 0 for the rest; a shorter run gets only full uPages
// (the words past its end cannot be written). page_count <= 0 gives none.
std::vector<uint32_t> distribute_upage_words(uint32_t data_length, int page_count, uint32_t upage_size);

class User_Page {
public:
    // States.
    static constexpr int16_t EMPTY = 0;
    static constexpr int16_t READY = 1;
    static constexpr int16_t WRITING = 2;
    static constexpr int16_t COMPLETE = 3;
    static constexpr int16_t ERROR = 4;
    // Error codes.
    static constexpr int16_t ERR_PAST_LENGTH = 1;   // word after data_length words (or past the run)
    static constexpr int16_t ERR_NOT_WRITING = 2;   // word in mid-pass while not being written
    static constexpr int16_t ERR_CONCLUDE = 3;      // conclude while not being written
    // page_flags bit 0: the page carries the INTNP marks.
    static constexpr uint32_t CONTROL = 0x1;
    static constexpr uint32_t UPAGE_WAIT_MS = 100;

    // The page's connection starts as a copy of `module_channel` (sharing its
    // device and log; nothing is opened).
    explicit User_Page(const USB::UIDC2& module_channel);
    User_Page(const User_Page&) = delete;
    User_Page& operator=(const User_Page&) = delete;

    // Makes the page's connection a copy of the module's again.
    void connect(const USB::UIDC2& module_channel) { usb = module_channel; }

    // Every field back to its initial value; the length array is dropped.
    void ini();
    // Allocation: purges a page that is not empty (keeping upage_size),
    // spreads data_length words over page_count uPages, state ready. The name
    // is not kept.
    void ini(const std::string& name, uint32_t data_length, int16_t page_count);
    void ini(uint32_t data_length, int16_t page_count) { ini("User_Page", data_length, page_count); }

    void is_control(bool on);
    bool exist() const { return state != EMPTY; }
    // Also writes "User_Page::exist() State=%d\n" and "...error_code=%d\n" to
    // f (when not null) and flushes it.
    bool exist(std::FILE* f) const;

    // ram_id = r and a new stream to RAM r on the page's port.
    void assign_ram(int16_t r);
    // Writes one word; `page_length` is set to the length of the uPage being
    // filled whenever a uPage is begun. Blocks 100 ms (time source) at each
    // uPage boundary.
    void write(uint32_t word, uint32_t& page_length);
    // The same for n words in order (the same packets, waits and page loads
    // as n single-word calls); runs inside one uPage go to the port as blocks.
    void write(const uint32_t* words, uint32_t n, uint32_t& page_length);
    // Closes the stream when being written (state complete), else error 3.
    void conclude();
    // Back to the start of the run for another pass (nothing on an empty page).
    void rewind();
    // Concludes a page being written, then empties it.
    void purge();
    // Empties the page without sending anything: the words not yet sent are
    // dropped and no closing packet goes out (a download that failed).
    void discard();
    // The page report (nothing for a null f).
    void report(std::FILE* f) const;

    // Length of the uPage now being filled (0 when there is none).
    uint32_t current_length() const;

    USB::UIDC2 usb;
    SRAM_PORT port{usb};
    FW_ASIC asic{usb};
    MY_LOG trace_log;

    int16_t state = EMPTY;
    int16_t error_code = 0;
    uint32_t page_flags = 0;
    int16_t page_count = 0;
    int16_t start_page = 0;
    int16_t filling_page = 0;
    uint32_t word_count = 0;
    uint32_t index = 0;
    uint32_t data_length = 0;
    std::vector<uint32_t> page_lengths;
    uint32_t upage_size = 0xFFF0;
    int16_t ram_id = 0;
    uint8_t np_bit = 0;
    uint8_t np_delay = 10;
    uint8_t np_width = 1;
    uint8_t mux_factor = 1;

private:
    void fail(int16_t code) {
        state = ERROR;
        error_code = code;
    }
    // ip() of the uPage filling_page of the run.
    void load_upage();
};

}  // namespace DOZ
