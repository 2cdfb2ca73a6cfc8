/*
 * Draws a waveform record as a picture with cairo: the code trace, page boundaries, wrapped
 * samples and three marker lanes, all over one address axis. write_plot makes a PNG or SVG file
 * and plot_svg fills a string; both check the size, run the same draw function and turn the
 * surface's status into an error text. Drawing knows nothing of the output format. Each plot ends
 * by releasing the font caches, which has to wait until its cairo objects are destroyed.
 */
#include "plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

namespace kavex_tool {

namespace {

// Margins and lane sizes in pixels. The three lanes with their gaps take 3 * (14 + 4) = 54, so in
// a picture 400 high the plot area ends at 400 - 34 - 54 = 312.
constexpr double LEFT = 64, RIGHT = 16, TOP = 28, BOTTOM = 34, LANE = 14, LANE_GAP = 4;
constexpr double CODE_MAX = 4095.0;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A round step for about `target` ticks over `span`.
double tick_step(double span, int target) {
    // The span must be above zero for the logarithm. For a span of 999 and 10 ticks, raw is 99.9
    // and p is 10; 1, 2 and 5 times p are too small, so the step is 100.
    const double raw = span / target;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

// Draws s aligned at x (0 left, 0.5 centre, 1 right), kept within
// [0, max_x] so that a label at the border is never cut.
void text_at(cairo_t* cr, double x, double y, const std::string& s, double align_x, double max_x = 1e9) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // The inner max keeps the upper bound from going below zero, which clamp does not allow; a
    // label wider than the room starts at 0.
    const double left = std::clamp(x - e.width * align_x, 0.0, std::max(0.0, max_x - e.width));
    // Subtracting the bearing places the visible edge of the first letter at `left`, not the pen
    // origin.
    cairo_move_to(cr, left - e.x_bearing, y);
    cairo_show_text(cr, s.c_str());
}

void draw(cairo_t* cr, const Plot_Data& d, double w, double h) {
    const double lanes = 3 * (LANE + LANE_GAP);
    const double x0 = LEFT, x1 = w - RIGHT, y0 = TOP, y1 = h - BOTTOM - lanes;
    const std::size_t n = d.codes.size();
    // With one sample or none the span is set to 1, since xa divides by it and tick_step takes its
    // logarithm.
    const double span = n > 1 ? static_cast<double>(n - 1) : 1.0;
    auto xa = [&](double a) { return x0 + (x1 - x0) * a / span; };
    auto yc = [&](double c) { return y1 - (y1 - y0) * c / CODE_MAX; };

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);

