#pragma once

// Little-endian records of the plug-in files, built and taken apart in
// memory, and whole-file writes that never leave a half-written file behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "fx_definition.h"

namespace fx {

class ByteWriter {
public:
    void u16(std::uint16_t v) { bytes_.insert(bytes_.end(), {std::byte(v & 0xFF), std::byte(v >> 8)}); }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    // The text in a field of `size` bytes, zero-padded.
    void text(std::string_view text, std::size_t size) {
        const std::size_t length = std::min(text.size(), size);
        for (std::size_t i = 0; i < size; ++i) bytes_.push_back(std::byte(i < length ? text[i] : '\0'));
    }
    void values(std::span<const std::int16_t> values) {
        for (std::int16_t v : values) u16(static_cast<std::uint16_t>(v));
    }
    const std::vector<std::byte>& bytes() const { return bytes_; }

private:
    std::vector<std::byte> bytes_;
};

// Reads from the front of a byte span; every read fails once the span is
// exhausted.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    bool u16(std::uint16_t& v) {
        if (remaining() < 2) return false;
        v = static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes_[at_]) |
                                       std::to_integer<unsigned>(bytes_[at_ + 1]) << 8);
        at_ += 2;
        return true;
    }
    bool skip(std::size_t count) {
        if (remaining() < count) return false;
        at_ += count;
        return true;
    }
    // A text field of `size` bytes, up to its first zero.
    bool text(std::string& text, std::size_t size) {
        if (remaining() < size) return false;
        const char* start = reinterpret_cast<const char*>(bytes_.data() + at_);
        text.assign(start, strnlen(start, size));
        at_ += size;
        return true;
    }
    bool values(ParamSet& values, std::size_t count) {
        if (remaining() < 2 * count) return false;
        values.resize(count);
        for (std::int16_t& v : values) {
            std::uint16_t raw = 0;
            u16(raw);
            v = static_cast<std::int16_t>(raw);
        }
        return true;
    }
    std::size_t remaining() const { return bytes_.size() - at_; }

private:
    std::span<const std::byte> bytes_;
    std::size_t at_ = 0;
};

// Writes the bytes into a temporary file beside the target and renames it
// over the target; false (and the target as it was) on any failure.
bool replace_file_with(const std::filesystem::path& target, std::span<const std::byte> bytes);

}  // namespace fx
