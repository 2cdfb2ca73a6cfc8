#pragma once
// Message_Center: the texts one command leaves for the API caller, in eight
// channels of at most 1023 characters each, plus an error and a warning code.
// An append that would pass 1023 characters keeps the first 1023.
#include <cstdint>
#include <string>

#include "support/my_log.h"

namespace DOZ {

class Message_Center {
public:
    static constexpr size_t CAPACITY = 1023;

    explicit Message_Center(MY_LOG& log) : log(log) {}

#define DOZ_MESSAGE_CHANNEL(ch)                                                   \
    void Message_##ch##_set(const std::string& t) { assign(ch##_, t); }           \
    void Message_##ch##_send(const std::string& t) { append(ch##_, t); }          \
    const std::string& Message_##ch##_get() const { return ch##_; }
    DOZ_MESSAGE_CHANNEL(debug)
    DOZ_MESSAGE_CHANNEL(function)
    DOZ_MESSAGE_CHANNEL(phy)
    DOZ_MESSAGE_CHANNEL(usb)
    DOZ_MESSAGE_CHANNEL(fw)
    DOZ_MESSAGE_CHANNEL(hw)
    DOZ_MESSAGE_CHANNEL(error)
    DOZ_MESSAGE_CHANNEL(warning)
#undef DOZ_MESSAGE_CHANNEL

    // Empties all eight channels; the codes stay.
    void Message_flush();
    void Error_code_set(uint32_t code) { error_code = code; }
    uint32_t Error_code_get() const { return error_code; }
    void Warning_code_set(uint32_t code) { warning_code = code; }
    uint32_t Warning_code_get() const { return warning_code; }

    MY_LOG& log;

private:
    static void assign(std::string& ch, const std::string& t);
    static void append(std::string& ch, const std::string& t);

    std::string debug_, function_, phy_, usb_, fw_, hw_, error_, warning_;
    uint32_t error_code = 0;
    uint32_t warning_code = 0;
};

}  // namespace DOZ
