/*
 * Gives the engine's two file forms one sequential read/write interface, so serialising code can
 * work on either. Each final adapter forwards to its platform calls and turns the byte count into
 * a success test. put and get write and read fixed-width integers low byte first.
 */
#pragma once

// Sequential byte streams over the engine's file forms (an open file handle
// or a buffered RIFF file handle), with little-endian integer access.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/files.h"
#include "platform/mmio.h"

namespace trv {

// A sequential byte stream over one of the file forms.
class Stream {
public:
    virtual ~Stream() = default;
    // read returns the number of bytes read, which may be fewer than asked; write is true only
    // when every byte went out.
    virtual std::int64_t read(std::span<std::byte> out) = 0;
    virtual bool write(std::span<const std::byte> in) = 0;
};

class MmioStream final : public Stream {
public:
    explicit MmioStream(platform::Handle file) : file_(file) {}
    std::int64_t read(std::span<std::byte> out) override { return platform::mmio::read(file_, out); }
    bool write(std::span<const std::byte> in) override {
        return platform::mmio::write(file_, in) == static_cast<std::int64_t>(in.size());
    }

private:
    platform::Handle file_;
};

class FileStream final : public Stream {
public:
    explicit FileStream(platform::Handle file) : file_(file) {}
    std::int64_t read(std::span<std::byte> out) override { return platform::files::read(file_, out); }
    bool write(std::span<const std::byte> in) override {
        return platform::files::write(file_, in) == static_cast<std::int64_t>(in.size());
    }

private:
    platform::Handle file_;
};

template <class T>
inline bool put(Stream& out, T value) {
    std::array<std::byte, sizeof(T)> bytes;
    // Byte i holds bits 8i to 8i+7, so a uint16_t 0x1234 is written as 0x34 then 0x12.
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
    return out.write(bytes);
}

template <class T>
inline std::optional<T> get(Stream& in) {
    std::array<std::byte, sizeof(T)> bytes;
    // A short read gives nullopt, and any bytes it consumed are not put back.
    if (in.read(bytes) != static_cast<std::int64_t>(sizeof(T))) return std::nullopt;
    T value = 0;
    // Each byte is shifted to its place and OR-ed in, so 0x34 then 0x12 reads back as 0x1234.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(std::to_integer<T>(bytes[i]) << (8 * i));
    return value;
}

inline bool read_exactly(Stream& in, std::span<std::byte> out) {
    return in.read(out) == static_cast<std::int64_t>(out.size());
}

}  // namespace trv
