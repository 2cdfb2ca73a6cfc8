#pragma once
// Common_API: the facade a client uses to drive one module. It owns the
// signature manager, the firmware installer and the firmware information
// record, and points at the interpreter part of the family's native device
// object (`device`, owned by the family class). Almost every operation is a
// command line handed to that interpreter or one call into a hardware part.
//
// A property p is the pair get_p() / set_p(value). Operations marked
// "internal" are for the library and companion tools; the rest are public.
// No operation reports a device-level failure: results show in the module's
// logs and in Talk / Talk2 after update().
//
// A bare Common_API (no family class) has no device: its device operations
// throw std::logic_error. Nothing here locks; one client thread at a time.
//
// Disposal: Dispose() (or destruction) runs the release steps of every class
// from the most derived to Common_API, once. A class with release steps
// overrides the protected Dispose(bool), calls the base version last (also
// when its own steps throw), and calls its own steps from its destructor when
// the object was not disposed yet (see family_api.h). Such a class also
// says `using Common_API::Dispose;` so the public Dispose() stays visible.
#include <kavex/export.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <kavex/outcome.h>
#include <kavex/waveform_codes.h>
#include <kavex/output_dir.h>
#include <kavex/progress_observer.h>
#include <kavex/usb_backend.h>

namespace DOZ {

class DOZ_Common_Parser;
class Module_Operation;
class FW_Info;
class FW_Installer;
class SIGNATURE_MANAGER;
class WF_Manager;
class WF;
struct SIGNATURE;

class KAVEX_API Common_API {
public:
    // Builds the signature manager, the firmware record and the installer,
    // the version values and the description; no module object, no traffic.
    Common_API();
    virtual ~Common_API();
    Common_API(const Common_API&) = delete;
    Common_API& operator=(const Common_API&) = delete;

    // --- lifecycle -----------------------------------------------------------
    // Resets the API-level state once the native object exists: version_app 0,
    // op 0, current_n 0, progress 0, memory dump off (logged), and the module's
    // clock copy = the generator's clock.
    void ini();
    // Common start-up after the family identified the module: the EEPROM
    // identity record when there is an EEPROM; with an FPGA, burst mode on
    // (except on 0x4000) and a log line.
    void module_ini();
    // Reads "File_Directory" and "Dump_Directory" from the setup file named by
    // ini_file_name (a missing file ends through fatal(), as the reader does).
    void Ini();
    // Hands one line to the common interpreter only (family keywords are not
    // reached); the result is ignored. The text form is cut at 255 characters.
    void My_Intepreter(const char* command);          // internal
    void My_Intepreter(const std::string& command);   // internal
    // Talk = the function message, Talk2 = the USB message (after the
    // connection's report is moved into the message center). Internal.
    void update();
    // Runs the release steps once; a second call does nothing.
    void Dispose();
    // Empties the module's message channels and the connection's report, as
    // the family entries do before each command line, so that Talk / Talk2
    // after the next operation hold its texts only. The outcome stays.
    void flush_messages();
    // Why the last open of the module connection failed (outcome
    // not_found): the last refusal its search met (permission, busy, gone,
    // other), or none when every device it tried opened and none was the
    // module. None after an open that succeeded.
    USB::Open_Error get_open_error() const;
    bool is_disposed() const { return disposed_; }

    // The folder this object's module writes its files to (logs, dumps, ...):
    // the Output_Dir_Scope in force when the object was built, or the one set
    // here; none means the process-wide output directory. Every operation of
    // the object runs with it as the output directory; files already open stay
    // where they are.
    const std::optional<std::filesystem::path>& get_output_folder() const { return output_folder_; }
    void set_output_folder(std::optional<std::filesystem::path> dir) { output_folder_ = std::move(dir); }

    uint32_t get_api_version() const { return API_VERSION; }
    uint32_t get_api_subversion() const { return API_SUBVERSION; }
    uint32_t get_api_aux() const { return API_AUX; }
    std::string get_api_description() const;

