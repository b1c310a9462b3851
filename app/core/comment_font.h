#pragma once

// The font the Project and Markers windows show comments in, as the
// settings keep it (a face name, a height, a weight and the style bits).

#include <string>

#include "core/settings.h"

namespace core {

struct FontChoice {
    std::string face;     // empty: the program's own font
    int pixel_height = 0;  // 0: the font's usual size
    int weight = 400;     // 100 thin .. 900 heavy, 400 normal
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    bool operator==(const FontChoice&) const = default;
};

FontChoice comment_font(const Settings& settings);
// Stores the choice; the settings' other font fields (width, angles,
// precision, quality) go back to their defaults.
void set_comment_font(Settings& settings, const FontChoice& font);

}  // namespace core
