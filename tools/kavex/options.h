#pragma once
// The settings of a module's table on the command line: each setting is
// --OPTION VALUE (its row's option name), an indexed one --OPTION I=VALUE
// (--u 3=7), a list one repeats (--tone F[,DB[,PH]] once per row), an on/off
// one may stand alone (--triangle). Help and completion are made from the
// same tables, so no family's settings are written down here.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kavex/module.h>

namespace kavex_tool {

// What the options of one command line ask of a module.
struct Option_Batch {
    std::vector<std::pair<std::string, std::string>> values;  // setting key, value as typed
    std::optional<std::string> file;     // --file: a waveform file into the record
    std::optional<std::string> samples;  // --samples: user samples as the record
    std::string first_record_option;     // the first option of a record setting ("--style")
    std::string first_shape_option;      // ... other than --delay
    // What to do about the waveform, whatever its source:
    bool accept_defaults = false;  // --accept-defaults: a --file whose keys cannot all be read is taken anyway
    bool show_defaults = false;    // --show-defaults: list the keys a --file does not give, with their defaults
    bool no_wrap = false;          // --no-wrap: refuse a waveform of which a sample wraps
    bool empty() const { return values.empty() && !file && !samples; }
};

// The options about the waveform that stand alone (no value), as the
// download and the plot take them.
inline constexpr const char* WAVEFORM_FLAGS[] = {"accept-defaults", "show-defaults", "no-wrap"};

// Reads a command's options against a table.
class Option_Reader {
public:
    explicit Option_Reader(const DOZ::Settings_Table& table) : table_(table) {}
    // Takes the option at args[i] (i moves past its value): 1 taken, 0 not
    // an option of the table (nor --file / --samples), -1 bad (`error` set).
    int take(const std::vector<std::string>& args, std::size_t& i, std::string& error);
    // The batch: options that depend on the style resolved against the style
    // it sets (or the table's default), list rows joined. False with `error`.
    bool finish(Option_Batch& out, std::string& error);

private:
    struct Pending {
        std::string option;
        std::string value;
    };
    const DOZ::Settings_Table& table_;
    std::vector<Pending> pending_;
    Option_Batch batch_;
};

// True when `word` is an option that stands without a value in some family's
// table or among the command's own `flags` (so the word after it is no value).
bool is_flag_option(const std::string& word, const std::vector<std::string>& flags);

// The words option args[i] takes: 1 for a flag alone, 2 with its value (an
// on/off option followed by on, off, 1, 0 ... takes that word too).
std::size_t option_words(const std::vector<std::string>& args, std::size_t i, const std::vector<std::string>& flags);

// The serial number among a command's words: the first word that is no
// option and no option's value. None when there is none or it is no number
// 0..255 (`bad` then holds it).
std::optional<uint32_t> serial_number_of(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                                         std::string& bad);

// The help of a table's options, one line each (placeholder, range with its
// unit, the default that plays); `writable_only` leaves out what cannot be set.
std::string options_help(const DOZ::Settings_Table& table, const std::string& indent = "  ");
// The settings of a table by key, for kavex set / get (kind, range, default,
// whether the module reports it or the library remembers it); `at_once_only`:
// those a set writes at once.
std::string keys_help(const DOZ::Settings_Table& table, bool at_once_only);

// A setting's value for people: as the table shows it ("1 MHz", "sine"),
// an integer also in hexadecimal ("1024 (0x400)").
std::string shown_value(const DOZ::Setting& s, const DOZ::Setting_Reading& r);
// The same as a JSON value (null when not known).
std::string json_value(const DOZ::Setting& s, const DOZ::Setting_Reading& r);

// "an AWG", "a DSM": the family's name with its article.
std::string a_family(DOZ::Family f);

}  // namespace kavex_tool