    // --- connection and firmware (the installer and the module connection) --
    // reconnect() on the module connection, then Talk2 = its message.
    void USB_Reconnect();
    bool get_generic_usb_device();          // the installer's detect_usb_device
    uint16_t get_fw_writing_progress() const;
    // Stamps the module's name, alias and serial number and "Kavex" into the
    // image's identity block, saves "device_tmp.iic" and writes it into the
    // module EEPROM.
    void set_ufn(const std::string& image);
    // Internal: the two-stage boot of a module on its boot firmware (nothing
    // when hex_filename is empty): the buffer downloader "downloader.hex" is
    // loaded into the controller RAM, the module is found again (15 attempts
    // 1000 ms apart), then the image hex_filename is loaded through it and
    // the module is found again (20 attempts). A search that still finds the
    // firmware it left (boot firmware at the first stage, the downloader at
    // the second) waits and tries again within the same count. Both images
    // are found (see set_firmware_directory) and checked before anything is
    // sent. A missing or refused image, a load that fails, or a module that
    // does not come back ends through fatal() with status 1, after the log
    // lines and with the outcome noted (file_error, image_refused, the load's
    // failure, module_gone). Blocks for up to about 35 s of the installed
    // time source.
    void load_hex();
    // Internal: the folder searched first for bare firmware image names
    // (then KAVEX_FIRMWARE_DIR, then the current directory); "" for none.
    void set_firmware_directory(const std::string& dir) { firmware_directory_ = dir; }
    const std::string& get_firmware_directory() const { return firmware_directory_; }
    std::string get_device_name() const;    // "" when absent
    std::string get_device_alias() const;
    uint32_t get_device_cat() const;
    uint32_t get_device_subcat() const;
    uint32_t get_device_aux() const;
    uint32_t get_device_sn() const;
    std::string get_firmware_name() const;
    std::string get_firmware_alias() const;
    uint32_t get_firmware_version() const;
    uint32_t get_firmware_subversion() const;
    uint32_t get_firmware_cat() const;
    uint32_t get_firmware_aux() const;

    // --- run control ---------------------------------------------------------
    void arm();        // restore_gal_signature, "!arm"
    void restart();    // restore_gal_signature, "!restart"
    void stop();       // ATE off, CK2S off, "!rsel 1", then "!stop"
    void download();   // "!download"
    void flush();      // "!flush"
    void memory_clock_toggle();  // "kk"
    // GAL RSEL, ATE and CK2S from the signature of the current clock (MHz,
    // truncated to 16 bits); logs "Clock=%d\n".
    void restore_gal_signature();
    // FPGA sync timing reset, then a clock reset pulse.
    void sync_timing_reset();
    void save_eprom_waveform();               // internal: "%eprom_set 0"
    void run_eprom_waveform();                // internal: "%eprom_load 0"
    int16_t asic_reg_status(int16_t x);       // internal
    void write_guard_page();                  // internal: the family's guard page
    void user_page_purge();                   // internal
    // Internal: selects user page v; when it holds data, its waveform
    // description becomes the current record.
    void select_user_page(int16_t v);

    // --- properties sent as command lines -------------------------------------
    bool get_auto_armed() const { return _auto_armed; }
    void set_auto_armed(bool v);
    bool get_synci_enable() const { return _synci_enable; }
    void set_synci_enable(bool v);
    bool get_synco_enable() const { return _synco_enable; }
    void set_synco_enable(bool v);
    bool get_slave_mode() const { return _slave_mode; }
    void set_slave_mode(bool v);
    bool get_marker_enable() const { return _marker_enable; }
    void set_marker_enable(bool v);
    void set_asic_reset(bool v);     // internal
    void set_asic_ckrst(bool v);     // internal
    void set_gal_rst(bool v);        // internal; true sends 0
    void set_gal_pre(bool v);        // internal; true sends 0
    void set_gal_rsel(bool v);       // internal
    void set_gal_resel(bool v);      // internal
    void set_gal_sesel(bool v);      // internal
    void set_memory_clock(int16_t v);
    void set_memory_clock_advance(uint32_t v);
    void set_aux_length(uint16_t v);  // internal
    // 1, 2 and 4 select dividers 1, 2 and 3; anything else is taken as 1.
    int16_t get_over_sampling_rate() const { return _over_sampling_rate; }
    void set_over_sampling_rate(int16_t v);
    // Sends the ASIC's depth register for the step that holds v (nothing for
    // an ASIC version other than 0x0A0 and 0x0AC); the current record keeps v.
    uint32_t get_memory_depth() const;
    void set_memory_depth(uint32_t v);

