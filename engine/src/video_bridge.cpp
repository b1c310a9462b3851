/*
 * Connects the engine to an optional video library, which is bound the first time any call needs
 * it. Each exported call fetches an entry point by its index among the bound names, checks its
 * paths, and calls the entry point with a window handle and trvAviProgress as the progress
 * callback. engine_code then turns the library's result into an engine error code. The two Choice
 * functions are callbacks the library calls to ask which streams to use; they go through the UI
 * bridge.
 */
#include "video_bridge.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "optional_library.h"
#include "platform/file_system.h"
#include "platform/ui_bridge.h"
#include "progress_window.h"
#include "slaved_devices.h"
#include "sounds.h"
#include "working_copy.h"

namespace trv::video {
namespace {

constexpr std::int32_t progress_open = 0;
constexpr std::int32_t progress_close = 1;
constexpr std::int32_t progress_set = 2;
// Adding the library's open-event value to this number gives the caption passed to
// trvInitProgress.
constexpr std::intptr_t progress_caption_base = 263;
constexpr std::uint32_t progress_total = 100;
constexpr std::uint16_t all_stages = 0xFFFF;
constexpr const char* mix_stream_name = "Movane Audio Mix";

// The bridge is bound when first asked for, not when the engine opens: it
// brings FFmpeg's many libraries, which most sessions never need.
// Null while the engine is closed.
const OptionalLibrary* bridge() {
    Engine& e = engine();
    if (!e.session.open) return nullptr;
    // The stored binding is reused by every later call, and entry checks bound() before it uses
    // any entry.
    if (!e.video_bridge)
        e.video_bridge = bind_optional_library(
            "trvavi32.dll", {"trvAviMergeMix", "trvAviExctractWave", "trvAviMix", "trvAviConvert"});
    return &*e.video_bridge;
}

template <class Proc>
Proc entry(std::size_t index) {
    // The index selects from the names in the order bridge() lists them. An unbound library or an
    // index out of range gives nullptr, which callers report as err_video_unavailable.
    const OptionalLibrary* bound = bridge();
    if (!bound || !bound->bound() || index >= bound->entries.size()) return nullptr;
    return reinterpret_cast<Proc>(bound->entries[index]);
}

bool given(const char* path) { return path && *path; }

// The video playing beside the mix must not be written over under its player.
bool is_open_video(const char* path) {
    return platform::file_system::same_file(slaved::open_video_file(engine()), path);
}

// strnlen stops at the end of the array, so a name without a terminator reads no further than the
// array.
std::string name_text(const TrvAviStreamName& name) { return {name, strnlen(name, sizeof name)}; }

void set_name(TrvAviStreamName& name, const std::string& text) {
    std::memset(name, 0, sizeof name);
    // The name is zero-filled and then gets at most size - 1 characters, so it stays terminated;
    // longer text is cut.
    text.copy(name, sizeof name - 1);
}

std::vector<std::string> names_of(std::span<const TrvAviStreamName> names) {
    std::vector<std::string> texts;
    for (const TrvAviStreamName& name : names) texts.push_back(name_text(name));
    return texts;
}

}  // namespace

bool available() {
    const OptionalLibrary* bound = bridge();
    return bound && bound->bound();
}

std::int32_t engine_code(Operation operation, std::int32_t bridge_result) {
    if (bridge_result == ok) return ok;
    if (bridge_result == trv_avi_not_possible) return err_format;
    // A coding that fails half-way is reported as the extraction reports it,
    // whichever operation it stopped.
    if (bridge_result == trv_avi_conversion_failed) return err_memory;
    // Codes these cases do not map pass through unchanged for merge and audio. For combine, every
    // remaining code becomes err_disk_read, for example trv_avi_open_failed.
    switch (operation) {
        case Operation::merge:
            // Example: merge with trv_avi_second_open_failed gives err_disk_read.
            if (bridge_result == trv_avi_open_failed || bridge_result == trv_avi_second_open_failed) return err_disk_read;
            return bridge_result == trv_avi_save_failed ? err_disk_write : bridge_result;
        case Operation::audio:
            switch (bridge_result) {
                case trv_avi_open_failed:
                case trv_avi_read_failed: return err_disk_read;
                case trv_avi_write_failed: return err_disk_write;
                default: return bridge_result;
            }
        case Operation::combine: return bridge_result == trv_avi_save_failed ? err_disk_write : err_disk_read;
    }
    return bridge_result;
}

std::int32_t extract_wave(const std::filesystem::path& source, const std::filesystem::path& destination) {
    auto extract = entry<ExtractWaveProc>(extract_wave_entry);
    if (!extract) return err_video_unavailable;
    const Engine& e = engine();
    // No stream-choice callback and no format title are passed. The engine's work frequency is
    // passed on each call.
    return engine_code(Operation::audio, extract(source.c_str(), destination.c_str(), nullptr, e.session.hidden_window,
                                                 trvAviProgress, nullptr, e.work.frequency));
}

std::int32_t convert_audio(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const TrvPcmFormat& format) {
    auto convert = entry<ConvertProc>(convert_entry);
    if (!convert) return err_video_unavailable;
    // The engine's PCM format is wrapped with 0 as its second field.
    const WaveFormatEx target{format, 0};
    return engine_code(Operation::audio, convert(source.c_str(), destination.c_str(), engine().session.hidden_window,
                                                 trvAviProgress, &target));
}

}  // namespace trv::video

