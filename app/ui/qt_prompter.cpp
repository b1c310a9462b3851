/*
 * Answers each question of core::Prompter with a Qt dialog parented to parent_: message boxes,
 * text input, file and folder choice, the program's value dialogs, font and colour. Each value
 * dialog is built from the initial values, run modally with exec, and read only when accepted. Any
 * other outcome gives an empty optional, so callers treat a closed dialog like Cancel. The
 * accepted template holds that accept-then-read step, and choose_export and choose_track write the
 * same step out. Text arrives as string views read as UTF-8 and goes back out through
 * QString::toStdString.
 */
#include "ui/qt_prompter.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>

#include "ui/align_dialog.h"
#include "ui/colour_ref.h"
#include "ui/comment_dialog.h"
#include "ui/element_dialog.h"
#include "ui/export_dialog.h"
#include "ui/font_choice.h"
#include "ui/levels_dialog.h"
#include "ui/marker_dialog.h"
#include "ui/message_box.h"
#include "ui/move_dialog.h"
#include "ui/multi_paste_dialog.h"
#include "ui/repeat_dialog.h"
#include "ui/split_dialog.h"
#include "ui/tempo_dialog.h"
#include "ui/time_input_dialog.h"
#include "ui/time_stretch_dialog.h"
#include "ui/track_dialog.h"

