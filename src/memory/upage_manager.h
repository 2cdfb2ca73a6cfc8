// uPage_Manager: the module's table of user pages (runs of uPages holding one
// waveform each), the allocation of free uPages for a download, the choice of
// the user page the module plays, the auxiliary-page command, and a direct word
// stream into module memory for families that manage their pages themselves.
// Page bookkeeping is logged to its own text file, "uPage_Manager.log" (below
// the output directory) until redirect_filename() moves it.
//
// Allocation places user pages in ascending uPage order as they are allocated
// and gives back only the uPages of the user page being replaced. A run never
// overlaps the uPages of another user page that holds data: when the next run
// in that order would, the lowest free run long enough is taken instead.
//
// uPage numbers run from UPAGE_NUMBER - total_pn up to UPAGE_NUMBER - 1. The
// table has max(16, UPAGE_NUMBER) entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hardware/fw_asic.h"
#include "hardware/module.h"
#include "memory/sram_port.h"
#include "memory/user_page.h"
#include "support/my_log.h"
#include "usb/uidc2.h"
#include "wavefiles/wf.h"

namespace DOZ {

class uPage_Manager {
public:
    static constexpr uint32_t TABLE_MIN = 16;

    // Built from the module's parts (none owned; all must outlive it). Opens
    // the page log, purges the whole table; sends nothing.
    uPage_Manager(USB::UIDC2& usb, SRAM_PORT& port, FW_ASIC& asic, Module& module, MY_LOG& log);
    uPage_Manager(const uPage_Manager&) = delete;
    uPage_Manager& operator=(const uPage_Manager&) = delete;

    // available = total_pn, used = 0, current = 0.
    void ini();
    // Purges user pages 0 .. UPAGE_NUMBER - 1, then ini().
    void purge();
    // total_pn and available = n; the table is not touched.
    void total_pn_set(uint32_t n);
    uint32_t total_pn_get() const { return total_pn; }
    // The selectable count; the table grows to hold it.
    void UPAGE_NUMBER_set(uint32_t n);
    uint32_t UPAGE_NUMBER_get() const { return UPAGE_NUMBER; }
    void upage_size_set(uint32_t n) { upage_size = n; }
    uint32_t upage_size_get() const { return upage_size; }

    // Makes user page n current and tells the module its page count (26) and
    // start (72). False, with nothing changed or sent, for n outside
    // 0 .. UPAGE_NUMBER - 1; otherwise whether user page n holds data.
    bool select_user_page(int16_t n);
    // Start uPage of the current user page = s, or 0 when s is outside
    // 0 .. UPAGE_NUMBER - 1.
    void set_user_page_start(int16_t s);
    int16_t get_user_page_start() const { return page().start_page; }
    int16_t get_user_page_used_count() const { return page().page_count; }
    int16_t get_upage_available() const { return available; }
    // The uPage the current user page is filling (its start plus the uPages
    // already filled).
    int16_t filling_upage() const { return static_cast<int16_t>(page().start_page + page().filling_page); }

    // Copy of the waveform description into / out of the current user page's.
    void user_page_set_wf(const WF& wf);
    void user_page_get_wf(WF& wf) const;

    // Allocates the current user page for `words` words (recycling its old
    // uPages first). True means failure: too few free uPages, or no free run
    // long enough; the replaced page then stays purged. 0 words, or a uPage
    // size of 0, fail before anything changes.
    bool ini_user_page(uint32_t words);

    // Operations on the current user page.
    void rewind_user_page();
    void assign_ram(int16_t r);
    void is_control(bool on);
    void write_word_stream(uint32_t word);
    // n words in order, as n calls of write_word_stream.
    void write_word_stream(const uint32_t* words, uint32_t n);
    void flush();
    // Frees the current user page without closing its stream (a download that
    // stopped part way): its uPages are available again and the page holds no
    // waveform, so it is never played as if it did. Sends nothing.
    void discard_user_page();

    // Writes the page report to the page log.
    void report();

    // The auxiliary-page command: 73, a, b (low 8 bits each).
    void ini_aux_upage(uint32_t a, uint32_t b);
    void aux_upage_write() { ini_aux_upage(aux_delay, guard_length); }

    // A direct stream of `count` words into the module's own SRAM port (the
    // caller chose the RAM and the uPage). Words beyond `count` are refused
    // with a log line; the INTNP bit marks intnp_width words starting
    // intnp_delay words before the end when `control` is set.
    void write_word_stream_to_upage_ini();
    void write_word_stream_to_upage(uint32_t word, uint32_t count, bool control);
    // n words in order, as n calls of the one above (word by word while the page
    // log is on, so that it reads the same).
    void write_word_stream_to_upage(const uint32_t* words, uint32_t n, uint32_t count, bool control);

    // Moves the page log to "<base>_uPage_Manager.log".
    void redirect_filename(const std::string& base);

    // The user page at table index i (i below table_size()).
    User_Page& user_page(std::size_t i) { return *user_pages.at(i); }
    const User_Page& user_page(std::size_t i) const { return *user_pages.at(i); }
    std::size_t table_size() const { return user_pages.size(); }
    // Path of the open page log (empty when none is open).
    const std::string& page_log_path() const { return page_log_name; }

    int16_t available = 8;
    int16_t used = 0;
    uint32_t upage_size = 0xFFF0;
    int16_t ram = 0;
    uint32_t stream_count = 0;
    uint32_t stream_index = 0;
    uint32_t total_pn = 8;
    uint32_t UPAGE_NUMBER = 16;
    int16_t current = 0;
    uint32_t page_length = 0;
    uint32_t aux_delay = 13;
    uint32_t guard_length = 64;
    bool aux_pending = true;

private:
    User_Page& page() { return *user_pages[static_cast<std::size_t>(current)]; }
    const User_Page& page() const { return *user_pages[static_cast<std::size_t>(current)]; }
    void grow_table(std::size_t n);
    void plog(const std::string& text);
    void open_page_log(const std::string& name);
    // Start uPage for a run of `pages` uPages for the current user page, or
    // -1 when no free run is long enough.
    int32_t place_run(uint32_t pages) const;

    USB::UIDC2& usb;
    SRAM_PORT& port;
    FW_ASIC& asic;
    Module& module;
    MY_LOG& log;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> page_log{nullptr, &std::fclose};
    std::string page_log_name;
    std::vector<std::unique_ptr<User_Page>> user_pages;
    std::vector<WF> user_page_wf;
};

}  // namespace DOZ