using namespace trv;
using namespace trv::video;

// Calling this binds the library if it is not bound yet.
std::int32_t trvIsTrvAvi(void) { return available() ? 1 : 0; }

std::int32_t trvAviProgress(std::int32_t event, std::int32_t value, std::int32_t position) {
    switch (event) {
        // The open event's value selects the caption; the progress runs from 0 to progress_total.
        case progress_open: return trvInitProgress(progress_total, progress_caption_base + value, 1, nullptr);
        case progress_close: trvEndProgress(); return 1;
        // Out-of-range positions are clamped to 0..100 before the progress advances.
        case progress_set: return advance_progress(static_cast<std::uint32_t>(std::clamp(position, 0, 100)));
        // Unknown events are ignored and return 1.
        default: return 1;
    }
}

std::int32_t trvSaveMixInAvi(const char* video, const char* destination, std::uint32_t, std::uint32_t) {
    auto merge = entry<MergeMixProc>(merge_mix_entry);
    if (!merge) return err_video_unavailable;
    if (!given(video) || !given(destination)) return err_invalid_path;
    // A destination that is the same file as the video now open is refused before anything is
    // rendered.
    if (is_open_video(destination)) return err_disk_write;
    // The reserved name stays taken while the render beside it is in use.
    std::optional<TemporaryFile> reserved = reserve_working_copy();
    if (!reserved) return err_sound_alias;
    // The whole track is rendered, with every stage, to a .wav that shares the reserved name. The
    // reservation and the render both live until the merge has returned.
    TemporaryFile rendered(std::filesystem::path(reserved->path()).replace_extension(".wav"));
    if (std::int32_t error =
            trvRemixSelBetweenPos(rendered.path().c_str(), trvBegOfTrackPos(), trvEndOfTrackPos(), all_stages))
        return error;
    return engine_code(Operation::merge, merge(video, rendered.path().c_str(), mix_stream_name, destination,
                                               trvSaveMixInAviChoice, engine().session.app_window, trvAviProgress));
}

std::int32_t trvSaveMixInAviChoice(std::int32_t count, TrvAviStreamName* names, std::int32_t* selection) {
    // Returning 0 for bad arguments, or when the user cancels, leaves the names and flags as the
    // library gave them.
    if (count <= 0 || !names || !selection) return 0;
    const std::span<TrvAviStreamName> streams(names, static_cast<std::size_t>(count));
    const std::span<std::int32_t> flags(selection, streams.size());
    std::vector<std::string> texts = names_of(streams);
    std::vector<bool> chosen(flags.begin(), flags.end());
    if (!platform::ui::bridge()->choose_streams(texts, chosen)) return 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // The UI may have changed the names. The size checks keep a vector that came back shorter
        // from being read past its end.
        if (i < texts.size()) set_name(streams[i], texts[i]);
        flags[i] = i < chosen.size() && chosen[i] ? 1 : 0;
    }
    return 1;
}

std::int32_t trvExtractAudioFromAvi(const char* source, const char* destination, std::uint32_t, std::uint32_t,
                                    const char* format_title) {
    // Writing over a registered sound is refused even when the video library is missing.
    if (given(destination) && is_registered_file(destination)) return err_sound_in_use;
    auto extract = entry<ExtractWaveProc>(extract_wave_entry);
    if (!extract) return err_video_unavailable;
    if (!given(source) || !given(destination)) return err_invalid_path;
    const Engine& e = engine();
    return engine_code(Operation::audio, extract(source, destination, trvExtractAudioFromAviChoice,
                                                 e.session.app_window, trvAviProgress, format_title, e.work.frequency));
}

std::int32_t trvExtractAudioFromAviChoice(std::int32_t count, const TrvAviStreamName* names) {
    if (count <= 0 || !names) return -1;
    const std::vector<std::string> texts = names_of(std::span(names, static_cast<std::size_t>(count)));
    const int chosen = platform::ui::bridge()->choose_audio_stream(texts);
    // Any index outside 0..count-1 from the UI becomes -1.
    return chosen >= 0 && chosen < count ? chosen : -1;
}

std::int32_t trvFilesToAvi(const char* video, const char* wave, const char* midi, const char* destination) {
    auto mix = entry<MixProc>(mix_entry);
    if (!mix) return err_video_unavailable;
    if (!given(destination)) return err_invalid_path;
    // Empty paths are passed as null, so the library treats those inputs as absent; only the
    // destination is required.
    const auto optional_path = [](const char* path) { return given(path) ? path : nullptr; };
    return engine_code(Operation::combine, mix(optional_path(video), optional_path(wave), optional_path(midi),
                                               destination, engine().session.hidden_window, trvAviProgress));
}
