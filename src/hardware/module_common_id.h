#pragma once
// The module identity record kept in the module EEPROM (record 7), its wire
// form (two 64-byte packets, little-endian numbers, every byte passed through
// the ID byte substitution), its plain-text ".id" file and its report.
#include <kavex/export.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/my_log.h"

namespace DOZ {

using ID_Packet = std::array<uint8_t, 64>;

// The ID byte substitution: a fixed permutation of the 256 byte values, and
// its inverse (eprom_id_decode(eprom_id_encode(b)) == b for every b).
uint8_t eprom_id_encode(uint8_t b);
uint8_t eprom_id_decode(uint8_t b);
KAVEX_API void eprom_id_encode(ID_Packet& p);  // exported for the simulator library
void eprom_id_decode(ID_Packet& p);

// The key word written when an ".id" file has no "key".
constexpr uint32_t EPROM_ID_DEFAULT_KEY = 0x4B56;
// What packet 1 bytes 0-7 always carry.
constexpr const char* EPROM_ID_PILOT = "KaVeXiNc";

// The host copy of the identity record (the identity fields of Module_Common).
struct Module_ID_Record {
    std::optional<std::string> pilot;    // record bytes 0-7 as read (8 characters)
    std::optional<std::string> model;    // at most 16 characters in the record
    std::optional<std::string> company;  // at most 32
    std::optional<std::string> alias;    // at most 32
    uint32_t sn = 0;                     // 16 bits in the record
    int16_t year = 0;                    // the full year after reading (stored + 2000)
    int16_t month = 0;
    int16_t date = 0;
    int16_t build = 0;                   // only its low byte is read back
    int16_t build_sub = 0;
    int16_t cat = 0;
    int16_t cat_sub = 0;
    int16_t cat_aux = 0;
    uint32_t option = 0;                 // 16 bits in the record
    std::array<uint8_t, 8> fpga_dna{};
    std::array<uint8_t, 8> configuration{};
    uint32_t key = 0;                    // 16 bits in the record

    void set_eprom_id_pilot(const std::string& v) { pilot = v; }
    void set_eprom_id_model(const std::string& v) { model = v; }
    void set_eprom_id_company(const std::string& v) { company = v; }
    void set_eprom_id_alias(const std::string& v) { alias = v; }
    void set_eprom_id_sn(uint32_t v) { sn = v; }
    void set_eprom_id_key(uint32_t v) { key = v; }
    void set_eprom_id_year(int16_t v) { year = v; }
    void set_eprom_id_month(int16_t v) { month = v; }
    void set_eprom_id_date(int16_t v) { date = v; }
    void set_eprom_id_build(int16_t v) { build = v; }
    void set_eprom_id_build_sub(int16_t v) { build_sub = v; }
    void set_eprom_id_cat(int16_t v) { cat = v; }
    void set_eprom_id_cat_sub(int16_t v) { cat_sub = v; }
    void set_eprom_id_cat_aux(int16_t v) { cat_aux = v; }
    // option = bytes[0] + 256 * bytes[1]
    void set_eprom_id_option(const uint8_t bytes[2]) { option = bytes[0] + 256u * bytes[1]; }
    void set_eprom_id_fpga_dna(const uint8_t bytes[8]) { copy8(fpga_dna, bytes); }
    void set_eprom_id_configuration(const uint8_t bytes[8]) { copy8(configuration, bytes); }

    const std::optional<std::string>& get_eprom_id_pilot() const { return pilot; }
    const std::optional<std::string>& get_eprom_id_model() const { return model; }
    const std::optional<std::string>& get_eprom_id_company() const { return company; }
    const std::optional<std::string>& get_eprom_id_alias() const { return alias; }
    uint32_t get_eprom_id_sn() const { return sn; }
    uint32_t get_eprom_id_option() const { return option; }
    uint32_t get_eprom_id_key() const { return key; }
    int16_t get_eprom_id_year() const { return year; }
    int16_t get_eprom_id_month() const { return month; }
    int16_t get_eprom_id_date() const { return date; }
    int16_t get_eprom_id_build() const { return build; }
    int16_t get_eprom_id_build_sub() const { return build_sub; }
    int16_t get_eprom_id_cat() const { return cat; }
    int16_t get_eprom_id_cat_sub() const { return cat_sub; }
    int16_t get_eprom_id_cat_aux() const { return cat_aux; }
    void get_eprom_id_fpga_dna(uint8_t out[8]) const { copy8(out, fpga_dna); }
    void get_eprom_id_configuration(uint8_t out[8]) const { copy8(out, configuration); }

private:
    static void copy8(std::array<uint8_t, 8>& to, const uint8_t* from) {
        for (size_t i = 0; i < 8; ++i) to[i] = from[i];
    }
    static void copy8(uint8_t* to, const std::array<uint8_t, 8>& from) {
        for (size_t i = 0; i < 8; ++i) to[i] = from[i];
    }
};

// The two packets as they are before substitution. Texts are cut at their
// field length (a full field has no terminating zero); absent texts give
// "Kavex Module", "Kavex Inc." and "Generic Module".
// Exported for the simulator library (it builds the same packets).
KAVEX_API ID_Packet id_packet1(const Module_ID_Record& r);
KAVEX_API ID_Packet id_packet2(const Module_ID_Record& r);
// Sets the fields from a decoded packet (texts end at the first zero byte or
// the field end; year = stored + 2000; build from byte 30 only).
void id_read_packet1(Module_ID_Record& r, const ID_Packet& p);
void id_read_packet2(Module_ID_Record& r, const ID_Packet& p);

// Writes the ID Report lines that follow the dumps (from "Pilot: " to the
// closing line of '=').
void id_report(const Module_ID_Record& r, MY_LOG& log);

// Fills the record from the ".id" file "<base>.id" (keys looked up one by
// one from the top of the file; missing keys give the defaults) and logs the
// file name and, when present, the DNA and configuration bytes. A missing
// file ends through fatal() with the parameter reader's message.
void id_read_file(Module_ID_Record& r, const std::string& base, MY_LOG& log);

// Leading decimal digits as atoi reads them (optional blanks and sign;
// anything else gives 0; out-of-range values are clamped).
int32_t id_atoi(const std::string& text);

}  // namespace DOZ
