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

// How one stream of a file about to be saved is written. A video stream is
// coded again when a compressor is named; every stream else is copied.
struct SaveStreamOptions {
    std::string name;  // as the user sees it; not changed here
    bool video = false;
    std::string compressor;  // empty: the packets are copied as they are
    int key_frame_every = 7;  // frames between key frames; 0: the compressor's own choice
    int quality = -1;  // 0 (lowest) .. 10000 (best); -1: by the data rate
    std::uint32_t bytes_per_second = 60000;  // 0: the compressor's own choice
};

// A video compressor the destination can hold.
struct Compressor {
    std::string name;  // as SaveStreamOptions::compressor names it
    std::string description;
};

// A PCM format for sound about to be converted.
struct PcmChoice {
    std::uint16_t channels = 2;
    std::uint32_t samples_per_second = 44100;
    std::uint16_t bits_per_sample = 16;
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
    // How each stream of a video file about to be saved is written; the user
    // may pick one of `compressors` for a video stream. False when the user
    // cancelled.
    virtual bool choose_save_options(std::vector<SaveStreamOptions>& streams,
                                     const std::vector<Compressor>& compressors) = 0;
    // The format sound is converted to, offered as `format`, under the
    // dialog title given. False when the user cancelled.
    virtual bool choose_pcm_format(const std::string& title, PcmChoice& format) = 0;

    // A decoded video frame for the window: width x height pixels, row by
    // row, each 0xAARRGGBB. Called from a video device's clock thread; the
    // pixels are valid during the call only. Without a screen, dropped.
    virtual void show_video_frame(windows::Hwnd /*window*/, int /*width*/, int /*height*/,
                                  std::span<const std::uint32_t> /*pixels*/) {}
};

// Draws a progress bar on a terminal (standard error); stays quiet when that
// is not a terminal. File dialogs are answered with "cancelled"; stream
// choices keep every stream as it is and take the first audio stream; every
// stream is saved by copying it, and sound is converted to the format offered.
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
    bool choose_save_options(std::vector<SaveStreamOptions>& streams,
                             const std::vector<Compressor>& compressors) override;
    bool choose_pcm_format(const std::string& title, PcmChoice& format) override;

private:
    void draw(const ProgressState& state);
    bool interactive_;
    bool shown_ = false;
};

// For tests: records what was shown, answers Cancel after a set number of
// polls and answers file dialogs, stream, option and format choices as
// prepared.
class PLATFORM_API ScriptedBridge : public Bridge {
public:
    void progress_show(const ProgressState& state) override;
    void progress_update(const ProgressState& state) override;
    void progress_close() override;
    bool progress_poll_cancel() override;
    std::optional<std::string> choose_file(const FileDialogRequest& request) override;
    bool choose_streams(std::vector<std::string>& names, std::vector<bool>& selection) override;
    int choose_audio_stream(const std::vector<std::string>& names) override;
    bool choose_save_options(std::vector<SaveStreamOptions>& streams,
                             const std::vector<Compressor>& compressors) override;
    bool choose_pcm_format(const std::string& title, PcmChoice& format) override;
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
    // Save options: the compressor given is asked for every video stream.
    bool save_options_cancel = false;
    std::optional<SaveStreamOptions> video_options_answer;
    // Format choices: unset keeps the format offered.
    bool format_cancel = false;
    std::optional<PcmChoice> format_answer;

    unsigned polls = 0;
    unsigned shows = 0;
    unsigned updates = 0;
    unsigned closes = 0;
    bool open = false;
    ProgressState last;
    std::optional<FileDialogRequest> last_file_request;
    std::vector<std::string> offered_streams;
    std::vector<SaveStreamOptions> offered_save_options;
    std::vector<Compressor> offered_compressors;
    std::optional<std::string> format_title;  // of the last format choice
    std::optional<PcmChoice> offered_format;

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
