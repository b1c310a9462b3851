#include "video_bridge.h"

#include <algorithm>

#include "engine.h"

namespace trv::video {
namespace {

constexpr std::int32_t progress_open = 0;
constexpr std::int32_t progress_close = 1;
constexpr std::int32_t progress_set = 2;
constexpr std::intptr_t progress_caption_base = 263;
constexpr std::uint32_t progress_total = 100;

template <class Proc>
Proc entry(std::size_t index) {
    const OptionalLibrary& bridge = engine().video_bridge;
    if (!bridge.bound() || index >= bridge.entries.size()) return nullptr;
    return reinterpret_cast<Proc>(bridge.entries[index]);
}

}  // namespace

bool available() { return entry<ExtractWaveProc>(extract_wave_entry) && entry<ConvertProc>(convert_entry); }

std::int32_t engine_code(std::int32_t bridge_result) {
    switch (bridge_result) {
        case 1:
        case 4: return err_disk_read;
        case 5: return err_disk_write;
        case 7: return err_memory;
        case 8: return err_format;
        default: return bridge_result;
    }
}

std::int32_t report_progress(std::int32_t event, std::int32_t value, std::int32_t position) {
    switch (event) {
        case progress_open: return trvInitProgress(progress_total, progress_caption_base + value, 1, nullptr);
        case progress_close: trvEndProgress(); return 1;
        case progress_set: {
            // Counting one step from position - 1 sets the bar to the position
            // (unsigned arithmetic wraps back to 0 for position 0).
            engine().progress.done = static_cast<std::uint32_t>(std::clamp(position, 0, 100)) - 1;
            return trvUpdateProgress();
        }
        default: return 1;
    }
}

std::int32_t extract_wave(const std::filesystem::path& source, const std::filesystem::path& destination) {
    auto extract = entry<ExtractWaveProc>(extract_wave_entry);
    if (!extract) return err_video_unavailable;
    const Engine& e = engine();
    return engine_code(extract(source.c_str(), destination.c_str(), nullptr, e.hidden_window, report_progress, nullptr,
                               e.work.frequency));
}

std::int32_t convert_audio(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const TrvPcmFormat& format) {
    auto convert = entry<ConvertProc>(convert_entry);
    if (!convert) return err_video_unavailable;
    const WaveFormatEx target{format, 0};
    return engine_code(convert(source.c_str(), destination.c_str(), engine().hidden_window, report_progress, &target));
}

}  // namespace trv::video