    // --- properties of the hardware parts --------------------------------------
    std::string get_module_name() const;
    uint32_t get_module_id() const;              // internal
    void set_module_id(uint32_t v);              // internal
    uint32_t get_module_id_sub() const;          // internal
    void set_module_id_sub(uint32_t v);          // internal
    uint32_t get_module_build() const;           // internal
    uint32_t get_module_build_sub() const;       // internal
    uint32_t get_module_id_number() const;
    double get_version_app() const;              // internal
    void set_version_app(double v);              // internal
    uint32_t get_version_asic() const;           // internal
    void set_version_asic(uint32_t v);           // internal
    bool get_is_fpga_exist() const;
    uint8_t get_channel_select() const;
    void set_channel_select(uint8_t v);
    uint16_t get_progress() const;               // internal
    void set_progress(uint16_t v);               // internal
    // The observer of this module's downloads (phases, RAM passes, uPage,
    // bytes; see support/progress_observer.h), called on the thread that
    // runs the download; an empty function removes it. The progress value
    // above is unchanged by it.
    void set_progress_observer(Progress_Observer observer);
    uint32_t get_module_status();                // internal: the FPGA status word
    uint32_t get_status();                       // asks the module, then its value
    int16_t get_asic_status();                   // internal
    void set_asic_reset_status(bool v);          // internal; false does nothing
    void set_asic_reset_into(bool v);            // internal; false does nothing
    void set_asic_ks(bool v);                    // internal (the ASIC lines)
    void set_asic_wr(bool v);
    void set_asic_ke(bool v);
    void set_asic_ckie(bool v);
    void set_asic_stop(bool v);
    void set_asic_hstc(bool v);
    void set_asic_hspc(bool v);
    void set_asic_rpss(bool v);
    void set_asic_ck2s(bool v);
    void set_asic_pe(bool v);                    // internal; logs "PE: %s\n"
    void set_asic_ip(int16_t v);                 // internal; logs "IP: %d\n"
    bool get_ate() const { return _ate; }        // internal
    void set_ate(bool v);                        // internal
    bool get_memory_dll() const { return _dll; } // internal
    void set_memory_dll(bool v);                 // internal; true gives doff 1
    uint32_t get_vref() const;                   // internal
    void set_vref(uint32_t mv);                  // internal
    uint32_t get_datan() const;                  // internal
    void set_datan(uint32_t mv);                 // internal
    uint16_t get_VREF_write() const;             // internal
    void set_VREF_write(uint16_t mv);            // internal: "!vref_write %d"
    void set_int5_oe(bool v);                    // internal
    void set_int5_sel(bool v);                   // internal
    void set_intnp_oe(bool v);                   // internal
    int16_t get_intnp_width() const;             // internal
    void set_intnp_width(int16_t v);             // internal
    int16_t get_intnp_delay() const;             // internal
    // Internal: the ASIC's INTNP delay and the page manager's auxiliary delay.
    void set_intnp_delay(int16_t v);
    int32_t get_code() const;
    void set_code(int32_t v);
    uint32_t get_data_length() const;
    void set_data_length(uint32_t v);
    void set_data_length_offset(uint32_t v);
    bool get_data_length_enable() const { return true; }
    void set_data_length_enable(bool v);
    uint32_t get_delay() const;
    void set_delay(uint32_t v);
    void set_waveform_parameter_u0(uint32_t v);
    void set_waveform_parameter_u1(uint32_t v);
    void set_waveform_parameter_u2(uint32_t v);
    void set_waveform_parameter_u3(uint32_t v);
    void set_waveform_parameter_u4(uint32_t v);
    void set_waveform_parameter_u5(uint32_t v);
    void set_waveform_parameter_u6(uint32_t v);
    void set_waveform_parameter_u7(uint32_t v);
    void set_trigger(bool v);                    // false does nothing
    uint32_t get_loop_count() const;
    void set_loop_count(uint32_t v);
    uint32_t get_upage_count() const;            // internal
    void set_upage_count(uint32_t v);            // internal
    uint32_t get_sync_T1() const;
    void set_sync_T1(uint32_t v);
    uint32_t get_sync_T2() const;
    void set_sync_T2(uint32_t v);
    void set_sync_timing_phase(uint8_t v);       // then a clock reset pulse
    void set_sync_timing_delay(uint8_t v);       // then a clock reset pulse
    bool get_auto_trig_enable();
    void set_auto_trig_enable(bool v);
    double get_auto_trig_period();
    void set_auto_trig_period(double v);
    bool get_with_guard_page();
    void set_with_guard_page(bool v);
    bool get_burst_mode();
    void set_burst_mode(bool v);
    void set_nee_to_restsrt(bool v);             // false does nothing
    int16_t get_total_upage() const;             // internal
    // User page v is selected (whatever the result), then stop and restart.
    int16_t get_user_page() const;
    void set_user_page(int16_t v);
    int16_t get_user_page_start() const;         // internal
    void set_user_page_start(int16_t v);         // internal
    int16_t get_user_page_used_count() const;
    int16_t get_upage_available();               // logs "Get upage_available\n"
    uint16_t get_guard_length() const;
    void set_guard_length(uint16_t v);           // then write_guard_page
    bool get_memory_dump() const;
    void set_memory_dump(bool v);                // logs "Set Memory_Dump: %s\n"
    void set_log_file_name(const std::string& name);  // internal; cut at 127
    void set_log_on(bool v);                     // internal
    void set_Comment(const std::string& text);   // internal; cut at 127, written as is

