/*
 * Carries one waveform into its run of uPages as a pass of words. Allocation through ini() fixes
 * the length of each uPage and zeroes the counters; the first write() then opens the stream and
 * loads the first uPage, later ones step to the next uPage when index reaches the current length,
 * and the last word closes the stream. Both write() forms work on the same state, word_count,
 * index and filling_page, so they can be mixed within a pass. rewind() keeps the allocation for
 * another pass, while purge() and discard() empty the page.
 */
#include "memory/user_page.h"

#include <algorithm>
#include <iterator>

#include "support/common.h"
#include "support/format.h"

namespace DOZ {

std::vector<uint32_t> distribute_upage_words(uint32_t data_length, int page_count, uint32_t upage_size) {
    if (page_count <= 0) return {};
    const auto pages = static_cast<std::size_t>(page_count);
    // uPages the words need; a run of 0-word uPages can hold nothing.
    const uint64_t needed = upage_size == 0 ? UINT64_MAX
                                            : (static_cast<uint64_t>(data_length) + upage_size - 1) / upage_size;
    // Too short a run: 250 words in 2 uPages of 100 give 100 and 100, and write() then fails on
    // word 201. A size of 0 also lands here and gives all zeros.
    if (needed > pages) return std::vector<uint32_t>(pages, upage_size);

    std::vector<uint32_t> lengths(pages, 0);
    const auto n = static_cast<std::size_t>(needed);
    if (n == 1) {
        lengths[0] = data_length;
    } else if (n >= 2) {
        for (std::size_t i = 0; i + 2 < n; ++i) lengths[i] = upage_size;
        // With uPages of 100 words, 230 words leave r = 130, split 80 and 50; 280 leave r = 180,
        // split 100 and 80. (n - 2) * upage_size stays below data_length, so it fits 32 bits.
        const uint32_t half = upage_size / 2;
        const uint32_t r = data_length - static_cast<uint32_t>(n - 2) * upage_size;  // in (size, 2 size]
        if (static_cast<uint64_t>(r) <= static_cast<uint64_t>(upage_size) + half) {
            lengths[n - 2] = r - half;
            lengths[n - 1] = half;
        } else {
            lengths[n - 2] = upage_size;
            lengths[n - 1] = r - upage_size;
        }
    }
    return lengths;
}

User_Page::User_Page(const USB::UIDC2& module_channel) : usb(module_channel) {}

void User_Page::ini() {
    state = EMPTY;
    error_code = 0;
    page_flags = 0;
    page_count = 0;
    start_page = 0;
    filling_page = 0;
    word_count = 0;
    index = 0;
    data_length = 0;
    page_lengths.clear();
    upage_size = 0xFFF0;
    ram_id = 0;
    np_bit = 0;
    np_delay = 10;
    np_width = 1;
    mux_factor = 1;
}

void User_Page::ini(const std::string& /*name*/, uint32_t length, int16_t count) {
    // On a page that is not empty, only upage_size survives of the settings made earlier;
    // start_page, ram_id and the control flag return to their defaults, so they must be set after
    // this call.
    if (exist()) {
        // The caller sets the uPage size before allocating; purging must not lose it.
        const uint32_t size = upage_size;
        purge();
        upage_size = size;
    }
    trace_log.log_on();
    trace_log.log_off();
    data_length = length;
    page_count = count;
    page_lengths = distribute_upage_words(length, count, upage_size);
    filling_page = 0;
    word_count = 0;
    index = 0;
    state = READY;
}

void User_Page::is_control(bool on) { page_flags = set_bit(page_flags, 0, on ? 1 : 0); }

bool User_Page::exist(std::FILE* f) const {
    if (f) {
        std::fputs(sformat("User_Page::exist() State=%d\n", state).c_str(), f);
        std::fputs(sformat("User_Page::exist() error_code=%d\n", error_code).c_str(), f);
        std::fflush(f);
    }
    return exist();
}

void User_Page::assign_ram(int16_t r) {
    ram_id = r;
    port.assign_ram(static_cast<uint32_t>(r));
}

uint32_t User_Page::current_length() const {
    const auto i = static_cast<std::size_t>(filling_page);
    return filling_page >= 0 && i < page_lengths.size() ? page_lengths[i] : 0;
}

// The ASIC gets the absolute number: filling_page 2 of a run starting at uPage 5 loads 7.
void User_Page::load_upage() { asic.ip(static_cast<uint32_t>(start_page + filling_page)); }

void User_Page::write(uint32_t word, uint32_t& page_length) {
    if (word_count >= data_length) return fail(ERR_PAST_LENGTH);
    if (word_count == 0) {
        state = WRITING;
        assign_ram(ram_id);
        filling_page = 0;
        load_upage();
        page_length = current_length();
    }
    if (state != WRITING) return fail(ERR_NOT_WRITING);
    if (index >= current_length()) {
        // The old uPage's stream is closed before the ASIC moves on, and a new one is opened only
        // after the next uPage is loaded. index restarts at 0 because it counts within one uPage.
        port.flush_ram_port();
        // A run shorter than its words (allocated with too few uPages): the
        // words past its last uPage have nowhere to go.
        if (filling_page + 1 >= page_count) {
            fail(ERR_PAST_LENGTH);
            return;
        }
        my_delay(UPAGE_WAIT_MS);
        ++filling_page;
        load_upage();
        page_length = current_length();
        assign_ram(ram_id);
        index = 0;
    }
    const uint32_t len = current_length();
    uint32_t mark = 0;
    // The marked window is counted back from the uPage's end: len 100, np_delay 10 and np_width 1
    // mark index 90 alone. When len is below np_delay the subtraction wraps to a huge value, so no
    // word is marked.
    if ((page_flags & CONTROL) && np_bit < 32 && len - np_delay <= index && index < len + np_width - np_delay)
        mark = 1u << np_bit;
    port.write_ram_port(word | mark);
    ++word_count;
    ++index;
    if (word_count == data_length) conclude();
}

void User_Page::write(const uint32_t* words, uint32_t n, uint32_t& page_length) {
    uint32_t marked[512];
    while (n > 0) {
        const uint32_t len = current_length();
        // The plain case: a page being written, inside its uPage and its length.
        if (state != WRITING || word_count == 0 || index >= len || word_count >= data_length) {
            write(*words++, page_length);
            --n;
            continue;
        }
        // Each term is at least 1 here, so the loop moves on. With index 60 of 100, n = 70 and 200
        // words still to come, 40 go as a block, one goes through the single-word write() to cross
        // the boundary, and the last 29 follow as a block.
        uint32_t run = std::min({n, len - index, data_length - word_count, static_cast<uint32_t>(std::size(marked))});
        const uint32_t* out = words;
        if ((page_flags & CONTROL) && np_bit < 32) {
            // The INTNP window, in the same unsigned arithmetic as write().
            const uint32_t lo = len - np_delay, hi = len + np_width - np_delay;
            const uint32_t mark = 1u << np_bit;
            for (uint32_t k = 0; k < run; ++k) {
                const uint32_t i = index + k;
                marked[k] = words[k] | ((lo <= i && i < hi) ? mark : 0u);
            }
            out = marked;
        }
        port.write_ram_port(out, run);
        word_count += run;
        index += run;
        words += run;
        n -= run;
        if (word_count == data_length) conclude();
    }
}

void User_Page::conclude() {
    if (state == WRITING) {
        port.flush_ram_port();
        state = COMPLETE;
    } else {
        fail(ERR_CONCLUDE);
    }
}

void User_Page::rewind() {
    if (state == EMPTY) return;
    conclude();
    filling_page = 0;
    word_count = 0;
    index = 0;
    state = READY;
}

void User_Page::purge() {
    if (state == WRITING) conclude();
    page_lengths.clear();
    ini();
}

void User_Page::discard() {
    // ram_id is read before ini() zeroes it; starting a new stream without a flush is what drops
    // the buffered words.
    port.assign_ram(static_cast<uint32_t>(ram_id));
    const uint32_t size = upage_size;
    ini();
    upage_size = size;
}

void User_Page::report(std::FILE* f) const {
    if (!f) return;
    auto line = [f](const std::string& s) { std::fputs(s.c_str(), f); };
    line(sformat("\tTotal uPages:   %d\n", page_count));
    line(sformat("\tStrating uPage: %d\n", start_page));
    line(sformat("\tFilling uPage:  %d\n", filling_page));
    line(sformat("\tWord Coount:    %d\n", static_cast<int>(word_count)));
    line(sformat("\tIndex:          %d\n", static_cast<int>(index)));
    line(sformat("\tData Length :   %d\n", static_cast<int>(data_length)));
    line(sformat("\tuPage Size:     %d\n", static_cast<int>(upage_size)));
    line(sformat("\tRAM ID:         %d\n", ram_id));
    line(sformat("\tState:          %d\n", state));
    line(sformat("\tUSB exist:      %s\n", usb.device_exist() ? "true" : "false"));
    line(sformat("\tNP Delay:       %d\n", np_delay));
    line(sformat("\tNP width:       %d\n", np_width));
    line(sformat("\tNP bit:         %d\n", np_bit));
    for (std::size_t i = 0; i < page_lengths.size(); ++i)
        line(sformat("\t\tuPage[%2d] Length: %d\n", static_cast<int>(i), static_cast<int>(page_lengths[i])));
}

}  // namespace DOZ
