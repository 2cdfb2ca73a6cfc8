// The API properties that call one hardware part: the bytes they put on the
// wire, what the simulated module holds afterwards, and the values read back.
#include <functional>

#include "api/api_fixture.h"
#include "common/temp_dir.h"
#include "memory/upage_manager.h"

using namespace kavex_test;

namespace {

// One row of a hardware table. before brings the module into a known state and may be null, wire
// lists every packet act must cause, in order, and check, if given, reads the result back through
// the API.
struct Hw_Case {
    const char* name;
    std::function<void(Api_Test&, Test_AWG_API&)> before;  // its traffic is not checked
    std::function<void(Test_AWG_API&)> act;
    Packets wire;
    std::function<void(Test_AWG_API&)> check;
};

}  // namespace

// Runs table rows against the simulated module. The API object and the module last for a whole
// test, so rows of one table share their state.
class Api_Hardware_Test : public Api_Test {
protected:
    void run(const Hw_Case& c) {
        SCOPED_TRACE(c.name);
        if (c.before) c.before(*this, *api);
        // Has to come after before() and ahead of act(), or the preparing packets would count as
        // the result.
        clear();
        c.act(*api);
        const Packets got = sent();
        // An exact count also gives the empty wire lists their meaning: such a row passes only if
        // nothing at all was sent.
        ASSERT_EQ(got.size(), c.wire.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Short commands are compared on the bytes they carry.
            const Packet head(got[i].begin(), got[i].begin() + static_cast<long>(std::min(got[i].size(), c.wire[i].size())));
            // head is cut to the expected length, so bytes behind it are ignored, while a packet
            // shorter than expected still fails because the two hex texts differ.
            EXPECT_EQ(hex(head), hex(c.wire[i])) << "packet " << i;
        }
        if (c.check) c.check(*api);
    }
};

