#pragma once

// The seam between the engine's and host's own windows and whatever shows
// them: a terminal, a test script or the desktop application. The engine and
// the effects host call the installed bridge; they never draw themselves.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/windows.h"

namespace platform::ui {

struct ProgressState {
    std::uint32_t total = 0;  // 0: indeterminate
    std::uint32_t done = 0;
    std::uint32_t percent = 0;
    bool cancel_allowed = false;
    std::string caption;
    std::string text;  // empty: no text line
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    // Zero-separated pairs of description and pattern list, as in
    // "Effects (*.KFX)\0*.KFX\0All files\0*.*\0".
    std::string filter;
    std::string initial_path;
};

class PLATFORM_API Bridge {
public:
    virtual ~Bridge() = default;

    virtual void progress_show(const ProgressState& state) = 0;
    virtual void progress_update(const ProgressState& state) = 0;
    virtual void progress_close() = 0;
    // Lets the user interface run while a long operation works; returns true
    // when the user asked to cancel since the last call.
    virtual bool progress_poll_cancel() = 0;

    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> choose_file(const FileDialogRequest& request) = 0;

    // The streams of a video file to keep: the user may change the selection
    // (one flag per name) and rename streams. False when the user cancelled.
    virtual bool choose_streams(std::vector<std::string>& names, std::vector<bool>& selection) = 0;
    // The index of the audio stream to use, or -1 when the user cancelled.
    virtual int choose_audio_stream(const std::vector<std::string>& names) = 0;

    // A decoded video frame for the window: width x height pixels, row by
    // row, each 0xAARRGGBB. Called from a video device's clock thread; the
    // pixels are valid during the call only. Without a screen, dropped.
    virtual void show_video_frame(windows::Hwnd /*window*/, int /*width*/, int /*height*/,
                                  std::span<const std::uint32_t> /*pixels*/) {}
};

// Draws a progress bar on a terminal (standard error); stays quiet when that
// is not a terminal. File dialogs are answered with "cancelled"; stream
// choices keep every stream as it is and take the first audio stream.
class PLATFORM_API ConsoleBridge : public Bridge {
public:
    ConsoleBridge();
    explicit ConsoleBridge(bool interactive);
    void progress_show(const ProgressState& state) override;
    void progress_update(const ProgressState& state) override;
    void progress_close() override;
    bool progress_poll_cancel() override;
    std::optional<std::string> choose_file(const FileDialogRequest& request) override;
    bool choose_streams(std::vector<std::string>& names, std::vector<bool>& selection) override;
    int choose_audio_stream(const std::vector<std::string>& names) override;

private:
    void draw(const ProgressState& state);
    bool interactive_;
    bool shown_ = false;
};

// For tests: records what was shown, answers Cancel after a set number of
// polls and answers file dialogs and stream choices as prepared.
class PLATFORM_API ScriptedBridge : public Bridge {
public:
    void progress_show(const ProgressState& state) override;
    void progress_update(const ProgressState& state) override;
    void progress_close() override;
    bool progress_poll_cancel() override;
    std::optional<std::string> choose_file(const FileDialogRequest& request) override;
    bool choose_streams(std::vector<std::string>& names, std::vector<bool>& selection) override;
    int choose_audio_stream(const std::vector<std::string>& names) override;
    void show_video_frame(windows::Hwnd window, int width, int height,
                          std::span<const std::uint32_t> pixels) override;

    struct VideoFrame {
        windows::Hwnd window = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
    };
    // The frames shown so far (they come from another thread).
    std::vector<VideoFrame> video_frames() const;
    void clear_video_frames();

    std::optional<unsigned> cancel_after_polls;
    std::optional<std::string> file_answer;
    // Stream choices: unset answers keep what was offered; streams_cancel
    // answers Cancel.
    bool streams_cancel = false;
    std::optional<std::vector<bool>> selection_answer;
    std::optional<std::vector<std::string>> names_answer;
    int audio_stream_answer = 0;

    unsigned polls = 0;
    unsigned shows = 0;
    unsigned updates = 0;
    unsigned closes = 0;
    bool open = false;
    ProgressState last;
    std::optional<FileDialogRequest> last_file_request;
    std::vector<std::string> offered_streams;

private:
    mutable std::mutex video_mutex_;
    std::vector<VideoFrame> video_frames_;
};

// The bridge in force; a console bridge until another is installed.
PLATFORM_API std::shared_ptr<Bridge> bridge();
// Installs a bridge (nullptr restores the console bridge); returns the
// previous one.
PLATFORM_API std::shared_ptr<Bridge> install(std::shared_ptr<Bridge> bridge);

}  // namespace platform::ui
