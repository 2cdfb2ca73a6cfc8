// kavex plot: the picture files (PNG checked by its header, SVG by its root
// element) and the codes in the CSV.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

class Plot_Test : public Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args) { return run_kavex(dir.path(), args); }
};

TEST_F(Plot_Test, PngAndSvgOfTheStatedSize) {
    Tool_Result r = kavex("plot sine.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sine.png: 1000x500, 1024 samples, 1 uPage(s)\n");
    EXPECT_EQ(png_size(read_file(dir / "sine.png")), std::make_pair(1000u, 500u));

    r = kavex("plot wide.PNG --style ramp --length 300000 --size 640x240");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(png_size(read_file(dir / "wide.PNG")), std::make_pair(640u, 240u));
    // 75000 words over two uPages of 0xFFF0 words; the ramp counts past 4095
    // from sample 4096 on (it wraps: a sawtooth).
    EXPECT_EQ(r.out, "wide.PNG: 640x240, 300000 samples, 2 uPage(s), 295904 of 300000 samples wrap (the first at "
                     "address 4096), marked red\n");

    r = kavex("--json plot p.svg --style pulse --size 300x200");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"file\": \"p.svg\", \"width\": 300, \"height\": 200, \"samples\": 1024, \"upages\": 1, "
                     "\"source\": \"generator\", \"wrapped\": 0, \"first_wrapped\": null}\n");
    const std::string svg = read_file(dir / "p.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("width=\"300\""), std::string::npos);
    EXPECT_NE(svg.find("height=\"200\""), std::string::npos);
}

TEST_F(Plot_Test, CsvHoldsTheCodesAndMarkers) {
    // A constant 0xABC after a delay of 4 samples: the idle code 0x800 before
    // the data window; marker 1 over addresses 2..4.
    const Tool_Result r = kavex("plot c.png --style constant --u 0=0xABC --length 6 --delay 4 --csv c.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = read_file(dir / "c.csv");
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "address,code,m1,m2,m3");
    int rows = 0;
    while (std::getline(in, line)) {
        const int a = rows++;
        const std::string code = a < 4 ? "2048" : "2748";  // 0x800, 0xABC
        EXPECT_EQ(line.substr(0, line.find(',', line.find(',') + 1)), std::to_string(a) + "," + code) << line;
    }
    EXPECT_EQ(rows, 10);
}

// An on/off option takes on or off after it, or stands alone for on; the
// word after it is no picture file.
TEST_F(Plot_Test, OnOffOptionsTakeTheirValue) {
    for (const char* args : {"plot a.png --isinc-on on --csv a.csv", "plot --isinc-on b.png --csv b.csv",
                             "plot c.png --isinc-on off --csv c.csv"}) {
        SCOPED_TRACE(args);
        const Tool_Result r = kavex(std::string(args) + " --style sinc --length 64");
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(read_file(dir / "a.csv"), read_file(dir / "b.csv"));
    EXPECT_NE(read_file(dir / "a.csv"), read_file(dir / "c.csv"));  // the filter changes the codes
}

TEST_F(Plot_Test, BadArguments) {
    write_file(dir / "not_a_picture.txt", "");
    struct {
        const char* args;
        int status;
        const char* err;
    } cases[] = {
        {"plot", 2, "kavex plot: name the picture file (.png or .svg) (see kavex plot --help)\n"},
        {"plot x.png --style squiggle", 2, "kavex plot: --style takes sine, sin_ab, "},
        {"plot x.png --length 0", 2, "kavex plot: --length 0 is out of range: 1..16777216"},
        {"plot x.png --length 16777217", 2, "kavex plot: --length 16777217 is out of range: 1..16777216"},
        {"plot x.png --u 8=1", 2, "kavex plot: --u takes I=V: parameter index 0..7"},
        {"plot x.png --d 0=nan", 2, "kavex plot: --d takes a finite real number, not 'nan'"},
        {"plot x.png --size 100x100", 1, "kavex: picture size must be 200..8000 x 150..8000 pixels\n"},
        {"plot x.png --size 10", 2, "kavex plot: --size takes WxH in pixels"},
        {"plot x.jpg", 1, "kavex: the picture file must end in .png or .svg: x.jpg\n"},
        {"plot x.png --file missing.wfa", 2, "kavex: cannot read the waveform file missing.wfa\n"},
        {"plot no/such/dir/x.png", 1, "kavex: cannot write no/such/dir/x.png: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
}

}  // namespace

#include <cairo.h>

namespace {

// True when the pixel columns [x0, width) of a PNG hold only white below row y0.
bool white_right_of(const std::string& png_path, int x0, int y0) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png_path.c_str());
    bool white = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = y0; white && y < h; ++y)
        for (int x = x0; x < w; ++x)
            if ((reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF) != 0xFFFFFF) white = false;
    cairo_surface_destroy(s);
    return white;
}