    // --- markers of the current record (the API numbers them 1 to 3) ----------
    uint32_t get_marker1() const;
    void set_marker1(uint32_t v);
    uint32_t get_marker2() const;
    void set_marker2(uint32_t v);
    uint32_t get_marker1_start() const;
    void set_marker1_start(uint32_t v);          // logs "Marker1 Start: %X\n" first
    uint32_t get_marker1_width() const;
    void set_marker1_width(uint32_t v);
    uint32_t get_marker2_start() const;
    void set_marker2_start(uint32_t v);
    uint32_t get_marker2_width() const;
    void set_marker2_width(uint32_t v);          // then the log's section hierarchy
    uint32_t get_marker3_start() const;
    void set_marker3_start(uint32_t v);
    uint32_t get_marker3_width() const;
    void set_marker3_width(uint32_t v);
    bool get_marker1_enabled() const;
    void set_marker1_enabled(bool v);            // also the module's marker 0 enable
    bool get_marker2_enabled() const;
    void set_marker2_enabled(bool v);
    bool get_marker3_enabled() const;
    void set_marker3_enabled(bool v);
    bool get_marker1_polarity() const;
    void set_marker1_polarity(bool v);           // also the module's marker 0 polarity
    bool get_marker2_polarity() const;
    void set_marker2_polarity(bool v);
    bool get_marker3_polarity() const;
    void set_marker3_polarity(bool v);

    // === clock, calibration signatures, waveform library, user data ============
    // (common_api_clock.cpp, common_api_signature.cpp, common_api_library.cpp)

    // --- clock -------------------------------------------------------------------
    // The signature index of a clock: MHz truncated, low 16 bits; NaN, negative and
    // values of 2^32 MHz or more give 0.
    static uint16_t clock_mhz(double hz);
    double get_Clock() const;                    // internal: the generator's clock (Hz)
    // Internal. The generator's and the module's clock = hz (stored as given); the
    // module's current signature = a copy of the table entry for clock_mhz(hz); the
    // page manager rewrites its auxiliary page at the next download; FPGA clock reset.
    void set_Clock(double hz);
    double get_Clock_Frequency() const { return get_Clock(); }
    // set_Clock, then either the firmware applies the EEPROM slot of the clock (auto
    // signature update on and an FPGA present) or the nine settings of the current
    // signature in this order: ATE, CK2S, memory DLL, vref and datan (codes times
    // 12.890625 mV, truncated), INTNP delay, GAL RSEL, SESEL, RESEL.
    void set_Clock_Frequency(double hz);
    // The FPGA's clock read-back; halved for module ids 0x1000 and 0x1700.
    uint32_t get_clock_readback();
    void clock_freq_changed_ack();

