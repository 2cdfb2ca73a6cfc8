/*
 * Passes a caller's requests on to the AWG_CLR object that AWG_API owns, reached through native().
 * Opening a module by serial number runs module_ini, which sets defaults and then lets categorize
 * overwrite them from the model table. The waveform methods share one record, wave.wf: setters
 * fill it, generator_samples and wrapped_samples run the generator over it, and download_fit
 * compares its length with the free memory. style_info, command_keywords and model_info read
 * tables only and do not touch the module object.
 */
#include <kavex/awg_api.h>

#include <algorithm>
#include <stdexcept>

#include "api/family_api.h"
#include "device/signature_manager.h"
#include "families/awg/awg_clr.h"
#include "families/awg/awg_models.h"
#include "memory/user_page.h"
#include "waveform/waveform.h"
#include "support/format.h"

namespace DOZ::AWG {

// awg is created in the initialiser list because the body already reaches it, directly and through
// native().
AWG_API::AWG_API() : awg(std::make_unique<AWG_CLR>()) {
    family_start(*this, *awg, nullptr, nullptr);  // the AWG family writes no start-up lines
    Common_API::ini();
    Common_API_AWG::ini();
    set_progress(0);
    op = 0;
    native().DAC_reset(1);
    set_user_page(0);
    family_setup_file(*this, "awg_cfg.ini");
}

// An object that has been disposed is not released a second time.
AWG_API::~AWG_API() {
    if (!is_disposed()) release();
}

// Hands over both steps, the release of awg and the base class's Dispose, as callbacks;
// family_dispose decides when they run.
void AWG_API::Dispose(bool disposing) {
    family_dispose([this] { release(); }, [this, disposing] { Common_API_AWG::Dispose(disposing); });
}

// A call after the release ends in this exception instead of a null dereference. The method can be
// const and still return a changeable object, because a const unique_ptr does not make its target
// const.
AWG_CLR& AWG_API::native() const {
    if (!awg) throw std::logic_error("AWG_API: the module object was released by Dispose");
    return *awg;
}

void AWG_API::release() {
    family_release(*this, awg);
}

void AWG_API::ini(int32_t sn) {
    const Operation scope(*this);
    // Must be set before device_ini, since this overload passes on only the serial number.
    native().pid = PID;
    native().device_ini(static_cast<uint32_t>(sn));
    module_ini();
    // The qualified name runs the base class's steps in addition to the AWG ones just done.
    Common_API::module_ini();
    native().redirect_by_sn();
    native().DAC_reset(1);
}

// Unlike the overload above, this takes the product id from the caller and leaves the set-up after
// opening to Common_API_AWG::ini.
void AWG_API::ini(uint32_t pid, uint16_t sn) {
    const Operation scope(*this);
    native().device_ini(pid, sn);
    Common_API_AWG::ini();
}

void AWG_API::module_ini() {
    const Operation scope(*this);
    // Defaults for a model whose table row gives no RAM figures. They have to be set before
    // categorize, which overwrites them with the row's values; set afterwards, they would wipe
    // those out.
    native().module.ram_number = 3;
    native().module.ram_banks = 1;
    native().asic.div(1);
    categorize();
    set_gal_rst(false);
    // On and then off again: the pair gives a pulse, so both calls are needed and in this order.
    set_gal_pre(true);
    set_gal_pre(false);
    set_gal_rsel(false);
    set_gal_resel(true);
    set_gal_sesel(false);
}

// Takes over only what the table row gives. In the signed fields a negative number means not given
// and leaves the current value, while 0 is a real value and is stored.
void AWG_API::apply_model(const AWG_Model& m) {
    AWG_CLR& d = native();
    set_module_id(m.module_id);
    if (m.asic) {
        set_version_asic(AWG_ASIC_VERSION);
        set_VREF_write(m.vref_write);
    }
    if (m.intnp_bit >= 0) d.module.intnp_bit = static_cast<uint8_t>(m.intnp_bit);
    if (m.control_ram >= 0) d.module.intnp_ram = static_cast<int16_t>(m.control_ram);
    if (m.control_half >= 0) d.module.intnp_bank = static_cast<int16_t>(m.control_half);
    if (m.rams >= 0) d.module.ram_number = static_cast<int16_t>(m.rams);
    if (m.halves >= 0) d.module.ram_banks = static_cast<int16_t>(m.halves);
    if (m.categorize_line != nullptr) d.log.report(m.categorize_line);
    d.common.assign_module_name(m.name);
    // Zero leaves both the page count and the pages alone. Otherwise the purge follows the new
    // total.
    if (m.total_pages != 0) {
        d.pages.total_pn_set(m.total_pages);
        d.pages.purge();
    }
    // Only ever switches fpga_exist on; a row without an FPGA leaves it as it was. sgn_manager may
    // be null and is tested first.
    if (m.fpga) {
        d.fpga.fpga_exist = true;
        if (sgn_manager) sgn_manager->eprom_sgn_exist_set(m.eprom_signatures);
    }
}

void AWG_API::categorize() {
    const Operation scope(*this);
    AWG_CLR& d = native();
    // A subcategory and aux pair without a row changes nothing, and the lines below then report
    // the values already set.
    if (const AWG_Model* m = awg_model(get_device_subcat(), get_device_aux())) apply_model(*m);
    d.log.report(static_cast<int32_t>(get_device_cat()), "Device CAT:    %d\n");
    d.log.report(static_cast<int32_t>(get_device_subcat()), "Device SUBCAT: %d\n");
    d.log.report(static_cast<int32_t>(get_device_aux()), "Device AUX:    %d\n");
    d.log.report(static_cast<int32_t>(d.module.ram_number), "RAM Number:    %d\n");
    d.log.report(static_cast<int32_t>(d.module.intnp_ram), "RAM Control:   %d\n");
    d.log.report(d.module.intnp_bank != 0 ? "High" : "Low", "RAM Control Half Word: %s\n");
    d.log.report(static_cast<int32_t>(d.module.intnp_bit), "QNP bit: %d\n");
    // Each bank counts for 18 bits: 1 bank reports 18, 2 banks report 36.
    d.log.report(static_cast<int32_t>(18 * d.module.ram_banks), "RAM Bit Count: %d\n");
    d.log.report(d.fpga.fpga_exist, "FPGA Exist:    %s\n");
}

void AWG_API::parser(const std::string& command) { const Operation scope(*this); family_parser(*this, native(), command, "AWG CMD: %s\n"); }

void AWG_API::ini_WF_manager() {
    const Operation scope(*this);
    Common_API::ini_WF_manager();
    // Set after the base class's set-up, so that these marker values are the ones that stand.
    native().wave.wf->marker1 = 0;
    native().wave.wf->marker2 = 8;
}

uint64_t AWG_API::memory_data(uint32_t address) { const Operation scope(*this); return native().wave.fc(address); }

namespace {

// The literal generator over the record's addresses (the delay and the
// data), started as a download's RAM pass starts it: each(address, value),
// the value before the generator keeps its low 12 bits.
template <class F>
void each_sample(WAVEFORM& wave, F&& each) {
    const WF& r = *wave.wf;
    const uint32_t code = static_cast<uint32_t>(r.code);
    // Added in 64 bits, as delay and length together may pass the 32-bit range. A delay of 10 and
    // a length of 100 give the addresses 0 to 109.
    const uint64_t total = static_cast<uint64_t>(r.delay) + r.data_length;
    // window_length and ini come before the first fc1 call, in the order a pass needs. Both act on
    // the shared wave object, so even a mere look at the samples changes its working state.
    wave.window_length = r.data_length;
    wave.ini();
    for (uint64_t a = 0; a < total; ++a) each(static_cast<uint32_t>(a), code, wave.fc1(static_cast<uint32_t>(a), code));
}

// The old count is tested, so only the first call stores its address: wraps at 5 and 9 leave first
// at 5 and count at 2.
void note_wrap(Wrapped_Samples& w, uint64_t address) {
    if (w.count++ == 0) w.first = address;
}

}  // namespace

// Runs the generator once over the record and returns a code and a marker byte for each address,
// the wrapped samples, and the sample at which each user page of a download would start.
AWG_API::Generator_Samples AWG_API::generator_samples() {
    const Operation scope(*this);
    AWG_CLR& n = native();
    WAVEFORM& wave = n.wave;
    const WF& r = *wave.wf;
    const uint64_t total = static_cast<uint64_t>(r.delay) + r.data_length;
    Generator_Samples d;
    d.codes.reserve(total);
    d.markers.reserve(total);
    d.wraps.total = total;
    each_sample(wave, [&](uint32_t addr, uint32_t code, uint32_t value) {
        // fc's code: the value's low 12 bits, through the function mask.
        d.codes.push_back(static_cast<uint16_t>(value & 0xFFFu & wave.function_mask));
        // Bit j holds marker j: with markers 0 and 2 on and marker 1 off the byte is 5.
        d.markers.push_back(static_cast<uint8_t>(wave.marker_bit(0, addr, code) | wave.marker_bit(1, addr, code) << 1 |
                                                 wave.marker_bit(2, addr, code) << 2));
        // Tested on the value before masking, as the code alone no longer shows the lost bits:
        // 0x1005 keeps only 0x005.
        if (value > 0xFFFu) {
            // Allocated at the first wrap, so an empty list means that no sample wrapped.
            if (d.wrapped.empty()) d.wrapped.assign(total, false);
            d.wrapped[addr] = true;
            note_wrap(d.wraps, addr);
        }
    });
    // The download's word count: samples per word index, rounded up to 4 words.
    const uint32_t upage_words = n.pages.upage_size_get();
    // The lower limit of 1 guards the division below against a layout that reports 0 samples per
    // word.
    const uint32_t spw = std::max<uint32_t>(1, samples_per_word(wave.module().module_id()));
    // With 10 samples at 4 to a word this gives 3 words, and the next line rounds them up to 4.
    uint32_t words = static_cast<uint32_t>((total + spw - 1) / spw);
    words = (words + 3) / 4 * 4;
    const int pages = static_cast<int>((words + upage_words - 1) / upage_words);
    uint64_t at = 0;
    for (uint32_t w : distribute_upage_words(words, pages, upage_words)) {
        // at is the first sample of the page. Page shares of 8 and 4 words at 4 samples each start
        // at samples 0 and 32. Rounding up can leave a page that begins past the last sample, and
        // such a page gets no entry.
        if (at < total) d.page_starts.push_back(static_cast<uint32_t>(at));
        at += static_cast<uint64_t>(w) * spw;
    }
    return d;
}

Wrapped_Samples AWG_API::wrapped_samples() {
    const Operation scope(*this);
    AWG_CLR& n = native();
    Wrapped_Samples w;
    w.total = static_cast<uint64_t>(n.wave.wf->delay) + n.wave.wf->data_length;
    // The pass's set-up reports (a PN generator's) stay out of the function
    // log: this is a look at the record, not a download.
    const bool was_on = n.log.is_on();
    n.log.log_off();
    each_sample(n.wave, [&](uint32_t addr, uint32_t, uint32_t value) {
        // The same test as in generator_samples, but here only the count and the first address are
        // kept.
        if (value > 0xFFFu) note_wrap(w, addr);
    });
    // Switched back on only if it was on before, so a log the caller had turned off stays off.
    if (was_on) n.log.log_on();
    return w;
}

namespace {

// The style record of a code, or null for a code without one.
const WF_style* style_of(const WAVEFORM& w) {
    const int32_t code = w.wf->code;
    if (code < 0 || static_cast<uint32_t>(code) >= style_count) return nullptr;
    return &w.styles[static_cast<std::size_t>(code)];
}

// Does no range check. Methods here that index the style table themselves go through style_of,
// which returns null for a code out of range.
uint32_t current_code(const WAVEFORM& w) { return static_cast<uint32_t>(w.wf->code); }

}  // namespace

std::string AWG_API::style() { const Operation scope(*this); return native().wave.style_name(current_code(native().wave)); }
uint32_t AWG_API::para_n() { const Operation scope(*this); return native().wave.para_n(current_code(native().wave)); }
uint32_t AWG_API::para_width(uint32_t j) { const Operation scope(*this); return native().wave.para_width(current_code(native().wave), j); }

std::string AWG_API::para_name(int32_t i) {
    const Operation scope(*this);
    const WF_style* s = style_of(native().wave);
    // A code without a style or an index past the list gives an empty string, not an error;
    // waveform_parameter_type returns 0 in the same cases.
    if (s == nullptr || i < 0 || static_cast<std::size_t>(i) >= s->para_name.size()) return std::string();
    return s->para_name[static_cast<std::size_t>(i)];
}

uint8_t AWG_API::waveform_parameter_type(int32_t i) {
    const Operation scope(*this);
    const WF_style* s = style_of(native().wave);
    if (s == nullptr || i < 0 || static_cast<std::size_t>(i) >= s->para_type.size()) return 0;
    return s->para_type[static_cast<std::size_t>(i)];
}

// A code without a style counts as needing no list; get_need_double treats it the same way.
bool AWG_API::get_need_list() {
    const WF_style* s = style_of(native().wave);
    return s != nullptr && (s->flags & WF_style::need_list) != 0;
}

bool AWG_API::get_need_double() {
    const WF_style* s = style_of(native().wave);
    return s != nullptr && (s->flags & WF_style::need_double) != 0;
}

void AWG_API::para_grid_ini(uint32_t rows, uint32_t cols) { const Operation scope(*this); native().wave.para_grid_ini(rows, cols); }

void AWG_API::para_grid_assign(uint32_t row, uint32_t col, double v) {
    const Operation scope(*this);
    native().wave.para_grid_assign_member(row, col, v);
}

void AWG_API::set_para_u(int32_t i, uint64_t x) {
    const Operation scope(*this);
    WF& r = *native().wave.wf;
    // Two limits apply: para_n_u is how many parameters the record uses, PARA_MAX how many the
    // array can hold. An index outside either is ignored without a report, so para_n_u has to be
    // right before values are set. Only the low 32 bits of x are stored.
    if (i >= 0 && i < r.para_n_u && i < WF::PARA_MAX) r.para_u[static_cast<std::size_t>(i)] = static_cast<uint32_t>(x);
}

void AWG_API::set_para_d(int32_t i, double x) {
    const Operation scope(*this);
    WF& r = *native().wave.wf;
    if (i >= 0 && i < r.para_n_d && i < WF::PARA_MAX) r.para_d[static_cast<std::size_t>(i)] = x;
}

// Returns 0 for the indexes that set_para_u ignores, so the result alone does not tell a zero
// parameter from a missing one.
uint64_t AWG_API::get_para_u(int32_t i) {
    const WF& r = *native().wave.wf;
    return (i >= 0 && i < r.para_n_u && i < WF::PARA_MAX) ? r.para_u[static_cast<std::size_t>(i)] : 0;
}

double AWG_API::get_para_d(int32_t i) {
    const WF& r = *native().wave.wf;
    return (i >= 0 && i < r.para_n_d && i < WF::PARA_MAX) ? r.para_d[static_cast<std::size_t>(i)] : 0.0;
}

void AWG_API::set_wv_full_scale(int16_t x) {
    const Operation scope(*this);
    // A shift by 32 or more, or by a negative count, has no 32-bit value.
    if (x < 1 || x > 32) return;
    // x is a width in bits and the stored value is its top bit: 12 stores 0x800, and 32 stores
    // 0x80000000.
    native().wave.full_scale = 1u << (x - 1);
    native().log.report(native().wave.full_scale, "Full Scale -> %X\n");
}

// Undoes set_wv_full_scale by counting shifts until nothing is left: 0x800 gives 12. A full scale
// of 0 gives 0.
int16_t AWG_API::get_wv_full_scale() {
    int16_t n = 0;
    for (uint32_t v = native().wave.full_scale; v != 0 && n < 32; v >>= 1) ++n;
    return n;
}

void AWG_API::set_wv_scaling_factor(double v) {
    const Operation scope(*this);
    native().wave.scaling_factor = v;
    native().log.report(v, "Scaling FActor -> %g\n");
}
double AWG_API::get_wv_scaling_factor() { return native().wave.scaling_factor; }

void AWG_API::set_isinc_on(bool on) {
    const Operation scope(*this);
    native().wave.isinc_on = on;
    native().log.report(on ? "ON" : "OFF", "Inverse SINC Filter: %s\n");
}
bool AWG_API::get_isinc_on() { return native().wave.isinc_on; }

void AWG_API::set_window(uint8_t w) {
    const Operation scope(*this);
    native().wave.window = w;
    native().log.report(static_cast<int32_t>(w), "Window Select %d\n");
}
uint8_t AWG_API::get_window() { return static_cast<uint8_t>(native().wave.window); }

void AWG_API::set_isinc_scaling_factor(double g) {
    const Operation scope(*this);
    native().wave.isinc_scaling_factor = g;
    native().log.report(g, "G_isinc -> %g\n");
}
double AWG_API::get_isinc_scaling_factor() { return native().wave.isinc_scaling_factor; }

void AWG_API::set_isinc_freq_scaling_factor(double f) {
    const Operation scope(*this);
    native().wave.isinc_freq_scaling_factor = f;
    native().log.report(f, "F_isinc -> %g\n");
}
double AWG_API::get_isinc_freq_scaling_factor() { return native().wave.isinc_freq_scaling_factor; }

void AWG_API::set_Clock_Frequency(double hz) {
    const Operation scope(*this);
    Common_API::set_Clock_Frequency(hz);
    // Read only after the base class has set the clock, so the DAC selection follows the signature
    // current at that point. Without a signature the selection is 0.
    const SIGNATURE* s = native().common.current_signature;
    set_dac_sel(s != nullptr ? s->sel : 0);
}

void AWG_API::set_dac_sel(uint8_t v) { const Operation scope(*this); native().DAC_select(v); }
// The _a and _b setters here and below differ only in the index they pass, 0 or 1.
void AWG_API::set_avc_a(uint32_t v) { const Operation scope(*this); native().specific.AVC(0, v); }
void AWG_API::set_avc_b(uint32_t v) { const Operation scope(*this); native().specific.AVC(1, v); }
void AWG_API::set_dctl_a(uint32_t v) { const Operation scope(*this); native().specific.DCTL(0, v); }
void AWG_API::set_dctl_b(uint32_t v) { const Operation scope(*this); native().specific.DCTL(1, v); }
void AWG_API::set_rz_a(bool on) { const Operation scope(*this); native().specific.RZ(0, on); }
void AWG_API::set_rz_b(bool on) { const Operation scope(*this); native().specific.RZ(1, on); }
void AWG_API::set_awg680_ladcc(uint32_t v) { const Operation scope(*this); native().specific.awg680_ladcc(v); }
void AWG_API::set_awg680_ladctl(uint32_t v) { const Operation scope(*this); native().specific.awg680_ladctl(v); }

}  // namespace DOZ::AWG

