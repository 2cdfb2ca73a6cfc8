/*
 * Shares a limited range of uPages among numbered user pages and streams waveform words into them.
 * The current slot, chosen by select_user_page, is what the other calls act on: ini_user_page
 * gives it a run of uPages, assign_ram and write_word_stream fill it, and flush concludes it. The
 * counters available and used must follow every allocation, recycle and discard, since
 * ini_user_page relies on them. A second path, write_word_stream_to_upage, bypasses the user pages
 * and sends words straight to the shared port, counting them itself. Progress goes to a page log
 * of its own.
 */
#include "memory/upage_manager.h"

#include <algorithm>

#include "support/format.h"
#include "support/paths.h"

namespace DOZ {

uPage_Manager::uPage_Manager(USB::UIDC2& usb_, SRAM_PORT& port_, FW_ASIC& asic_, Module& module_, MY_LOG& log_)
    : usb(usb_), port(port_), asic(asic_), module(module_), log(log_) {
    grow_table(TABLE_MIN);
    available = static_cast<int16_t>(total_pn);
    for (auto& p : user_pages) p->purge();
    ini();
    open_page_log("uPage_Manager.log");
}

// Only grows, and keeps the waveform table at least as long as the page table, so that one slot
// number indexes both.
void uPage_Manager::grow_table(std::size_t n) {
    while (user_pages.size() < n) user_pages.push_back(std::make_unique<User_Page>(usb));
    if (user_page_wf.size() < n) user_page_wf.resize(n);
}

void uPage_Manager::open_page_log(const std::string& name) {
    const std::string path = output_path(name).string();
    // "w+" empties an existing file of that name. If the file cannot be opened the name is left
    // empty and plog drops its text.
    page_log.reset(std::fopen(path.c_str(), "w+"));
    page_log_name = page_log ? path : std::string();
}

void uPage_Manager::plog(const std::string& text) {
    if (!page_log) return;
    std::fputs(text.c_str(), page_log.get());
    // Flushed after each text so that the log is current even if the program stops abruptly.
    std::fflush(page_log.get());
}

void uPage_Manager::ini() {
    available = static_cast<int16_t>(total_pn);
    used = 0;
    current = 0;
}

void uPage_Manager::purge() {
    for (uint32_t i = 0; i < UPAGE_NUMBER && i < user_pages.size(); ++i) user_pages[i]->purge();
    ini();
}

// Declares the whole new total free; pages already placed are not subtracted.
void uPage_Manager::total_pn_set(uint32_t n) {
    total_pn = n;
    available = static_cast<int16_t>(n);
}

// This number is both the limit for slot numbers and the upper end of the uPage range in
// place_run, so the table must hold at least that many slots.
void uPage_Manager::UPAGE_NUMBER_set(uint32_t n) {
    UPAGE_NUMBER = n;
    grow_table(std::max<std::size_t>(TABLE_MIN, n));
}

// False means either a number out of range, which leaves the selection as it was, or a valid slot
// without a page, which is selected all the same and has its count and start passed to the module.
bool uPage_Manager::select_user_page(int16_t n) {
    if (n < 0 || static_cast<uint32_t>(n) >= UPAGE_NUMBER) return false;
    current = n;
    User_Page& p = page();
    module.set_upage_count(static_cast<uint32_t>(p.page_count));
    module.set_upage_start(static_cast<uint32_t>(p.start_page));
    plog(sformat("Select uPage %d\n", current));
    plog(sformat("Start uPage: %d\n", p.start_page));
    plog(sformat("Total used uPage: %d\n", p.page_count));
    return p.exist();
}

void uPage_Manager::set_user_page_start(int16_t s) {
    page().start_page = (s < 0 || static_cast<uint32_t>(s) >= UPAGE_NUMBER) ? int16_t{0} : s;
    plog(sformat("User_Page[%2d]: uPage Start= %d\n", current, page().start_page));
}

void uPage_Manager::user_page_set_wf(const WF& wf) { user_page_wf[static_cast<std::size_t>(current)].copy(wf); }

void uPage_Manager::user_page_get_wf(WF& wf) const { wf.copy(user_page_wf[static_cast<std::size_t>(current)]); }

// Finds the first uPage of a free run within the top total_pn uPages, or returns -1. The current
// slot is left out of the overlap test because its run is the one being replaced.
int32_t uPage_Manager::place_run(uint32_t pages) const {
    const int64_t top = UPAGE_NUMBER;
    const int64_t bottom = top - static_cast<int64_t>(total_pn);
    auto is_free = [&](int64_t start) {
        if (start < bottom || start + pages > top) return false;
        for (std::size_t i = 0; i < user_pages.size(); ++i) {
            const User_Page& other = *user_pages[i];
            if (static_cast<int16_t>(i) == current || !other.exist() || other.page_count <= 0) continue;
            const int64_t a = other.start_page;
            const int64_t b = a + other.page_count;
            if (start < b && a < start + static_cast<int64_t>(pages)) return false;
        }
        return true;
    };
    // Ascending order of allocation, where it overlaps nothing.
    const int64_t next = top - available;
    if (is_free(next)) return static_cast<int32_t>(next);
    for (int64_t s = bottom; s + pages <= top; ++s)
        if (is_free(s)) return static_cast<int32_t>(s);
    return -1;
}

// Returns true on failure and false on success, the reverse of select_user_page. For 0 words or a
// zero uPage size it returns before touching the slot's existing page.
bool uPage_Manager::ini_user_page(uint32_t words) {
    plog(sformat("uPage_Manager::ini_user_page for %d (%X) words\n", static_cast<int>(words), words));
    if (words == 0 || upage_size == 0) {
        plog(words == 0 ? "No user page for 0 words\n" : "No user page with a uPage size of 0\n");
        return true;
    }
    User_Page& p = page();
    // The old run is given back before the new one is sought, so a page can be rebuilt in its own
    // space. If the new request then fails, the slot stays without a page.
    if (p.exist(page_log.get())) {
        available = static_cast<int16_t>(available + p.page_count);
        plog(sformat("Recycle user page %d\n", current));
        plog(sformat("Recycle upage (%d)\n", p.page_count));
        p.purge();
        --used;
    } else {
        plog(sformat("Can Not Recycle %d user page\n", current));
    }

    // Rounds up: 1000 words at 384 per uPage give 1383 / 384 = 3. The 64-bit sum cannot wrap for
    // word counts near 2^32.
    const uint64_t pages = (static_cast<uint64_t>(words) + upage_size - 1) / upage_size;
    // Passing this test also bounds pages by 32767, which makes the int16_t casts below exact.
    // Enough free uPages need not be adjacent, hence the separate failure of place_run.
    if (available < 0 || pages > static_cast<uint64_t>(available)) return true;
    const int32_t start = place_run(static_cast<uint32_t>(pages));
    if (start < 0) {
        plog(sformat("No free run of %d uPages\n", static_cast<int>(pages)));
        return true;
    }
    available = static_cast<int16_t>(available - static_cast<int16_t>(pages));
    ++used;

    p.upage_size = upage_size;
    p.ini(sformat("User_Page_%02d", current), words, static_cast<int16_t>(pages));
    p.start_page = static_cast<int16_t>(start);
    page_length = p.page_lengths.empty() ? 0 : p.page_lengths[0];

    // Copies the marker settings as they are at allocation, whereas write_word_stream_to_upage
    // reads the module and ASIC values on each call.
    p.mux_factor = module.mux_factor;
    p.np_bit = module.intnp_bit;
    p.np_width = static_cast<uint8_t>(asic.intnp_width);
    p.np_delay = static_cast<uint8_t>(asic.intnp_delay);
    p.connect(usb);

    plog("End of uPage_Manager::ini_user_page( )\n");
    plog("\n");
    return false;
}

void uPage_Manager::rewind_user_page() { page().rewind(); }

void uPage_Manager::assign_ram(int16_t r) {
    // Kept here as well, because the direct path to the port takes its RAM number from this field.
    ram = r;
    page().assign_ram(r);
}

void uPage_Manager::is_control(bool on) { page().is_control(on); }

void uPage_Manager::write_word_stream(uint32_t word) { page().write(word, page_length); }

void uPage_Manager::write_word_stream(const uint32_t* words, uint32_t n) { page().write(words, n, page_length); }

void uPage_Manager::flush() { page().conclude(); }

void uPage_Manager::discard_user_page() {
    User_Page& p = page();
    if (!p.exist()) return;
    // The count is taken from the page before it is discarded, mirroring the recycling in
    // ini_user_page.
    available = static_cast<int16_t>(available + p.page_count);
    --used;
    plog(sformat("Discard user page %d: its download did not finish\n", current));
    p.discard();
}

void uPage_Manager::report() {
    plog(sformat("Total uPgaes: %d\n", static_cast<int>(total_pn)));
    plog(sformat("Available uPgaes: %d\n", available));
    plog(sformat("uPage Size: %X\n", upage_size));
    plog(sformat("Ram ID: %d\n", ram));
    for (int i = 0; i < used && static_cast<std::size_t>(i) < user_pages.size(); ++i) {
        plog(sformat("User Page[%2d]:\n", i));
        if (page_log) user_pages[static_cast<std::size_t>(i)]->report(page_log.get());
        plog("\n");
    }
}

void uPage_Manager::ini_aux_upage(uint32_t a, uint32_t b) { usb.cpu_command2(73, a, b); }

// Needed before each direct stream: after a completed one stream_count equals the count, and
// further words would be refused.
void uPage_Manager::write_word_stream_to_upage_ini() {
    stream_count = 0;
    stream_index = 0;
}

void uPage_Manager::write_word_stream_to_upage(uint32_t word, uint32_t count, bool control) {
    if (stream_count >= count) {
        log.report("in write_word_stream_to_upage, Word Count larger than DL\n");
        return;
    }
    // The first word opens the stream; assign_ram drops whatever the port still held unsent.
    if (stream_count == 0) {
        port.assign_ram(static_cast<uint32_t>(ram));
        if (log.is_on()) {
            log.report(sformat("\twrite word_stream_to_uPage assign RAM %d\n", ram));
            log.report(sformat("INTNP Bit: %d\n", module.intnp_bit));
            log.report(sformat("INTNP Delay: %d\n", asic.intnp_delay));
            log.report(sformat("INTNP Width: %d\n", asic.intnp_width));
        }
    }
    // Unsigned as the page writes compute it: a delay past the stream's start
    // wraps and marks nothing early.
    const uint32_t from = count - static_cast<uint32_t>(asic.intnp_delay);
    // The marked window is half open: count 1000, delay 10 and width 4 mark words 990 to 993.
    const uint32_t to = count + static_cast<uint32_t>(asic.intnp_width) - static_cast<uint32_t>(asic.intnp_delay);
    uint32_t qnp = 0;
    if (control && module.intnp_bit < 32 && from <= stream_index && stream_index < to) qnp = 1u << module.intnp_bit;
    const uint32_t out = word | qnp;
    if (log.is_on()) {
        log.report(sformat("%06X ", stream_index));
        log.report(qnp ? sformat("X:%06X\t QNP=1\n", out) : sformat("X:%06X\n", out));
    }
    port.write_ram_port(out);
    ++stream_count;
    ++stream_index;
    // The word that reaches the count closes the stream. When it also fills a packet, as word 680
    // does, the flush still sends an empty closing packet.
    if (stream_count == count) port.flush_ram_port();
}

void uPage_Manager::write_word_stream_to_upage(const uint32_t* words, uint32_t n, uint32_t count, bool control) {
    uint32_t k = 0;
    // The block path is taken only with the log off, since logging wants a line per word. Marker
    // bits are merged into a local buffer because the caller's words are const.
    if (!log.is_on()) {
        uint32_t out[1024];
        while (k < n && stream_count < count) {
            if (stream_count == 0) port.assign_ram(static_cast<uint32_t>(ram));
            // Blocks stop at the count: 3000 words for a count of 2500 go out as 1024, 1024 and
            // 452, and the remaining 500 reach the loop at the end.
            const uint32_t m = std::min({n - k, count - stream_count, 1024u});
            const uint32_t from = count - static_cast<uint32_t>(asic.intnp_delay);
            const uint32_t to =
                count + static_cast<uint32_t>(asic.intnp_width) - static_cast<uint32_t>(asic.intnp_delay);
            const bool marks = control && module.intnp_bit < 32;
            for (uint32_t j = 0; j < m; ++j) {
                const uint32_t index = stream_index + j;
                const uint32_t qnp = (marks && from <= index && index < to) ? 1u << module.intnp_bit : 0u;
                out[j] = words[k + j] | qnp;
            }
            port.write_ram_port(out, m);
            k += m;
            stream_count += m;
            stream_index += m;
            if (stream_count == count) port.flush_ram_port();
        }
    }
    // The page log word by word, and the refusal of words beyond the count.
    for (; k < n; ++k) write_word_stream_to_upage(words[k], count, control);
}

void uPage_Manager::redirect_filename(const std::string& base) {
    const std::string name = sformat("%s_uPage_Manager.log", base.c_str());
    if (page_log) {
        plog(sformat("Log file has been redirected to %s\n", name.c_str()));
        // Closed before reopening, because open_page_log calls fopen before it releases the old
        // handle, and the new name may be the same file.
        page_log.reset();
    }
    open_page_log(name);
}

}  // namespace DOZ
