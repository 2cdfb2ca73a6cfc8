#pragma once
// The module group enumeration classes, one per family namespace: each lists,
// once at construction, the attached modules that answer with the family's
// USB product id as the identity table gives it (kavex/module.h: 0x100 AWG;
// 0x101 DSM, DSM2 and SYN alike, so those three lists are the same; 2 WM),
// in the order the bus lists them, at most 128.
//
// The list is not refreshed; a new object enumerates again. Dispose()
// (or destruction, whichever comes first) empties and releases the search
// once; after it `number` is 0 and every `get_sn` gives 0. An index at or
// beyond `number` also gives 0. Serial numbers and the count are cut to 16
// bits. One client thread at a time.
#include <cstdint>
#include <memory>

#include <kavex/export.h>
#include <kavex/module.h>

namespace USB {
class USB_Group;
}

namespace DOZ {

template <uint32_t PID, class Family>
class KAVEX_API Group_API {
public:
    static constexpr uint32_t PRODUCT_ID = PID;

    // Enumerates the modules with product id PID.
    Group_API();
    // Internal (tests): takes a group that already ran its search.
    explicit Group_API(std::unique_ptr<USB::USB_Group> found);
    ~Group_API();
    Group_API(const Group_API&) = delete;
    Group_API& operator=(const Group_API&) = delete;

    uint16_t get_number() const;
    uint16_t get_sn(uint16_t i) const;
    // Empties and releases the search; a second call does nothing.
    void Dispose();

private:
    std::unique_ptr<USB::USB_Group> ug;
};
namespace AWG {
struct KAVEX_API AWG_Family {};  // the family tag (exported, so the instantiations below are)
using AWG_Group_API = Group_API<family_product_id(Family::awg), AWG_Family>;
}  // namespace AWG
namespace DSM {
struct KAVEX_API DSM_Family {};  // the family tag (exported, so the instantiations below are)
using DSM_Group_API = Group_API<family_product_id(Family::dsm), DSM_Family>;
}  // namespace DSM
namespace DSM2 {
struct KAVEX_API DSM2_Family {};  // the family tag (exported, so the instantiations below are)
using DSM_Group_API = Group_API<family_product_id(Family::dsm2), DSM2_Family>;
}  // namespace DSM2
namespace SYN {
struct KAVEX_API SYN_Family {};  // the family tag (exported, so the instantiations below are)
using SYN_Group_API = Group_API<family_product_id(Family::syn), SYN_Family>;
}  // namespace SYN
namespace WM {
struct KAVEX_API WM_Family {};  // the family tag (exported, so the instantiations below are)
using WM_Group_API = Group_API<family_product_id(Family::wm), WM_Family>;
}  // namespace WM

// Built once in the library for the five families.
extern template class Group_API<family_product_id(Family::awg), AWG::AWG_Family>;
extern template class Group_API<family_product_id(Family::dsm), DSM::DSM_Family>;
extern template class Group_API<family_product_id(Family::dsm2), DSM2::DSM2_Family>;
extern template class Group_API<family_product_id(Family::syn), SYN::SYN_Family>;
extern template class Group_API<family_product_id(Family::wm), WM::WM_Family>;

}  // namespace DOZ
