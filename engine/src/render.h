#pragma once

// Offline render of the mix into WAV files.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "platform/handles.h"
#include "trvmix32.h"

namespace trv {

struct Engine;

// A render in progress and the rendered mix: the pair of engine-owned sound
// records [0] stereo in the output resolution, [1] mono 8-bit (data length
// 0: not rendered), and the range it covers.
struct RenderState {
    std::array<platform::Handle, 2> working_sounds{};
    std::uint32_t first = 0;  // ms, of the last full stereo render
    std::uint32_t last = 0;
    std::uint32_t mono_first = 0;  // ms where the mono render begins
    std::atomic<bool> running{false};  // a render or a save of it runs; cleared by trvStopRemix
    bool failed = false;  // an element's sound file could not be opened
    std::uint16_t stage_mask = 0xFFFF;
    TrvRenderPumpProc pump = nullptr;  // the application's, called while a render runs
    void* pump_context = nullptr;
};

// Drops the rendered mix: its playback stops, its files are deleted (but for
// a stereo file moved away by move_rendered_mix) and the rendered range
// forgotten (the mix was cleared or its format changed).
void discard_rendered_mix(Engine& e, bool stereo_file_moved = false);

// Marks a render, or a save of the rendered mix, as running while it lives,
// so that trvStopRemix can stop it.
class RenderRun {
public:
    explicit RenderRun(Engine& e);
    ~RenderRun();
    RenderRun(const RenderRun&) = delete;
    RenderRun& operator=(const RenderRun&) = delete;

private:
    Engine& e_;
};

// Keeps the program alive while a render or a save of it runs: serves the
// thread's windows and calls the application's render pump. False once
// trvStopRemix asked the run to stop.
bool pump_render(Engine& e);

// 15 without a name; 32 when the file is a registered sound or one of the
// rendered mix's own files, which a save would pull away from the engine.
std::int32_t refuse_save_target(const char* file);

// Puts the rendered stereo mix's file itself in the place of `file` when it
// holds `format` already and lies on the same volume (the target's mode and
// links kept as any save keeps them), then drops the rendered mix. False,
// with nothing changed, when it cannot.
bool move_rendered_mix(Engine& e, const std::filesystem::path& file, const TrvPcmFormat& format);

// Saves the rendered stereo mix into `file` in `format` (PCM), with the
// silence from 0 to the mix's start when asked, normalised when asked.
std::int32_t save_rendered_mix(Engine& e, const std::filesystem::path& file, bool lead_silence, bool normalise,
                               const TrvPcmFormat& format);

}  // namespace trv