TEST_F(Api_Hardware_Test, AsicLinesAndModuleControls) {
    // A row's packets give both the opcode and the order. For asic_ip the page goes first (71),
    // then PE off (52), the reset pulse (40 with 1, then 0) and PE on again; its before step turns
    // PE on so that there is a state to restore. The sync setters keep the raised value as well as
    // sending it: 4 goes out as 5 and reads back as 5. Marker numbers start at 1 in the API and at
    // 0 on the wire, so marker3 is sent as index 2.
    const Hw_Case cases[] = {
        {"asic_ks", nullptr, [](auto& a) { a.set_asic_ks(true); }, {cmd(46, 1)}, nullptr},
        {"asic_wr", nullptr, [](auto& a) { a.set_asic_wr(true); }, {cmd(42, 1)}, nullptr},
        {"asic_ke", nullptr, [](auto& a) { a.set_asic_ke(true); }, {cmd(44, 1)}, nullptr},
        {"asic_ckie", nullptr, [](auto& a) { a.set_asic_ckie(true); }, {cmd(51, 1)}, nullptr},
        {"asic_stop", nullptr, [](auto& a) { a.set_asic_stop(true); }, {cmd(41, 1)}, nullptr},
        {"asic_hstc", nullptr, [](auto& a) { a.set_asic_hstc(true); }, {cmd(48, 1)}, nullptr},
        {"asic_hspc", nullptr, [](auto& a) { a.set_asic_hspc(true); }, {cmd(47, 1)}, nullptr},
        {"asic_rpss", nullptr, [](auto& a) { a.set_asic_rpss(true); }, {cmd(49, 1)}, nullptr},
        {"asic_ck2s off", nullptr, [](auto& a) { a.set_asic_ck2s(false); }, {cmd(50, 0)}, nullptr},
        {"asic_pe", nullptr, [](auto& a) { a.set_asic_pe(true); }, {cmd(52, 1)}, nullptr},
        {"asic_ip pulses reset with PE off and restores PE", [](auto&, auto& a) { a.set_asic_pe(true); },
         [](auto& a) { a.set_asic_ip(5); }, {cmd(71, 5), cmd(52, 0), cmd(40, 1), cmd(40, 0), cmd(52, 1)}, nullptr},
        {"ate keeps its copy", nullptr, [](auto& a) { a.set_ate(true); }, {cmd(43, 1)},
         [](auto& a) { EXPECT_TRUE(a.get_ate()); }},
        {"memory_dll true gives doff 1", nullptr, [](auto& a) { a.set_memory_dll(true); }, {cmd(9, 1)},
         [](auto& a) { EXPECT_TRUE(a.get_memory_dll()); }},
        {"vref 1650 mV is code 128", nullptr, [](auto& a) { a.set_vref(1650); }, {cmd(60, 128)},
         [](auto& a) { EXPECT_EQ(a.get_vref(), 1650u); }},
        {"datan 1000 mV is code 77", nullptr, [](auto& a) { a.set_datan(1000); }, {cmd(61, 77)},
         [](auto& a) { EXPECT_EQ(a.get_datan(), 1000u); }},
        {"int5_oe", nullptr, [](auto& a) { a.set_int5_oe(true); }, {cmd(93, 1)}, nullptr},
        {"int5_sel", nullptr, [](auto& a) { a.set_int5_sel(false); }, {cmd(94, 0)}, nullptr},
        {"intnp_oe", nullptr, [](auto& a) { a.set_intnp_oe(true); }, {cmd(92, 1)}, nullptr},
        {"data_length_enable off still reads true", nullptr, [](auto& a) { a.set_data_length_enable(false); },
         {cmd(18, 0)}, [](auto& a) { EXPECT_TRUE(a.get_data_length_enable()); }},
        {"trigger", nullptr, [](auto& a) { a.set_trigger(true); }, {cmd(123)}, nullptr},
        {"trigger false sends nothing", nullptr, [](auto& a) { a.set_trigger(false); }, {}, nullptr},
        {"asic_reset_status false sends nothing", nullptr, [](auto& a) { a.set_asic_reset_status(false); }, {},
         nullptr},
        {"asic_reset_into false sends nothing", nullptr, [](auto& a) { a.set_asic_reset_into(false); }, {},
         nullptr},
        {"nee_to_restsrt false sends nothing", nullptr, [](auto& a) { a.set_nee_to_restsrt(false); }, {}, nullptr},
        {"asic_reset_status", nullptr, [](auto& a) { a.set_asic_reset_status(true); }, {cmd(200, 4)}, nullptr},
        {"asic_reset_into", nullptr, [](auto& a) { a.set_asic_reset_into(true); }, {cmd(200, 5)}, nullptr},
        {"nee_to_restsrt", nullptr, [](auto& a) { a.set_nee_to_restsrt(true); }, {cmd(200, 23)}, nullptr},
        {"loop_count", nullptr, [](auto& a) { a.set_loop_count(5); }, {cmd(24, 5)},
         [](auto& a) { EXPECT_EQ(a.get_loop_count(), 5u); }},
        {"upage_count", nullptr, [](auto& a) { a.set_upage_count(3); }, {cmd(26, 3)},
         [](auto& a) { EXPECT_EQ(a.get_upage_count(), 3u); }},
        // The API's sync properties do not cross over as the command rows do.
        {"sync_T1 is opcode 22 with n + 1", nullptr, [](auto& a) { a.set_sync_T1(4); }, {cmd(22, 5)},
         [](auto& a) { EXPECT_EQ(a.get_sync_T1(), 5u); }},
        {"sync_T2 is opcode 23 with n + 1", nullptr, [](auto& a) { a.set_sync_T2(9); }, {cmd(23, 10)},
         [](auto& a) { EXPECT_EQ(a.get_sync_T2(), 10u); }},
        {"asic_reg_status", nullptr, [](auto& a) { EXPECT_EQ(a.asic_reg_status(3), 0); }, {cmd(200, 6, 3)},
         nullptr},
        {"marker2 enabled is marker index 1", nullptr, [](auto& a) { a.set_marker2_enabled(false); },
         {cmd(200, 1, 1, 0)}, [](auto& a) { EXPECT_FALSE(a.get_marker2_enabled()); }},
        {"marker3 polarity is marker index 2", nullptr, [](auto& a) { a.set_marker3_polarity(true); },
         {cmd(200, 2, 2, 1)}, [](auto& a) { EXPECT_TRUE(a.get_marker3_polarity()); }},
        {"marker1 enabled is marker index 0", nullptr, [](auto& a) { a.set_marker1_enabled(true); },
         {cmd(200, 1, 0, 1)}, nullptr},
        {"sync_timing_reset without FPGA is the clock reset pulse", nullptr, [](auto& a) { a.sync_timing_reset(); },
         {cmd(91, 1), cmd(91, 0)}, nullptr},
        {"intnp_delay is sent nowhere", nullptr, [](auto& a) { a.set_intnp_delay(9); }, {},
         [](auto& a) {
             // Nothing goes out, but the value does reach the page manager, whose aux_delay must
             // follow the property.
             EXPECT_EQ(a.get_intnp_delay(), 9);
             EXPECT_EQ(a.family->pages.aux_delay, 9u);
         }},
        {"guard_length writes the guard page", nullptr, [](auto& a) { a.set_guard_length(40); }, {},
         [](auto& a) {
             // The setter calls the guard page hook once. Test_Family's hook only counts the call,
             // which is why this row expects no packets.
             EXPECT_EQ(a.get_guard_length(), 40);
             EXPECT_EQ(a.family->guard_pages, 1);
         }},
    };
    // A failed ASSERT in run() leaves only that row, and the loop goes on with the next.
    for (const auto& c : cases) run(c);
}

