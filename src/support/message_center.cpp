/*
 * Stores channel texts, silently cutting what passes CAPACITY.
 */
#include "support/message_center.h"

namespace DOZ {

void Message_Center::assign(std::string& ch, const std::string& t) {
    ch.assign(t, 0, std::min(t.size(), CAPACITY));
}

void Message_Center::append(std::string& ch, const std::string& t) {
    // Keeps the subtraction below from wrapping. With 1000 characters held, 23 more fit.
    if (ch.size() >= CAPACITY) return;
    ch.append(t, 0, std::min(t.size(), CAPACITY - ch.size()));
}

void Message_Center::Message_flush() {
    for (std::string* ch : {&debug_, &function_, &phy_, &usb_, &fw_, &hw_, &error_, &warning_}) ch->clear();
}

}  // namespace DOZ
