#pragma once

// Rendering the mix, or its selected elements, into a sound file of the
// user's choosing, and replacing the selected elements by their render.

#include <cstdint>
#include <filesystem>

namespace core {

enum class ExportFormat { pcm16, pcm24, adpcm };

struct ExportOptions {
    ExportFormat format = ExportFormat::pcm16;
    bool normalise = false;  // not for ADPCM, whose 4-bit coding the engine derives from the play format

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// Writes the rendered mix as stereo PCM, from 0 ms; 0 or the engine's code.
std::int32_t save_rendered_mix(const std::filesystem::path& file, std::uint32_t rate, std::uint32_t bits,
                               bool normalize);

// The whole mix rendered (only what changed since the last render) and saved
// with silence from 0 ms to its start; 0 or the engine's code. A cancelled
// render gives 26 and leaves the file as it was.
std::int32_t export_mix(const std::filesystem::path& file, const ExportOptions& options, std::uint32_t rate);

// The range of the selected elements rendered into the file, 16 or 24-bit
// PCM, normalised when asked; 0 or the engine's code: 17 when nothing is
// selected, 6 for ADPCM, which the engine codes from the rendered mix only.
std::int32_t export_selection(const std::filesystem::path& file, const ExportOptions& options);

// The selected elements rendered into the file, which then replaces the mix
// as one element on the first track at the selection's start; 0 or the
// engine's code. On a failure before the render is complete the mix stays
// as it was.
std::int32_t track_selection(const std::filesystem::path& file);

}  // namespace core