    // Grid, ticks and labels.
    cairo_set_line_width(cr, 1);
    for (int c = 0; c <= 4096; c += 512) {
        // The last step, 4096, is held to 4095, so the top line is labelled 0xFFF. The added 0.5
        // centres a line one pixel wide on a pixel row; on a whole coordinate it would smear over
        // two.
        const double code = std::min<double>(c, CODE_MAX), y = std::round(yc(code)) + 0.5;
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, x0, y);
        cairo_line_to(cr, x1, y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%03X", static_cast<unsigned>(code));
        text_at(cr, x0 - 6, y + 4, buf, 1.0);
    }
    const double step = tick_step(span, 10);
    // The small margin keeps the last tick when repeated addition lands just above the span.
    for (double a = 0; a <= span + 1e-9; a += step) {
        const double x = std::round(xa(a)) + 0.5;
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, x, y1);
        cairo_line_to(cr, x, y1 + 4);
        cairo_stroke(cr);
        char buf[24];
        std::snprintf(buf, sizeof buf, "%.0f", a);
        text_at(cr, x, h - 8, buf, 0.5, w - 4);
    }
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, x1 - x0, y1 - y0);
    cairo_stroke(cr);
    text_at(cr, x0, 18, d.title, 0.0);
    if (d.wrapped_count) {
        cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
        text_at(cr, x1, 18, std::to_string(d.wrapped_count) + " wrapped (red): code over sample address", 1.0);
        cairo_set_source_rgb(cr, 0, 0, 0);
    } else {
        text_at(cr, x1, 18, "code over sample address", 1.0);
    }

    // uPage boundaries.
    const double dash[] = {4, 3};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
    for (std::size_t i = 0; i < d.page_starts.size(); ++i) {
        const double x = std::round(xa(d.page_starts[i])) + 0.5;
        cairo_move_to(cr, x, y0);
        cairo_line_to(cr, x, y1 + lanes);
        cairo_stroke(cr);
        text_at(cr, x + 3, y0 + 12, "uPage " + std::to_string(i), 0.0);
    }
    // The dash pattern stays in force until it is cleared, and the trace below must be solid.
    cairo_set_dash(cr, nullptr, 0, 0);

    // The trace: every sample, or each pixel column's range when they are dense.
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
    // At most two samples per pixel are joined one by one. A picture 1000 wide has 920 pixels of
    // plot, so this holds up to 1840 samples.
    if (n > 0 && static_cast<double>(n) <= 2 * (x1 - x0)) {
        cairo_move_to(cr, xa(0), yc(d.codes[0]));
        for (std::size_t a = 1; a < n; ++a) cairo_line_to(cr, xa(static_cast<double>(a)), yc(d.codes[a]));
        // A single sample has no neighbour to join, so its level is drawn across the whole width.
        if (n == 1) cairo_line_to(cr, x1, yc(d.codes[0]));
        cairo_stroke(cr);
    } else if (n > 0) {
        const int cols = static_cast<int>(x1 - x0);
        for (int c = 0; c < cols; ++c) {
            // Each column starts where the one before ended, so no sample is skipped and a peak of
            // one sample still shows. With 9200 samples in 920 columns, column 0 covers samples 0
            // to 9.
            const std::size_t from = n * static_cast<std::size_t>(c) / static_cast<std::size_t>(cols);
            const std::size_t to = std::max(from + 1, n * static_cast<std::size_t>(c + 1) / static_cast<std::size_t>(cols));
            const auto [lo, hi] = std::minmax_element(d.codes.begin() + static_cast<long>(from),
                                                      d.codes.begin() + static_cast<long>(std::min(to, n)));
            // The half pixel at both ends gives a column whose samples are all equal a stroke one
            // pixel long instead of none.
            cairo_move_to(cr, x0 + c + 0.5, yc(*lo) + 0.5);
            cairo_line_to(cr, x0 + c + 0.5, yc(*hi) - 0.5);
        }
        cairo_stroke(cr);
    }

    // Wrapped samples: a red tick below the top edge in each column that
    // holds one, and a red dot on each when the samples are sparse.
    if (!d.wrapped.empty() && n > 0) {
        cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
        // Dots are drawn only with at least four pixels per sample, so 920 pixels allow up to 230
        // samples.
        const bool sparse = static_cast<double>(n) <= (x1 - x0) / 4;
        // Lies left of the plot area, so the first tick is always drawn. Comparing with just the
        // previous tick is enough because x never decreases.
        double last = -1;
        for (std::size_t a = 0; a < n && a < d.wrapped.size(); ++a) {
            if (!d.wrapped[a]) continue;
            const double x = std::round(xa(static_cast<double>(a))) + 0.5;
            if (sparse) {
                // The dot comes before the column test, so samples that share a tick still get a
                // dot each.
                cairo_arc(cr, xa(static_cast<double>(a)), yc(d.codes[a]), 2.5, 0, 2 * M_PI);
                cairo_fill(cr);
            }
            if (x == last) continue;
            last = x;
            cairo_move_to(cr, x, y0 + 1);
            cairo_line_to(cr, x, y0 + 9);
            cairo_stroke(cr);
        }
    }

    // Marker lanes: filled where the marker is set.
    for (int m = 0; m < 3; ++m) {
        const double ly = y1 + LANE_GAP + m * (LANE + LANE_GAP);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Gives "M1" to "M3" for marker bits 0 to 2.
        const char lane[3] = {'M', static_cast<char>('1' + m), '\0'};
        text_at(cr, x0 - 6, ly + LANE - 3, lane, 1.0);
        cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
        cairo_rectangle(cr, x0, ly, x1 - x0, LANE);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.15, 0.6, 0.25);
        std::size_t a = 0;
        while (a < d.markers.size() && a < n) {
            if (!((d.markers[a] >> m) & 1)) {
                ++a;
                continue;
            }
            const std::size_t start = a;
            while (a < d.markers.size() && a < n && ((d.markers[a] >> m) & 1)) ++a;
            // The box ends where the first clear sample begins, or at the right border if the
            // record ends first. For a bit that reads 0, 1, 1, 0 the start is 1 and a is 3, so it
            // spans from address 1 to 3.
            const double xs = xa(static_cast<double>(start)), xe = a < n ? xa(static_cast<double>(a)) : x1;
            // A short run in a dense record may be narrower than a pixel, so it is widened to one
            // to stay visible.
            cairo_rectangle(cr, xs, ly, std::max(1.0, xe - xs), LANE);
            cairo_fill(cr);
        }
    }
}