TEST_F(Api_Hardware_Test, ValuesTheModuleAnswers) {
    // The answers are planted directly in the simulated module's state, so what the getters return
    // must have been read from the module.
    sim_control().status_word = 0x40;  // INF_LOOP
    EXPECT_EQ(api->get_status(), 0x40u);
    // Only the planted bit is compared, which leaves the other bits of this value open.
    EXPECT_EQ(api->get_module_status() & 0x40u, 0x40u);
    sim_asic().status_byte = 0x5A;
    EXPECT_EQ(api->get_asic_status(), 0x5A);
    api->set_asic_reset_status(true);
    api->set_asic_reset_into(true);
    // The module counts each kind of request in a counter of its own, so a setter that sent its
    // neighbour's command would show up here.
    EXPECT_EQ(sim_asic().status_resets, 1u);
    EXPECT_EQ(sim_asic().into_resets, 1u);
    api->set_nee_to_restsrt(true);
    EXPECT_EQ(sim_control().restart_requests, 1u);
    api->set_trigger(true);
    EXPECT_EQ(sim_control().triggers, 1u);
}

TEST_F(Api_Hardware_Test, FpgaRegistersThroughTheApi) {
    // Set by hand to take the FPGA path. Without it sync_timing_reset() falls back to the plain
    // clock reset pulse, as the table above expects.
    fam().fpga.fpga_exist = true;
    api->set_burst_mode(true);
    api->set_auto_trig_enable(true);
    api->set_with_guard_page(true);
    // Registers are compared under a mask, so only the bits these three setters own are checked
    // and not the rest of the byte.
    EXPECT_EQ(sim_fpga().sfr[10] & 0x04, 0x04);
    EXPECT_EQ(sim_fpga().sfr[17] & 0x06, 0x06);
    EXPECT_TRUE(api->get_burst_mode());
    EXPECT_TRUE(api->get_auto_trig_enable());
    EXPECT_TRUE(api->get_with_guard_page());
    api->set_with_guard_page(false);
    // The guard page bit (0x04) goes and its neighbour in the same register (0x02) stays, so 0x06
    // becomes 0x02: a setter must change its own bit and keep the others.
    EXPECT_EQ(sim_fpga().sfr[17] & 0x06, 0x02);

    api->set_sync_timing_phase(2);
    // The phase sits in bits 4 and 5, so 2 becomes 2 << 4 = 0x20. The delay below fills the low
    // three bits of its register unshifted.
    EXPECT_EQ(sim_fpga().sfr[1] & 0x30, 0x20);
    api->set_sync_timing_delay(5);
    EXPECT_EQ(sim_fpga().sfr[2] & 0x07, 0x05);
    // Each timing change ends in a clock reset pulse.
    const Packets p = sent();
    // Guards the two accesses from the end of the list, which need at least two packets.
    ASSERT_GE(p.size(), 2u);
    // The first three bytes are enough: opcode, value and the closing zero.
    EXPECT_EQ(hex({p[p.size() - 2].begin(), p[p.size() - 2].begin() + 3}), hex(cmd(91, 1)));
    EXPECT_EQ(hex({p.back().begin(), p.back().begin() + 3}), hex(cmd(91, 0)));

    // 1.5 period units of 48 counts: 72 counts, low byte first in SFR 39..42.
    api->set_auto_trig_period(1.5);
    EXPECT_EQ(sim_fpga().sfr[39], 72);
    // 72 fits into the lowest byte, so the next one must be 0. As 1.5 * 48 is a whole number, the
    // period reads back without rounding.
    EXPECT_EQ(sim_fpga().sfr[40], 0);
    EXPECT_DOUBLE_EQ(api->get_auto_trig_period(), 1.5);

    sim_fpga().sfr[1] = 0;
    api->sync_timing_reset();
    EXPECT_EQ(sim_fpga().sfr[1] & 0x04, 0x00);  // a pulse leaves the bit clear
}

