#include "core/comment_font.h"

#include <algorithm>
#include <cstdlib>

namespace core {
namespace {

constexpr int low_byte = 0xFF;
constexpr int high_byte_shift = 8;
constexpr std::size_t face_length = 31;  // the settings keep 32 characters with the terminator

}  // namespace

FontChoice comment_font(const Settings& s) {
    FontChoice font;
    font.face = s.facenam;
    // A negative height is the characters' height, a positive one the cell's:
    // either way the size to show.
    font.pixel_height = std::abs(int{s._height});
    font.weight = s._weight == 0 ? 400 : std::clamp(int{s._weight}, 100, 900);
    font.italic = (s.ita_und & low_byte) != 0;
    font.underline = ((s.ita_und >> high_byte_shift) & low_byte) != 0;
    font.strike_out = (s.stk_set & low_byte) != 0;
    return font;
}

void set_comment_font(Settings& s, const FontChoice& font) {
    const Settings defaults;
    s.facenam = font.face.substr(0, face_length);
    s._height = static_cast<std::int16_t>(-std::clamp(font.pixel_height, 0, 1000));
    s._weight = static_cast<std::int16_t>(std::clamp(font.weight, 100, 900));
    s.ita_und = static_cast<std::int16_t>((font.italic ? 1 : 0) | (font.underline ? 1 << high_byte_shift : 0));
    s.stk_set = static_cast<std::int16_t>((s.stk_set & ~low_byte) | (font.strike_out ? 1 : 0));
    s.__width = defaults.__width;
    s.__escap = defaults.__escap;
    s._orient = defaults._orient;
    s.out_clp = defaults.out_clp;
    s.qua_fam = defaults.qua_fam;
}

}  // namespace core
