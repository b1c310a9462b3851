#pragma once

// Offline render of the mix into WAV files.

#include <cstdint>
#include <filesystem>

#include "trv_records.h"

namespace trv {

struct Engine;

// Drops the rendered mix: its playback stops, its files are deleted and the
// rendered range forgotten (the mix was cleared or its format changed).
void discard_rendered_mix(Engine& e);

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

// Saves the rendered stereo mix into `file` in `format` (PCM), with the
// silence from 0 to the mix's start when asked, normalised when asked.
std::int32_t save_rendered_mix(Engine& e, const std::filesystem::path& file, bool lead_silence, bool normalise,
                               const TrvPcmFormat& format);

}  // namespace trv
