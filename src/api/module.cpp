// The module interface over the family drivers: opening, the verbs, and
// set / get through the settings table.
#include <kavex/module.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <kavex/common_api.h>
#include <kavex/module_list.h>
#include <kavex/module_status.h>

#include "api/module_driver.h"
#include "support/format.h"
#include "usb/usb_group.h"

namespace DOZ {

std::string Driver::Module::Impl::not_supported_text(Verb v) const {
    return sformat("a %s module has no %s", family_name(family), verb_name(v));
}

Driver::Module::Module(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Driver::Module::~Module() = default;

Family Driver::Module::family() const { return impl_->family; }
uint32_t Driver::Module::sn() const { return impl_->sn; }
uint32_t Driver::Module::product_id() const { return impl_->product_id; }
Open_Kind Driver::Module::kind() const { return impl_->kind; }
std::string Driver::Module::model() const { return impl_->api().get_module_name(); }
uint32_t Driver::Module::module_id() const { return impl_->api().get_module_id(); }
USB::Open_Error Driver::Module::open_error() const { return impl_->api().get_open_error(); }
// A reference to the stored outcome, not a copy: the next verb, set or status overwrites it, so a
// caller that compares two outcomes has to copy the first.
const Outcome& Driver::Module::outcome() const { return impl_->last; }
Common_API& Driver::Module::api() { return impl_->api(); }
const Common_API& Driver::Module::api() const { return impl_->api(); }
const Settings_Table& Driver::Module::table() const { return impl_->table; }
const std::vector<Setting>& Driver::Module::settings() const { return impl_->table.settings(); }

Firmware_Identity Driver::Module::firmware() const {
    const Common_API& a = impl_->api();
    Firmware_Identity f;
    f.name = a.get_firmware_name();
    f.alias = a.get_firmware_alias();
    f.version = a.get_firmware_version();
    f.subversion = a.get_firmware_subversion();
    f.cat = a.get_firmware_cat();
    f.aux = a.get_firmware_aux();
    return f;
}

namespace {

// Runs one verb of the family and keeps its outcome.
template <class F>
Outcome run_verb(Driver::Module::Impl& m, Verb v, F&& f) {
    // The verb bodies in Impl are empty by default. Without this test a verb the family lacks
    // would do nothing and hand back whatever outcome the API object held from an earlier
    // operation.
    if (!m.supports(v)) return m.last = not_supported(m.not_supported_text(v));
    f();
    return m.last = m.api().get_outcome();
}

}  // namespace

// Same steps as run_verb with one more before sending: download_check, whose non-empty text
// becomes a refusal, and then the family's download is not called.
Outcome Driver::Module::download() {
    Impl& m = *impl_;
    if (!m.supports(Verb::download)) return m.last = not_supported(m.not_supported_text(Verb::download));
    // The rules that depend on the module's memory, before anything is sent.
    if (const std::string why = m.download_check(); !why.empty()) return m.last = refused(why);
    m.download();
    return m.last = m.api().get_outcome();
}

Outcome Driver::Module::arm() { return run_verb(*impl_, Verb::arm, [&] { impl_->arm(); }); }
Outcome Driver::Module::run() { return run_verb(*impl_, Verb::run, [&] { impl_->run(); }); }
Outcome Driver::Module::stop() { return run_verb(*impl_, Verb::stop, [&] { impl_->stop(); }); }

Outcome Driver::Module::trigger(uint32_t count) {
    // The count is tested before the family's support, so 0 or 1001 is reported as out of range
    // even by a module that has no trigger; 1 and 1000 pass.
    if (count == 0 || count > 1000) return impl_->last = refused(sformat("trigger count %u is out of range: 1..1000", count));
    return run_verb(*impl_, Verb::trigger, [&] { impl_->trigger(count); });
}

bool Driver::Module::supports(Verb verb) const { return impl_->supports(verb); }
std::string Driver::Module::done_text(Verb verb) { return impl_->done_text(verb); }
std::string Driver::Module::status_note(Verb verb, const Module_Status& status) {
    return impl_->status_note(verb, status);
}
std::vector<Module_Fact> Driver::Module::download_facts() { return impl_->download_facts(); }

Module_Status Driver::Module::status() {
    Module_Status s;
    // The status word has to be read first: get_outcome then tells how that read went, and it also
    // becomes the module's last outcome.
    s.word = impl_->api().get_status();
    s.outcome = impl_->last = impl_->api().get_outcome();
    for (const Status_Bit& b : status_bits())
        if (s.word & b.bit) s.bits.emplace_back(b.name);
    s.text = status_text(s.word);
    return s;
}

std::vector<Module_Fact> Driver::Module::facts() {
    Common_API& a = impl_->api();
    std::vector<Module_Fact> f = {
        {"family", family_name(impl_->family), false},
        {"module_name", a.get_module_name(), false},
        {"module_id", sformat("0x%X", a.get_module_id()), false},
        {"device_sn", std::to_string(a.get_device_sn()), true},
        {"firmware_version", sformat("%u.%u", a.get_firmware_version(), a.get_firmware_subversion()), false},
        {"progress", std::to_string(a.get_progress()), true},
    };
    for (Module_Fact& x : impl_->family_facts()) f.push_back(std::move(x));
    return f;
}

namespace {

// What the checks see as a row's value now.
std::optional<double> current_value(Driver::Module::Impl& m, const Setting_Row& r) {
    // The order matters: a getter answers first, then a list's row count, then the default. A row
    // with none of these gives no value, which the checks treat as not known.
    if (r.get) return r.get(m.api());
    if (r.s.kind == Setting_Kind::list && r.get_list) {
        // A list's value is its row count.
        const std::string text = r.get_list(m.api());
        // "1,2;3,4" has one ';' and counts as 2 rows; an empty text is no row, not one.
        return text.empty() ? 0.0 : static_cast<double>(std::count(text.begin(), text.end(), ';') + 1);
    }
    return r.s.default_value;
}

// Choosing a style gives its parameters that the batch does not set their
// defaults: a style's record slots are shared with the other styles, so what
// they hold from another style is no value of this one's.
void add_style_defaults(const Settings_Table::Impl& t, std::vector<std::pair<const Setting_Row*, Setting_Check>>& parsed) {
    const Setting_Row* selector = nullptr;
    double style = 0;
    // Only a batch that gives code gets defaults added; a batch with just one parameter of the
    // current style leaves the style's other parameters as they are.
    for (const auto& [r, c] : parsed)
        if (r->s.key == "code" && !r->s.choices.empty()) {
            selector = r;
            style = c.value;
        }
    if (!selector) return;
    std::string name;
    for (const Setting_Choice& ch : selector->s.choices)
        if (static_cast<double>(ch.value) == style) name = ch.name;
    if (name.empty()) return;
    for (const Setting_Row& r : t.rows) {
        if (r.s.style != name || !r.s.default_value || r.s.kind == Setting_Kind::list) continue;
        bool given = false;
        for (const auto& [g, c] : parsed) given = given || g == &r;
        if (given) continue;
        Setting_Check c;
        c.ok = true;
        c.value = *r.s.default_value;
        parsed.emplace_back(&r, c);
    }
    // The additions stand at the end; sorting by row address restores the table's order, in which
    // set_many writes. The rows live in one vector, so address order is table order.
    std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// Checks the whole batch before the first write, so a refused value, style or rule changes nothing
// in the module. Writing is not undone: when a row fails, the rows before it stay written and
// those after it are not tried.
Outcome Driver::Module::set_many(const std::vector<std::pair<std::string, std::string>>& values, Unit_Mode mode) {
    Impl& m = *impl_;
    const Settings_Table::Impl& t = m.table.impl();
    std::vector<std::pair<const Setting_Row*, Setting_Check>> parsed;
    const Outcome checked =
        t.check_batch(values, mode, [&m](const Setting_Row& r) { return current_value(m, r); }, parsed);
    if (!checked.ok()) return m.last = checked;
    add_style_defaults(t, parsed);
    m.last = Outcome{};
    for (const auto& [r, c] : parsed) {
        if (r->s.kind == Setting_Kind::list) {
            std::vector<std::vector<double>> rows;
            std::size_t from = 0;
            // check has already rewritten the text into plain numbers with the full count of
            // columns in every row, so the split below needs no error handling.
            const std::string& text = c.list_text;
            while (from < text.size()) {
                const std::size_t semi = text.find(';', from);
                const std::string part = text.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
                // For "1,2;3,4" the first part is "1,2" and from becomes 4; the second finds no
                // ';', takes "3,4" and sets from to 7, the size, which ends the loop. An empty
                // text gives no rows, and set_list gets an empty vector.
                from = semi == std::string::npos ? text.size() : semi + 1;
                std::vector<double> cells;
                std::size_t f = 0;
                for (;;) {
                    const std::size_t comma = part.find(',', f);
                    // On the last cell comma is npos, and comma - f is still at least the
                    // remaining length, so substr stops at the end of the part.
                    cells.push_back(std::strtod(part.substr(f, comma - f).c_str(), nullptr));
                    if (comma == std::string::npos) break;
                    f = comma + 1;
                }
                rows.push_back(cells);
            }
            r->set_list(m.api(), rows);
        } else {
            r->set(m.api(), c.value);
        }
        const std::size_t at = static_cast<std::size_t>(r - t.rows.data());
        if (!m.api().get_outcome().ok()) {
            // What a failed write left in the module is not known: a setting
            // the module cannot report is not known until written again.
            if (at < m.written.size()) m.written[at] = false;
            m.remembered.erase(at);
            return m.last = m.api().get_outcome();
        }
        if (at < m.written.size()) m.written[at] = true;
        // Only rows without a getter need a remembered value, as get() reads the others back. For
        // a list c.value is its row count.
        if (!r->get) m.remembered[at] = c.value;
    }
    return m.last;
}

Outcome Driver::Module::set(std::string_view key, std::string_view text, Unit_Mode mode) {
    return set_many({{std::string(key), std::string(text)}}, mode);
}

Outcome Driver::Module::set(std::string_view key, double value) {
    const Setting* s = impl_->table.find(key);
    // The number goes through text so that it passes the same checks as a typed value. An unknown
    // key is formatted as well and is then refused by set_many, which names it.
    std::string text = s ? Table::number_text(*s, value) : sformat("%.17g", value);
    // A real value is its number, without a unit.
    if (s && s->kind == Setting_Kind::real && !std::isfinite(value)) text = "nan";
    return set(key, text, Unit_Mode::si);
}

std::optional<Setting_Range> Driver::Module::range(std::string_view key) {
    Impl& m = *impl_;
    const Settings_Table::Impl& t = m.table.impl();
    const Setting_Row* r = t.row(key);
    if (!r || (r->s.kind != Setting_Kind::integer && r->s.kind != Setting_Kind::real &&
               r->s.kind != Setting_Kind::raw_word))
        return std::nullopt;
    // Worked out from the values now, so a maximum that depends on the clock changes after the
    // clock is set; the limits in settings() stay those of the defaults.
    const Setting_Bounds b = t.current_bounds(*r, [&m](const Setting_Row& x) { return current_value(m, x); });
    Setting_Range out;
    out.min = b.min;
    out.max = b.max;
    out.min_exclusive = b.min_exclusive;
    out.text = b.range;
    out.smallest = b.min;
    // With an exclusive minimum of 0, a whole-number row gives floor(0) + 1 = 1; a real row with a
    // resolution of 0.01 gives 0.01, and one with no resolution above the minimum gives the next
    // double towards max.
    if (b.min_exclusive) {
        // The least value above min that the row takes: a whole number's
        // next one, a frequency's resolution.
        if (r->s.kind != Setting_Kind::real) out.smallest = std::floor(b.min) + 1;
        else if (r->s.resolution > b.min) out.smallest = r->s.resolution;
        else out.smallest = std::nextafter(b.min, b.max);
    }
    return out;
}

Outcome Driver::Module::set_defaults() {
    const Settings_Table::Impl& t = impl_->table.impl();
    // The default style's parameters go with it; the other styles' share
    // its record slots and are left out.
    std::string style;
    if (const Setting_Row* code = t.row("code"); code && code->s.default_value)
        for (const Setting_Choice& c : code->s.choices)
            if (static_cast<double>(c.value) == *code->s.default_value) style = c.name;
    std::vector<std::pair<std::string, std::string>> batch;
    for (const Setting_Row& r : t.rows) {
        const Setting& s = r.s;
        // One read-only row, or one parameter of another style, would make check_batch refuse the
        // whole batch, so such rows are dropped here rather than left to the check.
        if (!s.default_value || !s.writable || !r.set || s.kind == Setting_Kind::list ||
            (!s.style.empty() && s.style != style) || !s.same_as.empty())
            continue;
        batch.emplace_back(s.key, Table::number_text(s, *s.default_value));
    }
    return set_many(batch, Unit_Mode::si);
}

// Tries the sources from the most direct on: the module itself for reported rows, the API object's
// copy, the value remembered from a write, then the default. known tells whether the value can be
// taken as the module's. The reading carries its own outcome, and m.last is left as it was.
Setting_Reading Driver::Module::get(std::string_view key) {
    Impl& m = *impl_;
    const Settings_Table::Impl& t = m.table.impl();
    Setting_Reading out;
    const Setting_Row* r = t.row(key);
    if (!r) {
        out.outcome = refused(sformat("the %s table has no setting '%s'", family_name(m.family), std::string(key).c_str()));
        return out;
    }
    const std::size_t at = static_cast<std::size_t>(r - t.rows.data());
    const bool written = at < m.written.size() && m.written[at];
    if (r->s.kind == Setting_Kind::list) {
        out.text = r->get_list ? r->get_list(m.api()) : "";
        out.known = m.kind == Open_Kind::configure || written;
        out.value = 0;
        return out;
    }
    // A reported row is read from the module now, so a failed read makes the value not known
    // whatever was written before.
    if (r->s.reported && r->get) {
        out.value = r->get(m.api());
        out.outcome = m.api().get_outcome();
        out.known = out.outcome.ok();
    } else if (r->get) {
        out.value = r->get(m.api());
        // The getter returns a number in any case. It stands for the module's setting only after a
        // configure open or a successful write through this object.
        out.known = m.kind == Open_Kind::configure || written;
    } else if (const auto it = m.remembered.find(at); it != m.remembered.end()) {
        out.value = it->second;
        out.known = true;
    } else if (m.kind == Open_Kind::configure && r->s.default_value) {
        out.value = *r->s.default_value;
        out.known = true;
    } else {
        out.known = false;
    }
    if (!out.known) {
        out.text.assign(1, '-');
        return out;
    }
    out.text = Table::value_text(r->s, out.value);
    return out;
}

Outcome Driver::Module::load_file(const std::string& path) {
    Impl& m = *impl_;
    if (!m.has_record()) return m.last = not_supported(sformat("a %s module has no waveform record to read a file into", family_name(m.family)));
    m.api().wf_load(path);
    return m.last = m.api().get_outcome();
}

Outcome Driver::Module::load_samples(std::span<const int16_t> codes, std::span<const uint8_t> markers) {
    Impl& m = *impl_;
    if (!family_plays_samples(m.family)) return m.last = not_supported(sformat("a %s module plays no user samples", family_name(m.family)));
    m.api().user_samples(codes, markers);
    return m.last = m.api().get_outcome();
}

Outcome Driver::Module::load_samples(std::span<const double> values, std::span<const uint8_t> markers) {
    Impl& m = *impl_;
    if (!family_plays_samples(m.family)) return m.last = not_supported(sformat("a %s module plays no user samples", family_name(m.family)));
    m.api().user_samples(values, markers);
    return m.last = m.api().get_outcome();
}

Outcome Driver::Module::command(const std::string& line) {
    // The parser drops the last character it gets. Without the added line end, "stop" would arrive
    // as "sto".
    impl_->parser(line + "\n");
    return impl_->last = impl_->api().get_outcome();
}

std::string asic_status_note(Verb v, const Module_Status& s) {
    if ((v != Verb::arm && v != Verb::run) || s.armed()) return "";
    return "it did not arm; a module whose memory holds no waveform does not (a download gives it one)";
}

bool family_has_memory(Family family) { return family_driver(family).has_memory; }
bool family_plays_samples(Family family) { return family_driver(family).plays_samples; }
bool Driver::Module::command_taken() const { return impl_->api().command_taken(); }

std::vector<std::string> Driver::Module::command_keywords() const { return impl_->command_keywords(); }
bool Driver::Module::has_memory() const { return impl_->has_memory(); }

void Driver::Module::flush_messages() { impl_->api().flush_messages(); }

std::string Driver::Module::talk() {
    Common_API& a = impl_->api();
    a.update();
    return a.Talk;
}

std::string Driver::Module::talk2() {
    Common_API& a = impl_->api();
    a.update();
    return a.Talk2;
}

bool Driver::Module::has_progress_phases() const { return impl_->has_progress_phases(); }
void Driver::Module::set_progress_observer(Progress_Observer observer) { impl_->api().set_progress_observer(std::move(observer)); }
uint16_t Driver::Module::progress() const { return impl_->api().get_progress(); }
Memory_Picture Driver::Module::generator_picture() { return impl_->generator_picture(); }
Wrapped_Samples Driver::Module::wrapped_samples() { return impl_->wrapped_samples(); }

namespace {

std::unique_ptr<Driver::Module> make_module(Family f) {
    std::unique_ptr<Driver::Module::Impl> impl = family_driver(f).make();
    impl->family = f;
    impl->product_id = family_product_id(f);
    return std::make_unique<Driver::Module>(std::move(impl));
}

// Runs after open or preview, since the module id, the clock and the FPGA's presence are taken
// from the API object.
void build_table(Driver::Module::Impl& m) {
    const Family_Driver& d = family_driver(m.family);
    auto t = std::make_unique<Settings_Table::Impl>();
    t->family = m.family;
    t->context.module_id = m.api().get_module_id();
    t->context.clock = m.api().get_Clock();
    if (t->context.clock <= 0) t->context.clock = d.default_clock;
    t->context.fpga = m.api().get_is_fpga_exist();
    d.build_table(*t);
    t->finish();
    // One flag per row, counted before t is moved away; set_many and get index it by row position.
    m.written.assign(t->rows.size(), false);
    m.table = Settings_Table(std::move(t));
}

}  // namespace

// Settles the product id and category, maps them to a family, opens the module and builds its
// table. When the open itself fails the module is still returned, with the failure in outcome;
// without a match or a family, module is not set.
Opened_Module open_module(uint32_t sn, Open_Kind kind, const Open_Options& options) {
    Opened_Module out;
    std::optional<uint32_t> pid = options.product_id, cat = options.cat;
    if (pid && !cat) {
        // The product id is known: its modules alone are walked.
        USB::USB_Group group;
        group.ini(*pid);
        for (int i = 0; i < group.count && !cat; ++i)
            if (group.sn_list[i] == sn) cat = group.info_list[static_cast<std::size_t>(i)].cat;
        group.kill();
    }
    if (!pid) {
        bool found = false;
        // Without a product id the serial number alone decides: the first match in the list is
        // taken, and its category replaces one given in the options.
        for (const Module_Entry& e : list_modules(false).modules)
            if (e.sn == sn && (!pid || e.product_id == *pid)) {
                pid = e.product_id;
                cat = e.cat;
                found = true;
                break;
            }
        if (!found) cat.reset();
    }
    // When the options give both product id and category, the bus is not searched at all, and an
    // absent module shows only when it is opened.
    if (!pid || !cat) {
        out.outcome.code = Outcome_Code::not_found;
        out.outcome.message = sformat("no module with serial number %u on the bus", sn);
        return out;
    }
    const std::optional<Family> f = family_of(*pid, *cat);
    if (!f) {
        out.outcome.code = Outcome_Code::not_supported;
        out.outcome.message = sformat("module %u (product id 0x%04X, category %u) is of no family this library drives",
                                      sn, *pid, *cat);
        return out;
    }
    out.module = make_module(*f);
    Driver::Module::Impl& m = out.module->impl();
    m.sn = sn;
    m.kind = kind;
    m.last = m.open(sn, kind, options);
    build_table(m);
    out.outcome = m.last;
    return out;
}

// Needs no hardware: preview hands the model's id to the API object, and build_table reads it back
// from there. An id foreign to the family gives null.
std::unique_ptr<Driver::Module> preview_module(Family family, uint32_t module_id) {
    if (!family_driver(family).has_module_id(module_id)) return nullptr;
    std::unique_ptr<Driver::Module> m = make_module(family);
    m->impl().kind = Open_Kind::look;
    m->impl().preview(module_id);
    build_table(m->impl());
    return m;
}

// Asks the families in the order of family_drivers(); the first that has the id wins, and an id no
// family has gives null.
std::unique_ptr<Driver::Module> preview_module(uint32_t module_id) {
    for (const Family_Driver* d : family_drivers())
        if (d->has_module_id(module_id)) return preview_module(d->family, module_id);
    return nullptr;
}

}  // namespace DOZ
