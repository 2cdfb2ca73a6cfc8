/*
 * Opens a module found on the bus and carries out the settings, download and read-back steps of a
 * command on it. open() has to succeed before the accessors, set() with values or download() are
 * used, because they dereference module_ without a check. Failures take two routes: open() reports
 * through fail() itself, while set(), download() and memory() hand a text back in `error` for the
 * caller to show. download() records in downloaded_ whether it got past the argument check, and
 * memory() refuses a comparing read-back until it has.
 */
#include "session.h"

#include <unistd.h>

#include <cstdio>

#include <kavex/common_api.h>
#include <kavex/output_dir.h>
#include <kavex/sim.h>

#include "backend_select.h"
#include "cli.h"
#include "commands.h"
#include "log_dirs.h"
#include "progress.h"
#include "text_format.h"

namespace kavex_tool {

// The checks go from what the bus walk already knows to what the open returned. module_ is
// assigned on the last step alone, so a failed open leaves the session as it was.
bool Session::open(const Bus_Module& found, DOZ::Open_Kind kind, const std::string& firmware_dir) {
    const std::optional<DOZ::Family> family = DOZ::family_of(found.product_id, found.cat);
    if (!family) {
        fail(EXIT_FAILED,
             sformat("module %u (%s, product id 0x%04X, category %u) is of no family kavex drives\n"
                     "'kavex list' shows the modules and their families.",
                     found.sn, plain_text(module_name_or_unknown(found)).c_str(), found.product_id, found.cat),
             "not_supported");
        return false;
    }
    DOZ::Open_Options options;
    options.product_id = found.product_id;
    options.cat = found.cat;
    options.firmware_directory = firmware_dir;
    DOZ::Opened_Module opened;
    {
        // The module's files go to its own folder of this run, when runs have folders.
        std::optional<DOZ::Output_Dir_Scope> folder;
        // `folder` has to stay alive across open_module(); the closing brace ends it, so its
        // effect covers the open and nothing after it.
        if (const auto dir = module_log_dir(DOZ::family_name(*family), found.sn)) folder.emplace(*dir);
        opened = DOZ::open_module(found.sn, kind, options);
    }
    const DOZ::Outcome& o = opened.outcome;
    const std::string outcome = DOZ::outcome_name(o.code);
    const uint32_t sn = found.sn;
    // Comes before the tests of the outcome code, because the branches below call open_error() and
    // api() on the module object.
    if (!opened.module) {
        fail(EXIT_FAILED, o.message, outcome);
        return false;
    }
    if (o.code == DOZ::Outcome_Code::busy) {
        fail(EXIT_FAILED, sformat("module %u is in use by another program", sn), outcome);
        return false;
    }
    if (o.code == DOZ::Outcome_Code::not_found) {
        // The hint may end in line breaks. They are cut so that the message has one break before
        // the hint and none after it; with an empty hint both %s print nothing.
        std::string hint = open_hint(opened.module->open_error());
        while (!hint.empty() && hint.back() == '\n') hint.pop_back();
        fail(EXIT_FAILED, sformat("module %u was listed but cannot be opened now%s%s", sn, hint.empty() ? "" : "\n",
                                  hint.c_str()),
             outcome);
        return false;
    }
    if (o.code == DOZ::Outcome_Code::boot_firmware_running) {
        // Identification also uses subcat and aux and can come back empty, so `id` is tested
        // before each use below.
        const std::optional<DOZ::Model_Identity> id =
            DOZ::identify_module(found.product_id, found.cat, found.subcat, found.aux);
        if (id && id->boots && kind == DOZ::Open_Kind::configure) {
            // The family's boot says why the module stays on its boot firmware.
            fail(EXIT_FAILED, o.message, outcome);
        } else {
            // A module on its boot firmware ignores the module requests, so an
            // operation would report success with nothing done. kavex boot
            // is offered where it knows the image to load.
            fail(EXIT_FAILED,
                 sformat("module %u runs its boot firmware (%s, aux 255), not the module firmware; it takes no "
                         "waveform until the module firmware is loaded\n"
                         "'kavex info %u' shows the firmware it runs%s.",
                         sn, plain_text(opened.module->api().get_firmware_name()).c_str(), sn,
                         id && id->boots && id->boot_image ? sformat("; 'kavex boot %u' loads it", sn).c_str() : ""),
                 outcome);
        }
        return false;
    }
    // no_fpga after opening is what the module is (a model without the
    // FPGA): its register operations send nothing, which the commands say.
    if (!o.ok() && o.code != DOZ::Outcome_Code::no_fpga) {
        fail(EXIT_FAILED, sformat("opening module %u failed: %s", sn, o.message.c_str()), outcome);
        return false;
    }
    module_ = std::move(opened.module);
    return true;
}

// On success `error` is left untouched. With action "download", a message "timeout" and two later
// failures the text is "download failed: timeout (2 more failure(s) after it)"; the three codes in
// `alone` drop the "download failed: " part.
bool Session::succeeded(const DOZ::Outcome& o, const char* action, std::string& error) {
    if (o.ok()) return true;
    note_outcome(DOZ::outcome_name(o.code));
    const bool alone = o.code == DOZ::Outcome_Code::out_of_pages || o.code == DOZ::Outcome_Code::bad_argument ||
                       o.code == DOZ::Outcome_Code::not_supported;
    error = alone ? o.message : std::string(action) + " failed: " + o.message;
    if (o.later_failures) error += sformat(" (%u more failure(s) after it)", o.later_failures);
    return false;
}

// An empty batch succeeds without a call to the module. `refused` is cleared first, so the caller
// never sees the value of an earlier call.
bool Session::set(const std::vector<std::pair<std::string, std::string>>& values, std::string& error, bool& refused) {
    refused = false;
    if (values.empty()) return true;
    const DOZ::Outcome o = module_->set_many(values);
    refused = o.code == DOZ::Outcome_Code::bad_argument;
    return succeeded(o, "setting", error);
}

bool Session::download(bool progress, std::string& error) {
    DOZ::Outcome o;
    {
        // Both displays live in this inner block so that they are gone before succeeded() makes
        // the error text. A module with progress phases pushes reports to an observer, one that
        // merely has memory is watched through progress(), and one with neither downloads without
        // a display.
        std::unique_ptr<Download_Progress> phases;
        std::unique_ptr<Progress_Watch> watch;
        // A refusal (the record does not fit) comes before anything is shown.
        if (progress && module_->has_progress_phases()) {
            phases = std::make_unique<Download_Progress>("download", stderr, ::isatty(STDERR_FILENO) != 0);
            module_->set_progress_observer([d = phases.get()](const DOZ::Progress_Report& r) { d->show(r); });
        } else if (progress && module_->has_memory()) {
            DOZ::Driver::Module& m = *module_;
            watch = std::make_unique<Progress_Watch>("download", [&m] { return uint32_t{m.progress()}; },
                                                     installed_clock());
        }
        o = module_->download();
        // The observer holds a bare pointer to `phases`, which is destroyed at the closing brace,
        // so it is taken off first.
        module_->set_progress_observer(nullptr);
    }
    // A download that failed for another reason than a refused argument still sets the flag, and
    // memory() then goes on to the read-back. A refused one clears the flag of an earlier
    // download.
    downloaded_ = o.code != DOZ::Outcome_Code::bad_argument;
    return succeeded(o, "download", error);
}

// Taken by value so that the sample arrays can be moved on instead of copied. Of the wraps only
// the count goes along; a caller that needs the first address copies it beforehand.
Plot_Data plot_data(DOZ::Memory_Picture picture) {
    Plot_Data d;
    d.codes = std::move(picture.codes);
    d.markers = std::move(picture.lanes);
    d.page_starts = std::move(picture.page_starts);
    d.title = std::move(picture.title);
    d.wrapped = std::move(picture.wrapped);
    d.wrapped_count = picture.wraps.count;
    return d;
}

// `mismatches` is cleared first and set again only when the read-back was compared, so an empty
// value means "not compared" and 0 means "no difference". `data` is written on success alone.
bool Session::memory(bool as_kept, Plot_Data& data, std::optional<uint64_t>& mismatches, std::string& error) {
    mismatches.reset();
    if (!sim_bus_in_use()) {
        error = "the memory of a real module cannot be read back";
        return false;
    }
    if (!as_kept && !downloaded_) {
        error = "nothing was downloaded in this session";
        return false;
    }
    DOZ::Sim::Module_Memory mem;
    if (!DOZ::Sim::read_module_memory(*module_, as_kept, mem, error)) return false;
    if (mem.compared) mismatches = mem.mismatches;
    data = plot_data(std::move(mem.picture));
    return true;
}

std::string reported_text(const DOZ::Module_Status& st, const std::string& note) {
    return sformat("the module reports %s (status 0x%04X)", st.text.c_str(), st.word) + (note.empty() ? "" : ": " + note);
}

// The status is read once, and the note and the printed word both come from that reading, so they
// cannot contradict each other. An empty note becomes null in the JSON form.
void print_state(bool json, Session& s, DOZ::Verb verb, const std::string& done) {
    const DOZ::Module_Status st = s.module().status();
    const std::string note = s.module().status_note(verb, st);
    if (json)
        std::fprintf(out(),
                     "{\"sn\": %u, \"model\": %s, \"family\": \"%s\", \"done\": %s, \"status\": %s, \"note\": %s}\n",
                     s.sn(), json_text(s.model()).c_str(), DOZ::family_name(s.family()), json_text(done).c_str(),
                     status_json(st.word).c_str(), note.empty() ? "null" : json_text(note).c_str());
    else
        std::fprintf(out(), "SN %u %s: %s; %s\n", s.sn(), plain_text(s.model()).c_str(), done.c_str(),
                     reported_text(st, note).c_str());
}

}  // namespace kavex_tool