// Pixels of the red that marks the samples that wrap.
std::size_t red_pixels(const std::string& png_path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png_path.c_str());
    std::size_t n = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
                const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                n += r > 180 && g < 60 && b < 60 ? 1 : 0;
            }
    }
    cairo_surface_destroy(s);
    return n;
}

// Samples whose value lies past full scale keep their low 12 bits: the plot
// and the download say how many and where the first is, the plot marks them
// red, and --no-wrap refuses such a waveform before anything is sent. The
// sinc's 76 from 1932 on are counted by a script of the style's formula.
TEST_F(Plot_Test, WrappedSamplesAreCountedMarkedAndRefusedOnRequest) {
    const std::string sinc = " --style sinc --amp 0.5 --x-scaling-factor 0.05 --length 4096";
    Tool_Result r = kavex("plot s.png" + sinc);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "s.png: 1000x500, 4096 samples, 1 uPage(s), 76 of 4096 samples wrap (the first at address 1932), "
                     "marked red\n");
    EXPECT_GT(red_pixels((dir / "s.png").string()), 0u);
    r = kavex("--sim --quiet --json plot 1 s.png" + sinc);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"file\": \"s.png\", \"width\": 1000, \"height\": 500, \"samples\": 4096, \"upages\": 1, "
                     "\"source\": \"memory\", \"mismatches\": 0, \"wrapped\": 76, \"first_wrapped\": 1932}\n");
    r = kavex("--sim --quiet download 1" + sinc);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kavex: warning: 76 of 4096 samples wrap (the first at address 1932): past full scale only the "
                     "low 12 bits of a value play; --no-wrap refuses such a waveform\n");
    // Refused: exit 1, nothing sent to the module.
    ASSERT_EQ(kavex("--sim --sim-state bus.state list").status, 0);
    const std::string before = read_file(dir / "bus.state");
    for (const std::string& args : {"--sim --sim-state bus.state --quiet download 1 --no-wrap" + sinc,
                                    "--sim --sim-state bus.state plot 1 n.png --no-wrap" + sinc,
                                    "plot n.png --no-wrap" + sinc}) {
        SCOPED_TRACE(args);
        r = kavex(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kavex: 76 of 4096 samples wrap (the first at address 1932): past full scale only the low 12 "
                         "bits of a value play; refused (--no-wrap)\n");
    }
    // A WM ramp that climbs past 4095 (from n = 2732 with A = 3, B = 2).
    r = kavex("--sim --sim-state bus.state --quiet download 5 --no-wrap --style ramp --freq-a 3 --freq-b 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavex: 1364 of 4096 samples wrap (the first at address 2732): past full scale only the low 12 "
                     "bits of a value play; refused (--no-wrap)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "n.png"));
    EXPECT_EQ(read_file(dir / "bus.state"), before);
    // A style that stays within the codes: nothing said, nothing marked, --no-wrap takes it.
    r = kavex("--sim --quiet download 1 --no-wrap --style sine --length 4096");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = kavex("plot c.png --no-wrap --style sine --length 4096");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "c.png: 1000x500, 4096 samples, 1 uPage(s)\n");
    EXPECT_EQ(red_pixels((dir / "c.png").string()), 0u);
}

// The last address label of the axis stays whole inside the picture (a label
// cut at the border reads as another number).
TEST_F(Plot_Test, AxisLabelsStayInsideThePicture) {
    const Tool_Result r = kavex("plot a.png --length 300001");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(white_right_of((dir / "a.png").string(), 996, 470));
}

}  // namespace
