/*
 * Carries the engine's and the effects host's requests to the user into Qt: a progress window,
 * file and stream choices, save and PCM options, and a window for video frames. The progress and
 * video windows are created on first use over parent_, and the destructor deletes them. The
 * progress calls process pending events themselves, since a long operation is holding the thread
 * while it makes them. Video frames may arrive from another thread, so each one is copied and
 * queued onto this object's thread.
 */
#include "ui/qt_ui_bridge.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QMetaObject>

#include "ui/pcm_format_dialog.h"
#include "ui/progress_window.h"
#include "ui/save_options_dialog.h"
#include "ui/stream_choice_dialog.h"
#include "ui/video_frame_window.h"

namespace ui {

QtUiBridge::QtUiBridge(QWidget* parent_window) : parent_(parent_window) {}

QtUiBridge::~QtUiBridge() {
    delete progress_;
    delete video_;
}

void QtUiBridge::progress_show(const platform::ui::ProgressState& state) {
    // The window is made only on the first show; later shows reuse it.
    if (!progress_) progress_ = new ProgressWindow(parent_);
    progress_->showState(state);
    progress_->show();
    // processEvents lets the window paint before the caller's long work resumes.
    QCoreApplication::processEvents();
}

void QtUiBridge::progress_update(const platform::ui::ProgressState& state) {
    // An update that comes before any show is ignored.
    if (progress_) progress_->showState(state);
}

void QtUiBridge::progress_close() { delete progress_; }

bool QtUiBridge::progress_poll_cancel() {
    // Pending events, among them a click on Cancel, are handled first so that takeCancel can see
    // the click; takeCancel reports each press once.
    QCoreApplication::processEvents();
    return progress_ && progress_->takeCancel();
}

QString QtUiBridge::qtFilter(const std::string& filter) {
    QStringList parts;
    std::size_t at = 0;
    // Turns a filter of null-separated description and pattern pairs into Qt's form. Example:
    // "Wave\0*.wav;*.wv\0\0" gives "Wave (*.wav *.wv)": the first pair is read, its semicolons
    // become spaces, and the empty description after the final pair is skipped. A description with
    // no null after it ends the loop, and a last pattern with no null runs to the end of the
    // string.
    while (at < filter.size()) {
        const std::size_t description_end = filter.find('\0', at);
        if (description_end == std::string::npos) break;
        const std::size_t pattern_end = std::min(filter.find('\0', description_end + 1), filter.size());
        const QString description = QString::fromStdString(filter.substr(at, description_end - at));
        QString patterns = QString::fromStdString(filter.substr(description_end + 1, pattern_end - description_end - 1));
        patterns.replace(';', ' ');
        if (!description.isEmpty()) parts << QStringLiteral("%1 (%2)").arg(description, patterns);
        // Steps past the pattern's null; at the end of the string this goes beyond size and ends
        // the loop.
        at = pattern_end + 1;
    }
    return parts.join(QStringLiteral(";;"));
}

std::optional<std::string> QtUiBridge::choose_file(const platform::ui::FileDialogRequest& request) {
    const QString title = QString::fromStdString(request.title);
    const QString start = QString::fromStdString(request.initial_path);
    const QString filter = qtFilter(request.filter);
    const QString chosen = request.save ? QFileDialog::getSaveFileName(parent_, title, start, filter)
                                        : QFileDialog::getOpenFileName(parent_, title, start, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

bool QtUiBridge::choose_streams(std::vector<std::string>& names, std::vector<bool>& selection) {
    StreamChoiceDialog dialog(names, selection, parent_);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The dialog's names and selection replace the caller's only when it was accepted.
    names = dialog.names();
    selection = dialog.selection();
    return true;
}

int QtUiBridge::choose_audio_stream(const std::vector<std::string>& names) {
    QStringList items;
    for (const auto& n : names) items << QString::fromStdString(n);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent_, QObject::tr("Sound stream"), QObject::tr("Stream"), items,
                                                 0, false, &ok);
    // The index of the chosen text in the list, where two equal names give the first one's index;
    // -1 on cancel.
    return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

bool QtUiBridge::choose_save_options(std::vector<platform::ui::SaveStreamOptions>& streams,
                                     const std::vector<platform::ui::Compressor>& compressors) {
    SaveOptionsDialog dialog(streams, compressors, parent_);
    if (dialog.exec() != QDialog::Accepted) return false;
    streams = dialog.options();
    return true;
}

bool QtUiBridge::choose_pcm_format(const std::string& title, platform::ui::PcmChoice& format) {
    PcmFormatDialog dialog(QString::fromStdString(title), format, parent_);
    if (dialog.exec() != QDialog::Accepted) return false;
    format = dialog.format();
    return true;
}

void QtUiBridge::show_video_frame(platform::windows::Hwnd, int width, int height,
                                  std::span<const std::uint32_t> pixels) {
    // A frame with no size, or with fewer pixels than width × height, is dropped.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return;
    // Called from the device's clock thread: the copy crosses to this one.
    QImage frame(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4, QImage::Format_ARGB32);
    QMetaObject::invokeMethod(
        this,
        [this, copy = frame.copy()] {
            // The video window is created on the first frame, on this object's thread.
            if (!video_) video_ = new VideoFrameWindow(parent_);
            video_->showFrame(copy);
        },
        Qt::QueuedConnection);
}

}  // namespace ui