TEST_F(Api_Hardware_Test, FieldsOfTheModuleAndTheCurrentRecord) {
    api->set_module_id(0x1400);
    api->set_module_id_sub(3);
    api->set_version_app(2.5);
    api->set_version_asic(0x0AC);
    api->set_channel_select(1);
    api->set_progress(42);
    // Setters are checked against the native object as well as through their getters, so a setter
    // and getter that agreed on the wrong field would still be caught.
    EXPECT_EQ(fam().common.module_id, 0x1400u);
    EXPECT_EQ(api->get_module_id_number(), 0x1400u);
    EXPECT_EQ(api->get_module_id_sub(), 3u);
    EXPECT_EQ(api->get_version_app(), 2.5);
    EXPECT_EQ(api->get_version_asic(), 0x0ACu);
    EXPECT_EQ(fam().channel_select, 1);
    EXPECT_EQ(fam().progress, 42u);

    api->set_code(31);
    api->set_data_length(1000);
    api->set_data_length_offset(7);
    api->set_delay(12);
    api->set_waveform_parameter_u0(10);
    api->set_waveform_parameter_u7(17);
    api->set_intnp_width(3);
    // A reference to the current record, the one the setters above wrote to, so the fields can be
    // compared without going through the API.
    const DOZ::WF& wf = *fam().wave.wf;
    EXPECT_EQ(wf.code, 31);
    EXPECT_EQ(api->get_code(), 31);
    EXPECT_EQ(api->get_data_length(), 1000u);
    EXPECT_EQ(wf.data_length_offset, 7u);
    EXPECT_EQ(api->get_delay(), 12u);
    // The first and last of the eight parameters are checked, which would reveal an index shifted
    // by one.
    EXPECT_EQ(wf.para_u[0], 10u);
    EXPECT_EQ(wf.para_u[7], 17u);
    EXPECT_EQ(fam().asic.intnp_width, 3);
    // The fixture cleared the transcript after opening, so an empty list means these setters
    // change values in memory and send nothing to the module.
    EXPECT_TRUE(sent().empty());
}

