#pragma once

// Unpacking of message parameters shared by the controls.

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <QPixmap>

#include "kcl32.h"

namespace kcl::detail {

// Low 16 bits and high 16 bits, each signed.
inline std::pair<int, int> unpackLowHigh(std::intptr_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>(bits >> 16)};
}

inline std::intptr_t packLowHigh(int low, int high) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                                      static_cast<std::uint32_t>(low & 0xFFFF));
}

inline std::intptr_t answer(Result result) { return static_cast<std::intptr_t>(result); }

inline bool flag(std::uintptr_t value) { return value != 0; }

// A message parameter as a pointer to T; null for 0.
template <typename T>
T* pointer(std::intptr_t value) {
    return reinterpret_cast<T*>(value);
}

template <typename T>
std::intptr_t fromPointer(const T* value) {
    return reinterpret_cast<std::intptr_t>(value);
}

// A pixmap passed by pointer; 0 stands for none.
inline QPixmap pixmapOrNone(std::intptr_t value) {
    const auto* pixmap = pointer<const QPixmap>(value);
    return pixmap ? *pixmap : QPixmap();
}

// A kept pixmap as a message answers it: its address, or 0 for none.
inline std::intptr_t pixmapAnswer(const QPixmap& pixmap) { return pixmap.isNull() ? 0 : fromPointer(&pixmap); }

// A message's integer when it fits an int.
inline std::optional<int> toInt(std::intptr_t value) {
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace kcl::detail
