#pragma once

// A JSON text written value by value, for the --json listings: the commas
// between members and elements are placed as the values come.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvmix {

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The name of the next member of an object.
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    JsonWriter& number(std::int64_t value);
    JsonWriter& boolean(bool flag);
    JsonWriter& null();

    const std::string& text() const { return text_; }

private:
    void before_value();
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    JsonWriter& literal(std::string_view text);

    std::string text_;
    std::vector<bool> has_members_;  // per open object or array
    bool after_key_ = false;
};

// The text as a JSON string, quotes included: quotes, backslashes and
// control characters escaped; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

}  // namespace kvmix