    // --- calibration signatures ------------------------------------------------------
    // The manager gets a copy of the module connection, then loads
    // "<module name>_SGN_<sn>.dat" (from dir with the second form; dir cut at 1023).
    void signature_ini();
    void signature_ini_dir(const std::string& dir);
    bool get_is_signtaure_file_exist() const;
    // Asks the FPGA (gated: false without one).
    bool get_auto_sgn_update();
    // FPGA auto signature on or off; the manager reads and writes EEPROM slots while
    // on and the module has an FPGA; on: the firmware applies the clock's slot now.
    void set_auto_sgn_update(bool on);
    // Timing-control bit i of the FPGA (SFR 34); setters are ignored while automatic
    // signature update is on. Internal.
    bool get_sgn_timing_control(uint32_t i);
    void set_sgn_timing_control(uint32_t i, bool on);
    bool get_sgn_timing_control_0() { return get_sgn_timing_control(0); }
    bool get_sgn_timing_control_1() { return get_sgn_timing_control(1); }
    bool get_sgn_timing_control_2() { return get_sgn_timing_control(2); }
    bool get_sgn_timing_control_3() { return get_sgn_timing_control(3); }
    bool get_sgn_timing_control_4() { return get_sgn_timing_control(4); }
    bool get_sgn_timing_control_5() { return get_sgn_timing_control(5); }
    bool get_sgn_timing_control_6() { return get_sgn_timing_control(6); }
    bool get_sgn_timing_control_7() { return get_sgn_timing_control(7); }
    void set_sgn_timing_control_0(bool on) { set_sgn_timing_control(0, on); }
    void set_sgn_timing_control_1(bool on) { set_sgn_timing_control(1, on); }
    void set_sgn_timing_control_2(bool on) { set_sgn_timing_control(2, on); }
    void set_sgn_timing_control_3(bool on) { set_sgn_timing_control(3, on); }
    void set_sgn_timing_control_4(bool on) { set_sgn_timing_control(4, on); }
    void set_sgn_timing_control_5(bool on) { set_sgn_timing_control(5, on); }
    void set_sgn_timing_control_6(bool on) { set_sgn_timing_control(6, on); }
    void set_sgn_timing_control_7(bool on) { set_sgn_timing_control(7, on); }
    // Internal. Adds one entry (the fields not given keep a new entry's defaults)
    // and saves the table to "<module name>_SGN_<sn>.dat" (or, with automatic
    // update on, the entry to its EEPROM slot). A frequency the target cannot hold
    // (above 8191 MHz in a file, above 12799 MHz in the EEPROM) is refused with
    // "Signature frequency %d MHz out of range\n" in the function log.
    void set_signature(uint16_t freq, uint8_t vref, uint8_t datan, bool ate, uint8_t sel, bool rsel,
                       bool resel, bool sesel, bool dll, bool ck2s, uint8_t intnp_delay);
    void set_signature_fpga(uint16_t freq, uint8_t vref, uint8_t datan, bool ate, uint8_t sel, bool tc0,
                            bool tc1, bool tc2, bool tc3, bool tc4, bool tc5, bool tc6, bool tc7,
                            bool dll, bool ck2s, uint8_t intnp_delay);
    // Internal: one field of the table entry for freq MHz.
    bool signature_ate(uint16_t freq);
    uint8_t signature_vref(uint16_t freq);
    uint8_t signature_datan(uint16_t freq);
    uint8_t signature_sel(uint16_t freq);
    bool signature_tc0(uint16_t freq);
    bool signature_tc1(uint16_t freq);
    bool signature_tc2(uint16_t freq);
    bool signature_tc3(uint16_t freq);
    bool signature_tc4(uint16_t freq);
    bool signature_tc5(uint16_t freq);
    bool signature_tc6(uint16_t freq);
    bool signature_tc7(uint16_t freq);
    bool signature_rsel(uint16_t freq);
    bool signature_resel(uint16_t freq);
    bool signature_sesel(uint16_t freq);
    bool signature_dll(uint16_t freq);
    bool signature_ck2s(uint16_t freq);
    uint8_t signature_intnp_delay(uint16_t freq);
    // Internal: "!vref %d", "!datan %d", "@doff 0" for true (DLL on), "a1" / "a0".
    void set_signature_VREF(uint16_t v);
    void set_signature_DATAN(uint16_t v);
    void set_signature_DLL(bool on);
    void set_signature_ATE(bool on);
    // Internal: the table entries for 0, 100, ... 12 700 MHz into the 128 EEPROM
    // slots; and the slots a signature file can hold (0 to 8100 MHz) into
    // "sgn.dat" below the output directory (the others are logged as out of range).
    void signature_setup_file_to_eprom();
    void signature_setup_eprom_to_file();