TEST_F(Api_Hardware_Test, MarkerPropertiesAndTheirLogLines) {
    api->set_marker1(11);
    api->set_marker2(12);
    api->set_marker1_start(0x1AB);
    api->set_marker1_width(2);
    api->set_marker2_start(3);
    // Opens a section in the middle of the marker calls. The log must then show it nested under
    // Main, in the form searched for below.
    fam().log.push("Section");
    api->set_marker2_width(4);
    api->set_marker3_start(5);
    api->set_marker3_width(6);
    const DOZ::WF& wf = *fam().wave.wf;
    EXPECT_EQ(api->get_marker1(), 11u);
    EXPECT_EQ(api->get_marker2(), 12u);
    // Each marker has its own start and width, and all the values differ, so a mix-up of markers
    // or of the two fields cannot pass.
    EXPECT_EQ(wf.marker[0].start, 0x1ABu);
    EXPECT_EQ(wf.marker[0].width, 2u);
    EXPECT_EQ(wf.marker[1].start, 3u);
    EXPECT_EQ(wf.marker[1].width, 4u);
    EXPECT_EQ(wf.marker[2].start, 5u);
    EXPECT_EQ(api->get_marker3_width(), 6u);
    EXPECT_EQ(api->get_marker1_start(), 0x1ABu);
    const std::string log = function_log();
    // The start is logged in upper-case hex without a prefix: 0x1AB appears as 1AB.
    EXPECT_NE(log.find("Marker1 Start: 1AB\n"), std::string::npos);
    EXPECT_NE(log.find("[Main::Section]\n"), std::string::npos);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Api_Hardware_Test, LogControls) {
    api->set_asic_pe(false);
    api->set_asic_ip(-1);  // the page goes as 16 bits, 8 of them on the wire
    api->set_memory_dump(true);
    EXPECT_TRUE(api->get_memory_dump());
    EXPECT_EQ(api->get_upage_available(), fam().pages.available);
    api->set_Comment(std::string(200, 'c') + "%s");
    const std::string log = function_log();
    EXPECT_NE(log.find("PE: false\n"), std::string::npos);
    // The log and ip_state keep the sign of the page, although only its low 8 bits travel.
    EXPECT_NE(log.find("IP: -1\n"), std::string::npos);
    EXPECT_NE(log.find("Set Memory_Dump: true\n"), std::string::npos);
    EXPECT_NE(log.find("Get upage_available\n"), std::string::npos);
    // The comment is cut at 127 characters and written as it is.
    EXPECT_NE(log.find(std::string(127, 'c')), std::string::npos);
    // Together with the check above this fixes the cut exactly: a run of 127 is there, a run of
    // 128 is not.
    EXPECT_EQ(log.find(std::string(128, 'c')), std::string::npos);
    EXPECT_EQ(fam().asic.ip_state, static_cast<int16_t>(-1));

    // A comment set while the log is off is dropped, not kept for later: after switching on again
    // only "shown" appears.
    api->set_log_on(false);
    api->set_Comment("hidden");
    api->set_log_on(true);
    api->set_Comment("shown");
    const std::string after = function_log();
    EXPECT_EQ(after.find("hidden"), std::string::npos);
    EXPECT_NE(after.find("shown"), std::string::npos);

    // The name is cut to the same 127 characters as a comment. function_log() asks the log for its
    // file name, so checks on the log's content belong before this change.
    api->set_log_file_name(std::string(300, 'n'));
    EXPECT_EQ(fam().log.name->size(), 127u);
}

TEST_F(Api_Hardware_Test, UserPageSelectionTakesTheStoredDescription) {
    DOZ::uPage_Manager& pages = fam().pages;
    // User page 2 holds a waveform described with code 31.
    pages.select_user_page(2);
    // False means success here; page 2 has to be set up before a description can be stored in it.
    ASSERT_FALSE(pages.ini_user_page(100));
    DOZ::WF stored;
    stored.code = 31;
    pages.user_page_set_wf(stored);
    // Moves away from page 2, so that its description can come back only through the API's own
    // selection.
    pages.select_user_page(0);
    // Differs from the stored 31, so the code tells whether the record was replaced.
    fam().wave.wf->code = 1;

    // Selecting a page without a stored description must not overwrite the current record with
    // blank values.
    api->select_user_page(5);  // empty page: the record stays
    EXPECT_EQ(api->get_code(), 1);
    api->select_user_page(2);
    EXPECT_EQ(api->get_code(), 31);
    EXPECT_EQ(api->get_user_page(), 2);
    // The page set up above is what makes the count positive, and the purge at the end has to
    // bring it back to 0.
    EXPECT_GT(api->get_user_page_used_count(), 0);
    EXPECT_EQ(api->get_total_upage(), static_cast<int16_t>(pages.total_pn));

    // A valid start is stored first, so the 0 after the next call is a real change and not the old
    // value.
    api->set_user_page_start(3);
    EXPECT_EQ(api->get_user_page_start(), 3);
    // UPAGE_NUMBER is the first index past the end, the closest value that has to be refused.
    api->set_user_page_start(static_cast<int16_t>(pages.UPAGE_NUMBER));  // outside the table: 0
    EXPECT_EQ(api->get_user_page_start(), 0);

    api->user_page_purge();
    EXPECT_EQ(api->get_user_page_used_count(), 0);
}
