#pragma once

// A kept font choice as a Qt font and back.

#include <QFont>
#include <QWidget>

#include "core/comment_font.h"
#include "core/prompts.h"

namespace ui {

// The choice on top of `base`, which gives what the choice leaves open.
QFont qt_font(const core::FontChoice& choice, QFont base);
core::FontChoice font_choice(const QFont& font);

// Shows comments in the font the settings keep.
void show_comment_font(const core::Settings& settings, QWidget& comments);
// Asks for the comment font, keeps it in the settings and shows it; false
// when cancelled.
bool choose_comment_font(core::Prompter& prompter, core::Settings& settings, QWidget& comments);

}  // namespace ui
