/*
 * Holds the process-wide user-interface bridge behind a mutex and provides two implementations.
 * ConsoleBridge draws progress on stderr when stderr is a terminal and answers every dialog with
 * its default. ScriptedBridge records what each call was offered and answers from preset fields,
 * including the video frames it was asked to show. bridge returns the current bridge, and install
 * swaps it.
 */
#include "platform/ui_bridge.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace platform::ui {
namespace {

struct Installed {
    std::mutex mutex;
    // A console bridge is installed from the start, so bridge never returns null.
    std::shared_ptr<Bridge> current = std::make_shared<ConsoleBridge>();
};

Installed& installed() {
    static Installed i;
    return i;
}

constexpr int bar_width = 40;

}  // namespace

// Progress is drawn only when stderr is a terminal, which keeps redirected output free of
// carriage-return lines.
ConsoleBridge::ConsoleBridge() : ConsoleBridge(isatty(STDERR_FILENO) != 0) {}
ConsoleBridge::ConsoleBridge(bool interactive) : interactive_(interactive) {}

void ConsoleBridge::draw(const ProgressState& state) {
    if (!interactive_) return;
    // The leading carriage return lets each draw overwrite the previous line.
    std::string line = "\r" + state.caption + (state.text.empty() ? "" : " " + state.text) + " [";
    if (state.total == 0) {
        // With no known total, it shows a fixed marker in the middle: 20 spaces, "v" and 19
        // spaces, still 40 columns wide.
        line += std::string(bar_width / 2, ' ') + "v" + std::string(bar_width / 2 - 1, ' ') + "]";
    } else {
        // For example, 37 percent fills 37 * 40 / 100 = 14 columns with '#' and pads 26 with
        // spaces.
        int filled = static_cast<int>(state.percent) * bar_width / 100;
        line += std::string(filled, '#') + std::string(bar_width - filled, ' ') + "] " +
                std::to_string(state.percent) + "%";
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Records that a line is on screen, so progress_close ends it with a newline.
    shown_ = true;
}

void ConsoleBridge::progress_show(const ProgressState& state) { draw(state); }
void ConsoleBridge::progress_update(const ProgressState& state) { draw(state); }

void ConsoleBridge::progress_close() {
    // When nothing was drawn, such as when stderr is not a terminal, progress_close prints
    // nothing.
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
}

// The console offers no way to cancel.
bool ConsoleBridge::progress_poll_cancel() { return false; }

// No file is chosen.
std::optional<std::string> ConsoleBridge::choose_file(const FileDialogRequest&) { return std::nullopt; }

// The streams and selection are accepted as given.
bool ConsoleBridge::choose_streams(std::vector<std::string>&, std::vector<bool>&) { return true; }

// The first audio stream is picked, or -1 when there is none.
int ConsoleBridge::choose_audio_stream(const std::vector<std::string>& names) { return names.empty() ? -1 : 0; }

// The save options are accepted unchanged.
bool ConsoleBridge::choose_save_options(std::vector<SaveStreamOptions>&, const std::vector<Compressor>&) {
    return true;
}

// The PCM format is accepted unchanged.
bool ConsoleBridge::choose_pcm_format(const std::string&, PcmChoice&) { return true; }

void ScriptedBridge::progress_show(const ProgressState& state) {
    // Counts progress calls and keeps the last state, so the callers' sequence can be checked.
    ++shows;
    open = true;
    last = state;
}

void ScriptedBridge::progress_update(const ProgressState& state) {
    ++updates;
    last = state;
}

void ScriptedBridge::progress_close() {
    ++closes;
    open = false;
}

bool ScriptedBridge::progress_poll_cancel() {
    ++polls;
    // With cancel_after_polls set to 3, the first two polls return false, and the third and every
    // later one return true.
    return cancel_after_polls && polls >= *cancel_after_polls;
}

std::optional<std::string> ScriptedBridge::choose_file(const FileDialogRequest& request) {
    last_file_request = request;
    return file_answer;
}

bool ScriptedBridge::choose_streams(std::vector<std::string>& names, std::vector<bool>& selection) {
    // Records what was offered before deciding, even when the call is answered with cancel.
    offered_streams = names;
    // A cancel leaves names and selection as they were offered.
    if (streams_cancel) return false;
    if (selection_answer) selection = *selection_answer;
    if (names_answer) names = *names_answer;
    return true;
}

int ScriptedBridge::choose_audio_stream(const std::vector<std::string>& names) {
    offered_streams = names;
    return audio_stream_answer;
}

bool ScriptedBridge::choose_save_options(std::vector<SaveStreamOptions>& streams,
                                         const std::vector<Compressor>& compressors) {
    offered_save_options = streams;
    offered_compressors = compressors;
    if (save_options_cancel) return false;
    // Each video stream takes the preset options but keeps its own name, and stays marked as
    // video.
    if (video_options_answer)
        for (SaveStreamOptions& stream : streams)
            if (stream.video) {
                std::string name = std::move(stream.name);
                stream = *video_options_answer;
                stream.name = std::move(name);
                stream.video = true;
            }
    return true;
}

bool ScriptedBridge::choose_pcm_format(const std::string& title, PcmChoice& format) {
    format_title = title;
    offered_format = format;
    if (format_cancel) return false;
    if (format_answer) format = *format_answer;
    return true;
}

void ScriptedBridge::show_video_frame(windows::Hwnd window, int width, int height,
                                      std::span<const std::uint32_t> pixels) {
    std::lock_guard lock(video_mutex_);
    // The pixels are copied, so the caller's buffer need not outlive the call.
    video_frames_.push_back({window, width, height, {pixels.begin(), pixels.end()}});
}

std::vector<ScriptedBridge::VideoFrame> ScriptedBridge::video_frames() const {
    std::lock_guard lock(video_mutex_);
    // Returns a copy, so the caller can read it while more frames arrive.
    return video_frames_;
}

void ScriptedBridge::clear_video_frames() {
    std::lock_guard lock(video_mutex_);
    video_frames_.clear();
}

std::shared_ptr<Bridge> bridge() {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    // A shared pointer keeps the returned bridge alive even if install replaces it meanwhile.
    return i.current;
}

std::shared_ptr<Bridge> install(std::shared_ptr<Bridge> next) {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    auto previous = std::move(i.current);
    // Installing null restores a fresh console bridge. The previous bridge is returned so it can
    // be put back.
    i.current = next ? std::move(next) : std::make_shared<ConsoleBridge>();
    return previous;
}

}  // namespace platform::ui