    // --- waveform library (internal; no-ops with fixed answers while op bit 0 is
    // clear, and for indexes outside 0 .. N-1) -------------------------------------
    // Attaches the library "<module name>_SN<sn>" (op bit 0), walks it and loads
    // entry 0 into the current record. The family classes add their extras.
    void ini_WF_manager();
    // Rebuilds the list from the working directory recorded at construction and the
    // user-defined folder, for waveform_ext files.
    void manager_refresh();
    int16_t get_N() const;
    int32_t get_WF_number() const;
    std::string get_name(int32_t i) const;          // " " without the entry
    std::string get_filename(int32_t i) const;      // " " without the entry
    std::string get_WF_name(int32_t i) const;       // "NULL--WF_manager not exist" without it
    std::string get_WF_filename(int32_t i) const;
    std::string get_WF_directory(int32_t i) const;
    std::string get_File_Directory() const;         // " " without a library
    void set_File_Directory(const std::string& dir);  // cut at 1023
    // Re-reads entry i from its file (an unreadable file leaves it as it is).
    void analyze_WF(int32_t i);
    void delete_WF(int32_t i);
    // Entry i becomes the current record ("update_wf, i=%d\n" to the API log).
    void update_wf(int32_t i);
    void update_WF(int32_t i) { update_wf(i); }
    void save_WF();
    void set_WF_name(const std::string& text);      // cut at 1023
    void set_WF_filename(const std::string& text);  // cut at 1023
    // The current record, library or not.
    // Reads a waveform file into the current record, as the library reads
    // its entries (code, length, delay, parameters, markers ...); a name
    // without a folder part is read from the current folder. The reader's
    // warnings go to the warning sink (kavex/warning_sink.h). A folder, a
    // file that cannot be read, or one that names no WAVEFORM_CODE leaves
    // the record as it was and ends with outcome file_error ("F is a folder,
    // not a waveform file", "cannot read the waveform file F", "F is no
    // waveform file: it names no WAVEFORM_CODE"); so does a file of more than
    // WAVE_FILE_MAX bytes, and one whose WAVEFORM_CODE is no waveform code
    // (waveform_code_problem, kavex/waveform_codes.h: "F: WAVEFORM_CODE 99999
    // is no style's code: ..."). True when read. No traffic.
    bool wf_load(const std::string& file);
    static constexpr std::size_t WAVE_FILE_MAX = 1024 * 1024;
    void wf_set_filename(const std::string& text);  // cut at 1023
    void wf_set_name(const std::string& text);      // cut at 1023
    void wf_save();
    std::string get_user_filename() const;          // "Unknown" when none
    void set_user_filename(const std::string& text);  // internal; cut at 255
    std::string get_Dump_Directory() const;
    void set_Dump_Directory(const std::string& dir);  // cut at 1023

    // --- user data of the selected channel ----------------------------------------
    // Loads a user data file (name cut at 1023); returns the entry count (0: nothing).
    uint32_t user_define_file(const std::string& file, double clock);
    void user_define_bulk(const uint32_t* data, uint32_t size);
    void user_define_bulk(const uint32_t* data, const uint32_t* control, uint32_t size);
    // User samples for the selected channel (see memory/user_samples.h for the
    // codes, the mapping of reals and the marker bits): checked whole, then
    // loaded as the channel's user data, and the current record becomes the
    // user-defined waveform (code 256) of samples.size() samples; its delay
    // stays. The next download plays exactly these codes. No samples, a code
    // outside 0..4095, a real outside -1..1 or NaN, markers that do not fit,
    // or more samples (with the delay) than the module's uPages hold load
    // nothing and end with outcome bad_argument. True when loaded.
    bool user_samples(std::span<const int16_t> codes, std::span<const uint8_t> markers = {});
    bool user_samples(std::span<const double> values, std::span<const uint8_t> markers = {});
    bool user_samples(std::span<const float> values, std::span<const uint8_t> markers = {});
    // Samples the module's uPages hold in all (with the record's delay).
    uint64_t user_sample_capacity() const;