namespace ui {
namespace {

// Builds the QString from the view's pointer and length, so the view needs no terminating null and
// nothing past its size is read.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The dialog's values when it was accepted, `read` taking them out.
template <class Dialog, class Read>
auto accepted(Dialog& dialog, Read read) -> std::optional<std::decay_t<decltype(read(dialog))>> {
    // exec runs the dialog modally and only Accepted reaches read. The result type is read's
    // return type with references and const removed, wrapped in an optional.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return read(dialog);
}

}  // namespace

core::Button QtPrompter::ask(std::string_view text, core::Buttons buttons) {
    MessageBox box(qt(text), buttons, parent_);
    // The answer is whatever Button the MessageBox records once it closes.
    box.exec();
    return box.answer();
}

std::optional<std::string> QtPrompter::ask_text(std::string_view title, std::string_view initial) {
    bool ok = false;
    // The title serves both as the window title and as the label above the field; ok stays false
    // when the user cancels.
    QString answer = QInputDialog::getText(parent_, qt(title), qt(title), QLineEdit::Normal, qt(initial), &ok);
    if (!ok) return std::nullopt;
    return answer.toStdString();
}

std::optional<std::filesystem::path> QtPrompter::choose_file(bool save, std::string_view title,
                                                             std::string_view filter,
                                                             const std::filesystem::path& start) {
    const QString start_path = QString::fromStdString(start.string());
    QString chosen = save ? QFileDialog::getSaveFileName(parent_, qt(title), start_path, qt(filter))
                          : QFileDialog::getOpenFileName(parent_, qt(title), start_path, qt(filter));
    // The Qt file dialogs return an empty string on cancel, and that becomes nullopt.
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::optional<std::filesystem::path> QtPrompter::choose_folder(std::string_view title,
                                                               const std::filesystem::path& start) {
    QString chosen = QFileDialog::getExistingDirectory(parent_, qt(title), QString::fromStdString(start.string()));
    // The same empty-string rule marks a cancelled folder choice.
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::optional<core::ExportOptions> QtPrompter::choose_export(std::string_view title,
                                                             const core::ExportOptions& initial, bool offer_adpcm) {
    // The dialog is given offer_adpcm along with the initial options.
    ExportDialog dialog(qt(title), initial, offer_adpcm, parent_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.options();
}

std::optional<core::TrackValues> QtPrompter::choose_track(std::size_t track, const core::TrackValues& initial) {
    // TrackDialog and the value dialogs below also receive this prompter, so they can ask their
    // own questions through it.
    TrackDialog dialog(*this, track, initial, parent_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.values();
}

std::optional<std::uint32_t> QtPrompter::choose_time(std::string_view title, const core::TimeFormat& format,
                                                     std::uint32_t initial) {
    TimeInputDialog dialog(*this, qt(title), format, initial, parent_);
    // The time comes back in milliseconds; format only decides how the dialog shows it.
    return accepted(dialog, [](const TimeInputDialog& d) { return d.milliseconds(); });
}

std::optional<core::MoveValues> QtPrompter::choose_move(const core::MoveValues& initial,
                                                        const core::TimeFormat& format) {
    MoveDialog dialog(*this, initial, format, parent_);
    return accepted(dialog, [](const MoveDialog& d) { return d.values(); });
}

std::optional<core::AlignMode> QtPrompter::choose_align(core::AlignMode initial) {
    AlignDialog dialog(*this, initial, parent_);
    return accepted(dialog, [](const AlignDialog& d) { return d.mode(); });
}

std::optional<core::LevelsValues> QtPrompter::choose_levels(const core::LevelsValues& initial) {
    LevelsDialog dialog(*this, initial, parent_);
    return accepted(dialog, [](const LevelsDialog& d) { return d.values(); });
}

std::optional<core::TempoValues> QtPrompter::choose_tempo(const core::TempoValues& initial) {
    TempoDialog dialog(*this, initial, parent_);
    return accepted(dialog, [](const TempoDialog& d) { return d.values(); });
}

std::optional<core::MultiPasteValues> QtPrompter::choose_multi_paste(const core::MultiPasteValues& initial,
                                                                     const core::TimeFormat& format) {
    MultiPasteDialog dialog(*this, initial, format, parent_);
    return accepted(dialog, [](const MultiPasteDialog& d) { return d.values(); });
}

std::optional<core::SplitValues> QtPrompter::choose_split(const core::SplitValues& initial) {
    SplitDialog dialog(*this, initial, parent_);
    return accepted(dialog, [](const SplitDialog& d) { return d.values(); });
}

std::optional<core::TimeStretchValues> QtPrompter::choose_time_stretch(const core::TimeStretchValues& initial,
                                                                       std::uint32_t length,
                                                                       const core::TimeFormat& format) {
    TimeStretchDialog dialog(*this, initial, length, format, parent_);
    // The dialog receives length and format together with the initial values.
    return accepted(dialog, [](const TimeStretchDialog& d) { return d.values(); });
}

std::optional<core::Marker> QtPrompter::choose_marker(const core::Marker& initial, const core::TimeFormat& format) {
    MarkerDialog dialog(*this, initial, format, parent_);
    return accepted(dialog, [](const MarkerDialog& d) { return d.marker(); });
}

std::optional<std::string> QtPrompter::edit_comment(std::string_view title, std::string_view initial) {
    CommentDialog dialog(qt(title), qt(initial), parent_);
    // The edited comment is converted back with toStdString.
    return accepted(dialog, [](const CommentDialog& d) { return d.text().toStdString(); });
}

std::optional<core::FontChoice> QtPrompter::choose_font(const core::FontChoice& initial) {
    bool chosen = false;
    // The dialog opens on the font qt_font makes from initial and the application font; chosen
    // stays false on cancel.
    const QFont font = QFontDialog::getFont(&chosen, qt_font(initial, QApplication::font()), parent_);
    if (!chosen) return std::nullopt;
    // An accepted QFont is turned back into a core::FontChoice.
    return font_choice(font);
}

std::optional<std::uint32_t> QtPrompter::choose_colour(std::uint32_t initial) {
    // The uint32_t colour is converted by rgb_of for the dialog. QColorDialog returns an invalid
    // colour on cancel, and colour_ref_of converts an accepted one back.
    const QColor colour = QColorDialog::getColor(rgb_of(initial), parent_);
    if (!colour.isValid()) return std::nullopt;
    return colour_ref_of(colour);
}

std::optional<core::RepeatSettings> QtPrompter::choose_repeats(const core::RepeatSettings& initial,
                                                               std::uint32_t template_length) {
    RepeatDialog dialog(*this, initial, template_length, parent_);
    // template_length goes to RepeatDialog together with the initial settings.
    return accepted(dialog, [](const RepeatDialog& d) { return d.settings(); });
}

std::optional<core::ElementValues> QtPrompter::choose_element_values(std::string_view title,
                                                                     const core::ElementValues& initial,
                                                                     bool has_previous, bool has_next) {
    ElementDialog dialog(*this, qt(title), initial, has_previous, has_next, parent_);
    // has_previous and has_next go to ElementDialog along with the title and the initial values.
    return accepted(dialog, [](const ElementDialog& d) { return d.values(); });
}

}  // namespace ui