namespace DOZ::AWG {

// The class repeats these two limits as constants of its own; the build stops if they drift from
// the tables behind them.
static_assert(AWG_API::STYLE_COUNT == style_count && AWG_API::PARA_MAX == WF::PARA_MAX);

Download_Fit AWG_API::download_fit() {
    const Operation scope(*this);
    const AWG_CLR& n = native();
    const WF& r = *n.wave.wf;
    Download_Fit f;
    f.samples = static_cast<uint64_t>(r.delay) + r.data_length;
    const uint32_t spw_layout = samples_per_word(n.common.module_id);
    const uint64_t spw = spw_layout ? spw_layout : 4;  // as the download counts a model without a layout
    // The current user page is recycled first: its uPages count as free.
    const auto& page = n.pages.user_page(static_cast<std::size_t>(n.pages.current));
    // A negative count is taken as 0; converted to uint64_t as it stands, it would become a huge
    // number of free pages.
    f.free_pages = static_cast<uint64_t>(std::max<int>(0, n.pages.available)) +
                   (page.exist() ? static_cast<uint64_t>(std::max<int>(0, page.page_count)) : 0);
    // Rounded down to a multiple of 4 words: room for 1002 words counts as 1000.
    f.words_max = f.free_pages * n.pages.upage_size_get() / 4 * 4;
    // Capped at the largest 32-bit number, because a plain cast of a longer record would wrap to a
    // small count and seem to fit.
    f.words = AWG610::download_words(n.common.module_id, static_cast<uint32_t>(std::min<uint64_t>(f.samples, 0xFFFFFFFFu)));
    // The longest data that fits after the delay. 1000 words of 4 samples with a delay of 100
    // leave 3900. The comparison guards the unsigned subtraction: a delay of 5000 gives 0, not a
    // wrapped number.
    f.length_max = f.words_max * spw > r.delay ? f.words_max * spw - r.delay : 0;
    return f;
}

Style_Info AWG_API::style_info(uint32_t code) {
    // Built on the first call and kept for later ones; the language makes this initialisation run
    // once even when threads race.
    static const Style_Table table = [] {
        Style_Table t;
        setup_style(t);
        return t;
    }();
    Style_Info info;
    // An unknown code returns the default-constructed info, not an error.
    if (code >= style_count) return info;
    const WF_style& s = table[code];
    info.name = s.name;
    info.need_list = (s.flags & WF_style::need_list) != 0;
    info.need_double = (s.flags & WF_style::need_double) != 0;
    // Stops at the shorter of the style's parameter count and its name list. A parameter without a
    // type entry is reported as not being a double.
    for (uint32_t j = 0; j < s.n && j < s.para_name.size(); ++j)
        info.params.push_back({s.para_name[j], j < s.para_type.size() &&
                                                   s.para_type[j] == static_cast<uint8_t>(Waveform_Parameter_Type::d)});
    return info;
}

std::vector<std::string> AWG_API::command_keywords() {
    // The common keywords come first and the AWG ones after them; a word in both lists appears
    // twice.
    std::vector<std::string> w = DOZ_Common_Parser::keywords();
    for (auto& k : AWG_Parser::keywords()) w.push_back(std::move(k));
    return w;
}

std::optional<Model_Info> AWG_API::model_info(uint32_t subcat, uint32_t aux) {
    const AWG_Model* row = awg_model(subcat, aux);
    if (row == nullptr) return std::nullopt;
    const AWG_Model& m = *row;
    Model_Info i;
    // A std::string must not be built from a null pointer, so a row without a name gives an empty
    // one.
    i.name = m.name ? m.name : "";
    i.module_id = m.module_id;
    i.asic = m.asic;
    i.vref_write = m.vref_write;
    i.total_pages = m.total_pages;
    // Copied as they stand in the row, so a negative number means here, as in apply_model, that
    // the model keeps the default.
    i.rams = m.rams;
    i.halves = m.halves;
    i.intnp_bit = m.intnp_bit;
    i.control_ram = m.control_ram;
    i.control_half = m.control_half;
    i.fpga = m.fpga;
    i.eprom_signatures = m.eprom_signatures;
    return i;
}

}  // namespace DOZ::AWG