// The lower limits leave room after the margins: 200 wide gives 120 pixels of plot, and 150 high
// gives 150 - 34 - 54 - 28 = 34.
bool size_ok(int width, int height, std::string& error) {
    if (width >= 200 && width <= 8000 && height >= 150 && height <= 8000) return true;
    error = "picture size must be 200..8000 x 150..8000 pixels";
    return false;
}

// The font caches would otherwise stay allocated until the process ends (and
// count as leaks there); the next plot builds them again.
void release_font_caches() {
    // Both calls drop state shared by the whole process, so no cairo object may be alive and no
    // other thread may be drawing. Cairo goes first because its cached fonts refer to fontconfig's
    // data.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace

bool write_plot(const Plot_Data& data, const std::string& path, int width, int height, std::string& error) {
    if (!size_ok(width, height, error)) return false;
    // The lowered copy is only for the ending, so ".PNG" works too; the file is opened under the
    // path as given.
    const std::string ext = lower(path);
    const bool png = ends_with(ext, ".png"), svg = ends_with(ext, ".svg");
    if (!png && !svg) {
        error = "the picture file must end in .png or .svg: " + path;
        return false;
    }
    // The two formats differ in when they write: the SVG surface is tied to its file from the
    // start, the PNG is drawn in memory and saved afterwards. Cairo returns an object in an error
    // state instead of null, so a failure here shows up in the status below.
    cairo_surface_t* s = png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
                             : cairo_svg_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(s);
    draw(cr, data, width, height);
    cairo_destroy(cr);
    cairo_status_t st = cairo_surface_status(s);
    if (png && st == CAIRO_STATUS_SUCCESS) st = cairo_surface_write_to_png(s, path.c_str());
    // Finishing makes an SVG surface write the rest of its document, so the status is read once
    // more afterwards. An earlier failure is kept and not overwritten.
    cairo_surface_finish(s);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(s);
    cairo_surface_destroy(s);
    release_font_caches();
    if (st != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(st);
        return false;
    }
    return true;
}

bool plot_svg(const Plot_Data& data, int width, int height, std::string& svg, std::string& error) {
    if (!size_ok(width, height, error)) return false;
    svg.clear();
    // Cairo calls this with each piece of the document. The lambda captures nothing, as a C
    // function pointer requires, and reaches the string through `closure`.
    const cairo_write_func_t append = [](void* closure, const unsigned char* bytes, unsigned int n) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), n);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* s = cairo_svg_surface_create_for_stream(append, &svg, width, height);
    cairo_t* cr = cairo_create(s);
    draw(cr, data, width, height);
    cairo_destroy(cr);
    // The end of the document is delivered here, so `svg` is complete only after this call. On
    // failure it may hold part of a picture.
    cairo_surface_finish(s);
    const cairo_status_t st = cairo_surface_status(s);
    cairo_surface_destroy(s);
    release_font_caches();
    if (st != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot draw the picture: ") + cairo_status_to_string(st);
        return false;
    }
    return true;
}

}  // namespace kavex_tool
