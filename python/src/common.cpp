// The wrapper every API object shares and the Common_API class: the
// properties and operations every family has, the outcome, the progress
// callback, the output folder and the context-manager protocol.
#include "binding.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <kavex/output_dir.h>

namespace kavex_py {

// The length is passed explicitly, so a zero byte inside s does not cut the text short. A byte
// that cannot be decoded, such as a lone 0xE9, becomes the code point U+DCE9, from which the byte
// can be recovered. Needs the GIL, so callers convert after run() has returned, not inside the
// function they give it.
py::str text(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    // A null result means Python has already set its error indicator; error_already_set picks that
    // exception up.
    if (!o) throw py::error_already_set();
    // The decoder returns a new reference, so it is stolen; borrowing it would leak one str per
    // call.
    return py::reinterpret_steal<py::str>(o);
}

// Takes over the API object but keeps only the pointer to class_name, so the name must outlive
// this object, as a string literal does.
Api_Object::Api_Object(std::unique_ptr<DOZ::Common_API> api, const char* class_name)
    : api_(std::move(api)), class_name_(class_name) {}

Api_Object::~Api_Object() {
    // Dispose may talk to the module: without the GIL, after any call in
    // flight on another thread.
    py::gil_scoped_release nogil;
    // Declared after nogil, so it is destroyed first: the mutex is free before this thread waits
    // for the GIL. The other order could deadlock with a callback that wants the GIL while holding
    // the mutex.
    const Lock lock(*this);
    // Destroys the API object here, under the lock and without the GIL, rather than in the member
    // destructors. Those run once the GIL is back, which observer_ and error_ need to drop their
    // Python references.
    api_.reset();
}

// The mutex is not recursive, so this test has to come before taking it. Reading owner_ without
// the mutex is enough: only this thread ever stores its own id there, and any other value, the
// empty id included, means the caller may go on and wait its turn.
void Api_Object::refuse_reentry() const {
    if (owner_.load() == std::this_thread::get_id())
        fail_uncoded(std::string("the ") + class_name_ +
                     " object is in an operation on this thread: its progress observer cannot call it");
}

// Does not go through run(), which would turn an object that is already disposed into a not_open
// failure. api_ is kept, not reset, so later calls still find an object to ask and raise not_open.
// The outcome left by the release steps is not checked.
void Api_Object::dispose() {
    refuse_reentry();
    py::gil_scoped_release nogil;
    const Lock lock(*this);
    if (api_) api_->Dispose();
}

// Also bypasses run(), since a disposed object is an answer here and not a failure. It waits for
// an operation in flight on another thread to end.
bool Api_Object::disposed() {
    refuse_reentry();
    py::gil_scoped_release nogil;
    const Lock lock(*this);
    return !api_ || api_->is_disposed();
}

void Api_Object::set_observer(py::object fn) {
    // Refuses a wrong argument before the library is touched, so the observer already installed
    // stays in place.
    if (!fn.is_none() && !PyCallable_Check(fn.ptr()))
        throw py::type_error("the progress observer must be callable or None");
    // Worked out here because the lambda below runs without the GIL and should leave the Python
    // object alone.
    const bool on = !fn.is_none();
    run<DOZ::Common_API>(
        [&](DOZ::Common_API& c) {
            // The library gets a small forwarder that holds this object, not the Python callable,
            // so no reference count changes without the GIL. notify() looks observer_ up at each
            // report. The forwarder's pointer stays valid because api_ is owned by this object.
            c.set_progress_observer(on ? DOZ::Progress_Observer([this](const DOZ::Progress_Report& r) { notify(r); })
                                       : DOZ::Progress_Observer());
        },
        false);
    // Reached only if run() did not throw: on a disposed object the old observer_ is kept. The GIL
    // is held again here, as replacing a Python reference requires.
    observer_ = std::move(fn);
}

// Runs inside an operation, on the thread that called run(), with the mutex held and the GIL
// released. Taking the GIL now is allowed because no caller waits for the mutex while holding the
// GIL.
void Api_Object::notify(const DOZ::Progress_Report& report) {
    py::gil_scoped_acquire gil;
    // error_ stays set until run() raises it, so the first exception is the one that is kept. Both
    // members are guarded by the GIL, hence the test after it is acquired.
    if (error_ || observer_.is_none()) return;
    try {
        // pybind11 copies the report into the Python object, so a callback may keep it after the
        // operation has moved on. The callback's return value is ignored.
        observer_(report);
    } catch (py::error_already_set& e) {
        // Raised once the operation is over; the library cannot be unwound
        // through, and the remaining reports are not delivered.
        error_.emplace(std::move(e));
    }
}

// run() calls this once the mutex is released and the GIL is back, before it looks at its own
// failure. If a callback raised and the download failed too, the caller therefore sees the
// callback's exception.
void Api_Object::raise_callback_error() {
    if (!error_) return;
    // Moved out and cleared before the throw. Left in place, it would be raised again by the next
    // call and would silence notify() for good.
    py::error_already_set e = std::move(*error_);
    error_.reset();
    throw e;
}

void Api_Object::enter_module_folder(DOZ::Common_API& api, const char* family, uint32_t sn) {
    // No layout folder means the caller chose one or the files go straight to the output
    // directory; opening a module must not override that.
    if (!layout_folder) return;
    const std::optional<std::filesystem::path> target = module_log_folder(family, sn);
    // Nothing to do outside the per-process layout, or when the same module is opened again.
    if (!target || *target == *layout_folder) return;
    if (layout_unopened) {
        // Files the object opened when built are still written through their
        // handles after the folder is renamed. A module folder that exists
        // already (opened before in this process) keeps its files.
        std::error_code ec;
        // Renames only when there is something to move and nothing to overwrite. The error_code
        // forms do not throw, so a failed rename does not stop the module from opening: the object
        // switches to the target and its earlier files stay where they were.
        if (!std::filesystem::exists(*target, ec) && std::filesystem::exists(*layout_folder, ec))
            std::filesystem::rename(*layout_folder, *target, ec);
    }
    // Comes after the rename: if the target were created first, the exists test above would skip
    // the move.
    api.set_output_folder(*target);
    layout_folder = target;
    // From now on a change of module is a plain switch. An object that opened SN 1 and then opens
    // SN 2 moves on to the second folder without renaming the first, which holds module 1's files.
    layout_unopened = false;
}

// Throws pybind11's cast error when h is not an Api_Object. The reference is valid only while the
// Python object lives, so the caller must keep h alive.
Api_Object& api_object(py::handle h) { return h.cast<Api_Object&>(); }

namespace {

using DOZ::Common_API;

// Neither class has a constructor, so Python code receives these objects but cannot make them.
// Code and phase go through helpers that return the IntEnum members, and the message through
// text(), because pybind11's own string conversion raises on bytes that are not UTF-8.
void bind_outcome(py::module_& m) {
    py::class_<DOZ::Outcome>(m, "Outcome", "What the last public operation on a module came to.")
        .def_property_readonly("code", [](const DOZ::Outcome& o) { return outcome_code(o.code); }, "An Outcome_Code.")
        .def_property_readonly("message", [](const DOZ::Outcome& o) { return text(o.message); },
                               "One line for people; '' when ok.")
        .def_readonly("later_failures", &DOZ::Outcome::later_failures, "Failures after the first one.")
        .def_property_readonly("ok", &DOZ::Outcome::ok, "True when the operation succeeded.")
        .def("__bool__", &DOZ::Outcome::ok)
        .def("__repr__", [](const DOZ::Outcome& o) {
            // The comma appears only with a message: a name N and the message "no reply" give
            // "Outcome(N, no reply)", an empty message gives "Outcome(N)".
            return text("Outcome(" + std::string(DOZ::outcome_name(o.code)) + (o.message.empty() ? "" : ", ") +
                        o.message + ")");
        });

    // The field pass is exposed as pass_ because pass is a Python keyword and could not be written
    // as an attribute.
    py::class_<DOZ::Progress_Report>(m, "Progress_Report",
                                     "One report of a download's progress, given to the progress observer.")
        .def_property_readonly("phase", [](const DOZ::Progress_Report& r) { return progress_phase(r.phase); },
                               "A Progress_Phase.")
        .def_readonly("pass_", &DOZ::Progress_Report::pass, "RAM pass under way, 1 .. passes (0 before the first).")
        .def_readonly("passes", &DOZ::Progress_Report::passes, "RAM passes the operation writes.")
        .def_readonly("ram", &DOZ::Progress_Report::ram, "RAM port of the pass under way.")
        .def_readonly("upage", &DOZ::Progress_Report::upage, "uPage being filled (-1 when none).")
        .def_readonly("bytes_done", &DOZ::Progress_Report::bytes_done, "Waveform data bytes sent so far.")
        .def_readonly("bytes_total", &DOZ::Progress_Report::bytes_total, "Waveform data bytes of the operation.")
        .def("__repr__", [](const DOZ::Progress_Report& r) {
            // With 512 of 4096 bytes sent, this ends in "512/4096 bytes)" after the phase name.
            return std::string("Progress_Report(") + DOZ::phase_name(r.phase) + ", " + std::to_string(r.bytes_done) +
                   "/" + std::to_string(r.bytes_total) + " bytes)";
        });
}

}  // namespace

void bind_common(py::module_& m) {
    // Registered first, so that the signatures pybind11 builds for the methods below can show
    // these types by their Python names.
    bind_outcome(m);
    // The bound type is the wrapper, not the library's class, so each method must reach the
    // library through Api_Object and its lock. Without an init, calling Common_API() from Python
    // raises TypeError.
    auto c = py::class_<Api_Object>(
        m, "Common_API",
        "What every family's API class offers. Not made directly: use AWG_API, DSMX, DSMX2, SYN or WM_API.\n\n"
        "Properties are the API's get_x/set_x pairs; a failed operation raises a kavex.Error subclass. Calls on one "
        "object are serialised; the GIL is released while the library works. Use the object as a context "
        "manager, or call Dispose(), to release the module.");
    using C = Common_API;

    // lifecycle, context manager, outcome
    c.def("Dispose", &Api_Object::dispose, "Runs the release steps once; a second call does nothing.")
        .def("close", &Api_Object::dispose, "Dispose().")
        .def_property_readonly("is_disposed", &Api_Object::disposed, "True once disposed.")
        .def("__enter__", [](py::object self) { return self; })
        .def(
            "__exit__", [](Api_Object& o, py::args) { o.dispose(); return false; }, "Disposes the object.")
        .def_property_readonly(
            "outcome", [](Api_Object& o) { return o.run<C>([](C& a) { return a.get_outcome(); }, false); },
            "What the last operation came to (an Outcome).")
        .def("update", [](Api_Object& o) { o.run<C>([](C& a) { a.update(); }, false); },
             "Refreshes Talk (the function message) and Talk2 (the USB message).")
        .def_property_readonly(
            "Talk", [](Api_Object& o) { return text(o.run<C>([](C& a) { return a.Talk; }, false)); },
            "The function message as of the last update().")
        .def_property_readonly(
            "Talk2", [](Api_Object& o) { return text(o.run<C>([](C& a) { return a.Talk2; }, false)); },
            "The USB message as of the last update().")
        .def(
            "set_progress_observer", &Api_Object::set_observer, py::arg("observer"),
            "Calls observer(Progress_Report) during downloads, on the thread that runs them (with the GIL); "
            "None removes it. An exception it raises is raised by the operation once it is over.")
        .def_property(
            "output_folder",
            [](Api_Object& o) { return o.run<C>([](C& a) { return a.get_output_folder(); }, false); },
            [](Api_Object& o, Folder_Arg value) {
                // Converted with the GIL held and before run() takes the lock, so a bad value
                // raises without waiting for or changing anything.
                const std::optional<std::filesystem::path> dir = folder_arg(value.value, "output_folder");
                o.run<C>(
                    [&](C& a) {
                        a.set_output_folder(dir);
                        // Done under the object's lock, as enter_module_folder() reads the same
                        // field; with it empty, opening a module later leaves the chosen folder
                        // alone. If the call above throws, the layout folder is kept.
                        o.layout_folder.reset();  // the caller's choice from now on
                    },
                    false);
            },
            "The folder this object's module writes its files to: by default the module's folder of log_dir() "
            "('AWG-SN1'); None: the process-wide output directory.");

    // The getter's own declaration decides whether reading can raise for an outcome: call() turns
    // the check off for a const member and on for any other. Changing the constness of a getter in
    // the API thus changes how the Python property behaves.
    readonly(c, "api_version", &C::get_api_version, "The API version.");
    readonly(c, "api_subversion", &C::get_api_subversion, "The API subversion.");
    readonly(c, "api_aux", &C::get_api_aux, "The API aux code.");
    readonly(c, "api_description", &C::get_api_description, "The API description.");

    // connection and firmware
    operation(c, "USB_Reconnect", &C::USB_Reconnect, "Reconnects the module connection.");
    readonly(c, "generic_usb_device", &C::get_generic_usb_device, "True when an unprogrammed controller is found.");
    readonly(c, "fw_writing_progress", &C::get_fw_writing_progress, "Progress of a firmware write.");
    // The label is built from both names, so a value of the wrong type is reported as "set_ufn:
    // image takes ...".
    operation(c, "set_ufn", &C::set_ufn,
              "Stamps the module's identity into the image and writes it into the module EEPROM.", py::arg("image"));
    // Written out because property() would run a non-const setter with the check on, and a failure
    // left by an earlier operation would then be raised by merely naming a folder.
    c.def_property(
        "firmware_directory", call(&C::get_firmware_directory),
        [](Api_Object& o, Arg<std::string> value) {
            // Reads the Python object, so it has to happen before run() releases the GIL; the
            // lambda then uses the C++ copy.
            const std::string dir = text_arg(value.value, "firmware_directory");
            o.run<C>([&](C& a) { a.set_firmware_directory(dir); }, false);
        },
        "The folder searched first for bare firmware image names ('' for none).");
    // Getters that return std::string pass through to_python(), and so text(), after run() has the
    // GIL back. An identity with odd bytes can therefore still be read.
    readonly(c, "device_name", &C::get_device_name, "The module's identity name.");
    readonly(c, "device_alias", &C::get_device_alias, "The module's identity alias.");
    readonly(c, "device_cat", &C::get_device_cat, "The module's device category.");
    readonly(c, "device_subcat", &C::get_device_subcat, "The module's device subcategory.");
    readonly(c, "device_aux", &C::get_device_aux, "The module's aux code.");
    readonly(c, "device_sn", &C::get_device_sn, "The module's serial number.");
    readonly(c, "firmware_name", &C::get_firmware_name, "The firmware's name.");
    readonly(c, "firmware_alias", &C::get_firmware_alias, "The firmware's alias.");
    readonly(c, "firmware_version", &C::get_firmware_version, "The firmware's version.");
    readonly(c, "firmware_subversion", &C::get_firmware_subversion, "The firmware's subversion.");
    readonly(c, "firmware_cat", &C::get_firmware_cat, "The firmware's category.");
    readonly(c, "firmware_aux", &C::get_firmware_aux, "The firmware's aux code.");

    // run control
    operation(c, "arm", &C::arm, "Arms the module.");
    operation(c, "restart", &C::restart, "Restarts the stored waveform.");
    operation(c, "stop", &C::stop, "Stops the module.");
    c.def(
        "download",
        [](Api_Object& o, py::object progress) {
            // Without an argument, an observer installed by set_progress_observer stays in force
            // and gets the reports.
            if (progress.is_none()) return o.run<C>([](C& a) { a.download(); }, true);
            // An owned reference, not the const reference observer() returns: set_observer()
            // replaces that member, and the old callable must survive to be put back.
            py::object before = o.observer();
            // Outside the try, since a refused callable has changed nothing that needs restoring.
            // The TypeError comes before the download starts.
            o.set_observer(progress);
            try {
                o.run<C>([](C& a) { a.download(); }, true);
            } catch (...) {
                // Covers a failed download as well as an exception from the callback, which run()
                // also throws. The bare rethrow keeps the original exception type for the
                // translation to Python.
                o.set_observer(before);
                throw;
            }
            // When there was no observer before, this passes None, which also removes the
            // forwarder from the library.
            o.set_observer(before);
        },
        py::arg("progress") = py::none(),
        "Downloads the current waveform; `progress` is a progress observer for this download only.");
    operation(c, "flush", &C::flush, "Flushes the module.");
    operation(c, "memory_clock_toggle", &C::memory_clock_toggle, "Toggles the memory clock.");
    operation(c, "restore_gal_signature", &C::restore_gal_signature, "Sets the GAL lines from the clock's signature.");
    operation(c, "sync_timing_reset", &C::sync_timing_reset, "Resets the FPGA sync timing, then pulses clock reset.");

    // settings
    property(c, "auto_armed", &C::get_auto_armed, &C::set_auto_armed, "Arm automatically.");
    // Each setter value is converted to the setter's own parameter type before the lock is taken.
    // For a uint8_t parameter, 300 raises BadArgument with the range 0..255 instead of being cut
    // to 44.
    property(c, "synci_enable", &C::get_synci_enable, &C::set_synci_enable, "Sync input enable.");
    property(c, "synco_enable", &C::get_synco_enable, &C::set_synco_enable, "Sync output enable.");
    property(c, "slave_mode", &C::get_slave_mode, &C::set_slave_mode, "Slave mode.");
    property(c, "marker_enable", &C::get_marker_enable, &C::set_marker_enable, "Marker enable.");
    set_only(c, "set_memory_clock", &C::set_memory_clock, "Sets the memory clock.");
    set_only(c, "set_memory_clock_advance", &C::set_memory_clock_advance, "Sets the memory clock advance.");
    property(c, "over_sampling_rate", &C::get_over_sampling_rate, &C::set_over_sampling_rate,
             "1, 2 or 4 (anything else is taken as 1).");
    property(c, "memory_depth", &C::get_memory_depth, &C::set_memory_depth, "The memory depth.");
    readonly(c, "module_name", &C::get_module_name, "The model's name.");
    readonly(c, "module_id_number", &C::get_module_id_number, "The module's id number.");
    readonly(c, "is_fpga_exist", &C::get_is_fpga_exist, "True when the module has an FPGA.");
    property(c, "channel_select", &C::get_channel_select, &C::set_channel_select, "The selected channel.");
    readonly(c, "status", &C::get_status, "The module's status word (asks the module).");
    property(c, "code", &C::get_code, &C::set_code, "The waveform code of the current record (Waveform_Code).");
    property(c, "data_length", &C::get_data_length, &C::set_data_length, "Samples of the current record.");
    set_only(c, "set_data_length_offset", &C::set_data_length_offset, "Sets the data length offset.");
    property(c, "data_length_enable", &C::get_data_length_enable, &C::set_data_length_enable, "Always True.");
    property(c, "delay", &C::get_delay, &C::set_delay, "Samples before the waveform.");
    // The name serves twice, as the Python method and as the label of its argument, so an error
    // here begins with "set_waveform_parameter_u0 takes".
    set_only(c, "set_waveform_parameter_u0", &C::set_waveform_parameter_u0, "Parameter u0 of the record.");
    set_only(c, "set_waveform_parameter_u1", &C::set_waveform_parameter_u1, "Parameter u1 of the record.");
    set_only(c, "set_waveform_parameter_u2", &C::set_waveform_parameter_u2, "Parameter u2 of the record.");
    set_only(c, "set_waveform_parameter_u3", &C::set_waveform_parameter_u3, "Parameter u3 of the record.");
    set_only(c, "set_waveform_parameter_u4", &C::set_waveform_parameter_u4, "Parameter u4 of the record.");
    set_only(c, "set_waveform_parameter_u5", &C::set_waveform_parameter_u5, "Parameter u5 of the record.");
    set_only(c, "set_waveform_parameter_u6", &C::set_waveform_parameter_u6, "Parameter u6 of the record.");
    set_only(c, "set_waveform_parameter_u7", &C::set_waveform_parameter_u7, "Parameter u7 of the record.");
    set_only(c, "set_trigger", &C::set_trigger, "True triggers the module; False does nothing.");
    property(c, "loop_count", &C::get_loop_count, &C::set_loop_count, "The loop count.");
    property(c, "sync_T1", &C::get_sync_T1, &C::set_sync_T1, "Sync time T1.");
    property(c, "sync_T2", &C::get_sync_T2, &C::set_sync_T2, "Sync time T2.");
    set_only(c, "set_sync_timing_phase", &C::set_sync_timing_phase, "Sync timing phase, then a clock reset pulse.");
    set_only(c, "set_sync_timing_delay", &C::set_sync_timing_delay, "Sync timing delay, then a clock reset pulse.");
    property(c, "auto_trig_enable", &C::get_auto_trig_enable, &C::set_auto_trig_enable, "Automatic trigger.");
    property(c, "auto_trig_period", &C::get_auto_trig_period, &C::set_auto_trig_period, "Automatic trigger period.");
    property(c, "with_guard_page", &C::get_with_guard_page, &C::set_with_guard_page, "Guard page on.");
    property(c, "burst_mode", &C::get_burst_mode, &C::set_burst_mode, "Burst mode.");
    // The Python name repeats the spelling of the C++ member; scripts call it by that name, so
    // changing it breaks them.
    set_only(c, "set_nee_to_restsrt", &C::set_nee_to_restsrt, "True requests a restart; False does nothing.");
    property(c, "user_page", &C::get_user_page, &C::set_user_page, "The user page (selected, then stop and restart).");
    readonly(c, "user_page_used_count", &C::get_user_page_used_count, "uPages the user page holds.");
    // peek() accepts only non-const members, and this getter is one. Through readonly() the check
    // would be on, and reading the count after a failed operation would raise that old failure
    // again.
    c.def_property_readonly("upage_available", peek(&C::get_upage_available), "Free uPages.");
    property(c, "guard_length", &C::get_guard_length, &C::set_guard_length, "Guard length (writes the guard page).");
    property(c, "memory_dump", &C::get_memory_dump, &C::set_memory_dump, "Memory dump on.");

    // markers
    property(c, "marker1", &C::get_marker1, &C::set_marker1, "Marker 1.");
    property(c, "marker2", &C::get_marker2, &C::set_marker2, "Marker 2.");
    // Start and width are separate calls that each take the lock, so another thread's call may run
    // between them. A caller who needs both to change together must do its own locking.
    property(c, "marker1_start", &C::get_marker1_start, &C::set_marker1_start, "Marker 1 start.");
    property(c, "marker1_width", &C::get_marker1_width, &C::set_marker1_width, "Marker 1 width.");
    property(c, "marker2_start", &C::get_marker2_start, &C::set_marker2_start, "Marker 2 start.");
    property(c, "marker2_width", &C::get_marker2_width, &C::set_marker2_width, "Marker 2 width.");
    property(c, "marker3_start", &C::get_marker3_start, &C::set_marker3_start, "Marker 3 start.");
    property(c, "marker3_width", &C::get_marker3_width, &C::set_marker3_width, "Marker 3 width.");
    property(c, "marker1_enabled", &C::get_marker1_enabled, &C::set_marker1_enabled, "Marker 1 enabled.");
    property(c, "marker2_enabled", &C::get_marker2_enabled, &C::set_marker2_enabled, "Marker 2 enabled.");
    property(c, "marker3_enabled", &C::get_marker3_enabled, &C::set_marker3_enabled, "Marker 3 enabled.");
    property(c, "marker1_polarity", &C::get_marker1_polarity, &C::set_marker1_polarity, "Marker 1 polarity.");
    property(c, "marker2_polarity", &C::get_marker2_polarity, &C::set_marker2_polarity, "Marker 2 polarity.");
    property(c, "marker3_polarity", &C::get_marker3_polarity, &C::set_marker3_polarity, "Marker 3 polarity.");

    // clock and signatures
    property(c, "Clock_Frequency", &C::get_Clock_Frequency, &C::set_Clock_Frequency,
             "The generator's clock in Hz (setting it applies the clock's signature).");
    readonly(c, "clock_readback", &C::get_clock_readback, "The FPGA's clock read-back.");
    operation(c, "clock_freq_changed_ack", &C::clock_freq_changed_ack, "Acknowledges a clock change.");
    operation(c, "signature_ini", &C::signature_ini, "Loads the module's calibration signatures.");
    operation(c, "signature_ini_dir", &C::signature_ini_dir, "Loads the calibration signatures from a folder.",
              py::arg("dir"));
    readonly(c, "is_signtaure_file_exist", &C::get_is_signtaure_file_exist, "True when a signature file was found.");
    property(c, "auto_sgn_update", &C::get_auto_sgn_update, &C::set_auto_sgn_update, "FPGA auto signature update.");

    // user data
    operation(c, "user_define_file", &C::user_define_file, "Loads a user data file; returns the entry count.",
              py::arg("file"), py::arg("clock"));
    // The arguments are plain Python objects so that user_samples() sees exactly what was passed.
    // A typed array parameter would let pybind11 convert another dtype before the function could
    // refuse it.
    c.def("user_samples", &user_samples, py::arg("samples"), py::arg("markers") = py::none(),
          "Loads your own samples for the selected channel from a one-dimensional numpy array: int16 codes "
          "0..4095, or float32/float64 values in -1..1; markers (optional) a uint8 array of the same length, "
          "bits 0..2 markers 1..3. The current record becomes the user-defined waveform (code 256). Another "
          "dtype or a non-array raises TypeError, another shape ValueError, a value out of range BadArgument "
          "(a ValueError); nothing is converted, and a refused array loads nothing.");
    readonly(c, "user_sample_capacity", &C::user_sample_capacity, "Samples the module's uPages hold (with the delay).");
}

}  // namespace kavex_py
