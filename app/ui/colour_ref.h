/*
 * Converts between QColor and the settings file's packed colour value: red in the low byte, then
 * green, then blue.
 */
#pragma once

// Colours as the settings file keeps them: 0x00bbggrr.

#include <QColor>

#include <cstdint>

namespace ui {

// Alpha is not read from the value, so the colour is always opaque.
inline QColor rgb_of(std::uint32_t colour_ref) {
    return QColor(static_cast<int>(colour_ref & 0xFF), static_cast<int>(colour_ref >> 8 & 0xFF),
                  static_cast<int>(colour_ref >> 16 & 0xFF));
}

// Alpha is dropped and the top byte is always 0.
inline std::uint32_t colour_ref_of(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

}  // namespace ui
