#include "ui/qt_prompter.h"

#include <QFileDialog>
#include <QInputDialog>

#include "ui/export_dialog.h"
#include "ui/message_box.h"
#include "ui/repeat_dialog.h"
#include "ui/track_dialog.h"

namespace ui {
namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

core::Button QtPrompter::ask(std::string_view text, core::Buttons buttons) {
    MessageBox box(qt(text), buttons, parent_);
    box.exec();
    return box.answer();
}

std::optional<std::string> QtPrompter::ask_text(std::string_view title, std::string_view initial) {
    bool ok = false;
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
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::optional<std::filesystem::path> QtPrompter::choose_folder(std::string_view title,
                                                               const std::filesystem::path& start) {
    QString chosen = QFileDialog::getExistingDirectory(parent_, qt(title), QString::fromStdString(start.string()));
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::optional<core::ExportOptions> QtPrompter::choose_export(std::string_view title,
                                                             const core::ExportOptions& initial, bool offer_adpcm) {
    ExportDialog dialog(qt(title), initial, offer_adpcm, parent_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.options();
}

std::optional<core::TrackValues> QtPrompter::choose_track(std::size_t track, const core::TrackValues& initial) {
    TrackDialog dialog(*this, track, initial, parent_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.values();
}

std::optional<core::RepeatSettings> QtPrompter::choose_repeats(const core::RepeatSettings& initial,
                                                               std::uint32_t template_length) {
    RepeatDialog dialog(*this, initial, template_length, parent_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.settings();
}

}  // namespace ui
