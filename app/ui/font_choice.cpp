/*
 * Converts between the settings' core::FontChoice and QFont, and shows or asks for the comment
 * font. choose_comment_font asks through the prompter and stores the answer in the settings;
 * show_comment_font then reads the font back from the settings to set it on the widget.
 */
#include "ui/font_choice.h"

#include <QApplication>

namespace ui {

QFont qt_font(const core::FontChoice& choice, QFont base) {
    if (!choice.face.empty()) base.setFamily(QString::fromStdString(choice.face));
    if (choice.pixel_height > 0) base.setPixelSize(choice.pixel_height);
    base.setWeight(static_cast<QFont::Weight>(choice.weight));
    base.setItalic(choice.italic);
    base.setUnderline(choice.underline);
    base.setStrikeOut(choice.strike_out);
    return base;
}

core::FontChoice font_choice(const QFont& font) {
    // A font set in points has a pixelSize() of -1, so QFontInfo supplies the pixel height it
    // actually resolves to; the stored choice therefore carries a pixel height.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return core::FontChoice{font.family().toStdString(), pixels,  static_cast<int>(font.weight()),
                            font.italic(),               font.underline(), font.strikeOut()};
}

void show_comment_font(const core::Settings& settings, QWidget& comments) {
    comments.setFont(qt_font(core::comment_font(settings), QApplication::font(&comments)));
}

bool choose_comment_font(core::Prompter& prompter, core::Settings& settings, QWidget& comments) {
    const auto chosen = prompter.choose_font(core::comment_font(settings));
    if (!chosen) return false;
    core::set_comment_font(settings, *chosen);
    show_comment_font(settings, comments);
    return true;
}

}  // namespace ui