    static constexpr std::size_t PATH_BUFFER = 1024;
    static constexpr std::size_t USER_FILENAME_BUFFER = 256;

private:
    // The signature chosen for the clock; Module_Common points at this copy, so no
    // later change of the table can leave it pointing at a released entry.
    std::shared_ptr<SIGNATURE> chosen_signature_;
    std::shared_ptr<WF_Manager> library_;  // what `manager` points at
    // The library entry i, or null without a library or for an index outside it.
    WF* library_entry(int32_t i) const;
    // Loads checked codes (see user_samples); `problem` is the check's result.
    bool load_user_codes(const std::string& problem, const std::vector<uint32_t>& codes,
                         std::span<const uint8_t> markers);

public:
    // === end of clock, signatures, library, user data ===============================

    // --- fields -----------------------------------------------------------------
    DOZ_Common_Parser* device = nullptr;     // the family's interpreter part; not owned
    WF_Manager* manager = nullptr;           // valid only while op bit 0 is set
    std::unique_ptr<SIGNATURE_MANAGER> sgn_manager;
    uint32_t op = 0;                         // bit 0: a waveform library is attached
    std::optional<std::string> waveform_ext; // at most 15 characters, no dot
    std::optional<std::string> ini_file_name;// at most 127 characters
    std::string Talk;                        // internal
    std::string Talk2;                       // internal
    std::optional<std::string> hex_filename; // internal; empty = no image
    const uint32_t API_VERSION = 1;          // internal
    const uint32_t API_SUBVERSION = 1;       // internal
    const uint32_t API_AUX = 0;              // internal
    std::optional<std::string> API_DESCRIPTION;  // internal

    // Buffer sizes of the text arguments (a longer text is cut to size - 1).
    static constexpr std::size_t INTERPRETER_BUFFER = 256;
    static constexpr std::size_t NAME_BUFFER = 128;
    static constexpr std::size_t SETUP_VALUE_BUFFER = 1024;

    // What the last public operation came to: ok, or the first failure it met
    // (with a one-line message) and how many more followed. Operations called
    // inside another (a setter inside a start-up sequence) add to the outer
    // one's outcome; getters that only read stored values leave it alone.
    const Outcome& get_outcome() const;
    // Internal: whether the last command line (parser, My_Intepreter) was
    // taken by a keyword of the family or a table of the common language;
    // false after a null command.
    bool command_taken() const;

protected:
    // The scope of one public operation (see get_outcome); the outermost
    // starts the outcome afresh and folds in the connection's failures.
    class Operation {
    public:
        explicit Operation(Common_API& api);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        Common_API& api_;
        std::optional<Output_Dir_Scope> dir_;
        std::unique_ptr<Module_Operation> op_;
        Outcome_Scope scope_;
    };
    // Adds a failure to the current operation's outcome.
    void note(Outcome_Code code, const std::string& message);
    void note(const Outcome& outcome);
    // For the operations on FPGA registers, which a module without an FPGA
    // does not send: notes no_fpga naming `what` there.
    void fpga_only(const char* what);

    // The release steps of this class; see the header comment.
    virtual void Dispose(bool disposing);
    // The native object's interpreter part; throws std::logic_error without one.
    DOZ_Common_Parser& dev() const;
    // One command line to the common interpreter (nothing is cut).
    void command(const char* text);

private:
    std::unique_ptr<FW_Info> fwinfo;
    std::unique_ptr<FW_Installer> fwi;
    int32_t current_n = 0;

    void release_common();

    bool _auto_armed = false;
    bool _synci_enable = false;
    bool _synco_enable = false;
    bool _slave_mode = false;
    bool _dll = false;
    bool _ate = false;
    bool _marker_enable = false;
    int16_t _over_sampling_rate = 0;
    bool disposed_ = false;
    std::optional<std::filesystem::path> output_folder_;
    std::string firmware_directory_;
    // The outcome as it stands after the last operation (kept past Dispose).
    Outcome_Tracker api_outcome_;
};

// A text cut to fit a buffer of `size` bytes (at most size - 1 characters).
KAVEX_API std::string api_text(const std::string& text, std::size_t size);

}  // namespace DOZ
