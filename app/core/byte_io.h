#pragma once

// Little-endian fields read from and written to byte buffers. A reader that
// runs short stays failed, so a parser checks once after a group of fields
// instead of after each.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    bool at_end() const { return at_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - at_; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(little_endian(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }

    // The next `count` bytes, or none (and failed) when fewer are left.
    std::span<const std::byte> bytes(std::size_t count) {
        if (!ok_ || count > left()) {
            ok_ = false;
            return {};
        }
        auto taken = bytes_.subspan(at_, count);
        at_ += count;
        return taken;
    }

    // `count` bytes of text, ending at the first zero byte if there is one.
    std::string text(std::size_t count) {
        auto taken = bytes(count);
        std::string_view chars(reinterpret_cast<const char*>(taken.data()), taken.size());
        return std::string(chars.substr(0, chars.find('\0')));
    }

    template <class Array>
    void fill(Array& out) {
        auto taken = bytes(out.size());
        if (ok_) std::ranges::transform(taken, out.begin(), [](std::byte b) { return std::to_integer<std::uint8_t>(b); });
    }

private:
    std::uint32_t little_endian(std::size_t width) {
        std::uint32_t value = 0;
        auto taken = bytes(width);
        for (std::size_t i = 0; i < taken.size(); ++i) value |= std::to_integer<std::uint32_t>(taken[i]) << (8 * i);
        return value;
    }

    std::span<const std::byte> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(static_cast<std::byte>(value)); }
    void u16(std::uint16_t value) { little_endian(value, 2); }
    void u32(std::uint32_t value) { little_endian(value, 4); }
    void bytes(std::span<const std::byte> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    void bytes(std::span<const std::uint8_t> data) { bytes(std::as_bytes(data)); }
    // The text in a field of `width` bytes, cut or padded with zeros.
    void text(std::string_view text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) u8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }

    const std::vector<std::byte>& data() const { return bytes_; }
    std::vector<std::byte> take() { return std::move(bytes_); }

private:
    void little_endian(std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::vector<std::byte> bytes_;
};

}  // namespace core
