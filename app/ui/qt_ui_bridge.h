#pragma once

// The engine's and the effects host's windows shown with Qt: progress of long
// operations, file choices, the video bridge's stream, option and format
// choices, and the frames of a slaved video device.

#include <QObject>
#include <QPointer>

#include "platform/ui_bridge.h"

class QWidget;

namespace ui {

class ProgressWindow;
class VideoFrameWindow;

class QtUiBridge : public QObject, public platform::ui::Bridge {
    Q_OBJECT
public:
    explicit QtUiBridge(QWidget* parent_window);
    ~QtUiBridge() override;

    void progress_show(const platform::ui::ProgressState& state) override;
    void progress_update(const platform::ui::ProgressState& state) override;
    void progress_close() override;
    bool progress_poll_cancel() override;
    std::optional<std::string> choose_file(const platform::ui::FileDialogRequest& request) override;
    bool choose_streams(std::vector<std::string>& names, std::vector<bool>& selection) override;
    int choose_audio_stream(const std::vector<std::string>& names) override;
    bool choose_save_options(std::vector<platform::ui::SaveStreamOptions>& streams,
                             const std::vector<platform::ui::Compressor>& compressors) override;
    bool choose_pcm_format(const std::string& title, platform::ui::PcmChoice& format) override;
    void show_video_frame(platform::windows::Hwnd window, int width, int height,
                          std::span<const std::uint32_t> pixels) override;

    // "Desc\0*.A;*.B\0..." as a Qt filter "Desc (*.A *.B);;...".
    static QString qtFilter(const std::string& filter);

private:
    QPointer<QWidget> parent_;
    QPointer<ProgressWindow> progress_;
    QPointer<VideoFrameWindow> video_;
};

}  // namespace ui
