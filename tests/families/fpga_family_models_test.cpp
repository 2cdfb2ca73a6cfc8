// The model tables of the DSM2, SYN and WM families: which identity selects
// which row.
#include <gtest/gtest.h>

#include <string>

#include "families/dsm2/dsm2_models.h"
#include "families/syn/syn_models.h"
#include "families/wm/wm_models.h"

namespace {

// Flattens a row to one string, so that a case compares id, name and flags at once and a mismatch
// prints readably. The id comes out in decimal, so 0x3100 reads 12544. A null row gives "none" and
// a null name gives "-", which keeps a missing row apart from a row that has no name.
template <class Row>
std::string described(const Row* r) {
    if (r == nullptr) return "none";
    return std::to_string(r->module_id) + " " + (r->name ? r->name : "-") + (r->fpga ? " fpga" : "") +
           (r->asic_version_0 ? " asic0" : "");
}

TEST(Fpga_Family_Models, RowsByIdentity) {
    struct Case {
        const char* family;
        uint32_t cat, subcat;
        std::string row;
    };
    const Case cases[] = {
        {"DSM2", 4, 1, "12544 SYN_841 fpga asic0"},   // 0x3100
        {"DSM2", 4, 2, "0 - asic0"},                  // keeps id and name, no FPGA
        {"DSM2", 4, 3, "12800 DSM_526 fpga asic0"},   // 0x3200
        {"DSM2", 4, 0, "12800 DSM_526 fpga asic0"},
        {"DSM2", 3, 1, "none"},
        {"DSM2", 6, 0, "none"},
        {"SYN", 6, 0, "12544 SYN_841 fpga asic0"},
        {"SYN", 6, 9, "12544 SYN_841 fpga asic0"},
        {"SYN", 4, 1, "none"},
        {"WM", 7, 0, "16384 WM_455 fpga asic0"},      // 0x4000
        {"WM", 7, 7, "16384 WM_455 fpga asic0"},
        {"WM", 2, 7, "none"},
    };
    for (const Case& c : cases) {
        const std::string f = c.family;
        // A family name other than DSM2 or SYN lands in the WM table, so a new family needs its
        // own branch here. The third argument stays 0, so the first two numbers alone select the
        // row.
        const std::string got = f == "DSM2" ? described(DOZ::DSM2::dsm2_model(c.cat, c.subcat, 0))
                                : f == "SYN" ? described(DOZ::SYN::syn_model(c.cat, c.subcat, 0))
                                             : described(DOZ::WM::wm_model(c.cat, c.subcat, 0));
        EXPECT_EQ(got, c.row) << f << " " << c.cat << "." << c.subcat;
    }
}

}  // namespace
