/*
 * Builds JSON text incrementally. Each value goes through literal, whose before_value writes a
 * comma when the innermost open object or array already has a member; open pushes and close pops
 * these per-container flags. key sets after_key_ so the value after it gets no comma. json_string
 * quotes text, checking UTF-8 with utf8_length.
 */
#include "json.h"

#include <cstdio>

namespace kvmix {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_length(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned least = 0;  // the lowest code point the length may carry
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000;
    else return 0;
    if (text.size() < length) return 0;
    // Lead payload bits: the mask is 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4; e.g. C3 A9 gives
    // 0x03, then 0xE9.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Rejects overlong forms below least, values past U+10FFFF and surrogates; e.g. ED A0 80
    // decodes to 0xD800 and yields 0.
    return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = utf8_length(text);
        if (length == 0) {
            quoted += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            quoted += escaped;
        } else {
            quoted += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return quoted + "\"";
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // Trace of {"a":1,"b": key a sees a false flag and sets it, 1 follows a key and adds nothing,
    // and key b sees true and writes a comma.
    if (!has_members_.empty() && has_members_.back()) text_ += ',';
    if (!has_members_.empty()) has_members_.back() = true;
}

JsonWriter& JsonWriter::open(char bracket) {
    before_value();
    text_ += bracket;
    has_members_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    // No before_value here: the container's slot in its parent was counted when it opened.
    text_ += bracket;
    has_members_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::literal(std::string_view text) {
    before_value();
    text_ += text;
    return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
    literal(json_string(name) + ':');
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) { return literal(json_string(text)); }
JsonWriter& JsonWriter::number(std::int64_t value) { return literal(std::to_string(value)); }
JsonWriter& JsonWriter::boolean(bool flag) { return literal(flag ? "true" : "false"); }
JsonWriter& JsonWriter::null() { return literal("null"); }

}  // namespace kvmix
