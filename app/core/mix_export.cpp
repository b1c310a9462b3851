/*
 * Drives the mixing engine to render the mix, or its selected elements, into a file as 16 or
 * 24-bit PCM or ADPCM, normalised when asked. It can also put such a render back into the mix as
 * one element. A scoped object switches the engine's output resolution for the render and restores
 * it when the call returns, so the save inside export_mix runs while the requested resolution
 * still holds. Playback is stopped before each render.
 */
#include "core/mix_export.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/levels.h"
#include "trv_errors.h"
#include "trv_records.h"
#include "trvmix32.h"

namespace core {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t pcm_format_tag = 1;
constexpr std::uint16_t stereo = 2;
constexpr std::uint16_t all_stages = 0xFFFF;
constexpr std::uint32_t first_track = 0;

std::uint32_t bits_of(ExportFormat format) { return format == ExportFormat::pcm24 ? 24 : 16; }

// Renders in the resolution asked for, then gives the engine back its own
// (which throws the rendered mix away when the two differ).
class OutputResolution {
public:
    // The engine's current resolution is read before it is changed, so the destructor can put it
    // back even when the change failed.
    explicit OutputResolution(std::uint32_t bits) : saved_(trvGetOutputRes()) { code_ = trvSetOutputRes(bits); }
    ~OutputResolution() { trvSetOutputRes(saved_); }
    OutputResolution(const OutputResolution&) = delete;
    OutputResolution& operator=(const OutputResolution&) = delete;
    std::int32_t code() const { return code_; }

private:
    std::uint32_t saved_;
    std::int32_t code_ = 0;
};

// Brings the loudest sample of a rendered PCM file to full scale.
std::int32_t normalise_file(const fs::path& file) {
    // A gain of 0 dB only measures the file. A peak at -6 dBFS, for example, then gets +6 dB. A
    // non-finite peak, as silence can give, or one already at full scale leaves the file
    // untouched.
    const auto measured = apply_gain_and_measure(file, 0);
    if (!measured) return trv::err_disk_read;
    if (!std::isfinite(measured->peak_dbfs) || measured->peak_dbfs >= 0) return trv::ok;
    return apply_gain_and_measure(file, -measured->peak_dbfs) ? trv::ok : trv::err_disk_write;
}

// The start of the earliest selected element, if any.
std::optional<std::uint32_t> selection_start() {
    std::optional<std::uint32_t> start;
    for (std::int32_t i = 0, n = trvGetElemNumb(); i < n; ++i) {
        TrvElemRecord element{};
        // The first selected element found seeds the minimum through value_or. Elements whose info
        // call fails are skipped.
        if (trvGetElemInfo(&element, i) == 0 && (element.flags & trv_flag_selected))
            start = std::min(start.value_or(std::numeric_limits<std::uint32_t>::max()), element.start);
    }
    return start;
}

}  // namespace

std::int32_t save_rendered_mix(const fs::path& file, std::uint32_t rate, std::uint32_t bits, bool normalize) {
    TrvPcmFormat format{};  // the engine completes block align and byte rate
    format.format_tag = pcm_format_tag;
    format.channels = stereo;
    format.samples_per_second = rate;
    format.bits_per_sample = static_cast<std::uint16_t>(bits);
    return trvMixSave(file.c_str(), normalize ? 1 : 0, &format);
}

std::int32_t export_mix(const fs::path& file, const ExportOptions& options, std::uint32_t rate) {
    trvStopWave();
    OutputResolution resolution(bits_of(options.format));
    if (resolution.code()) return resolution.code();
    // 17 also means that the last render is still the mix: it is saved.
    const std::int32_t rendered = trvRemix(0);
    if (rendered != trv::ok && rendered != trv::err_nothing_to_mix) return rendered;
    if (options.format == ExportFormat::adpcm) return trvMixSaveADPCM(file.c_str());
    return save_rendered_mix(file, rate, bits_of(options.format), options.normalise);
}

std::int32_t export_selection(const fs::path& file, const ExportOptions& options) {
    // ADPCM is rejected before playback stops or the resolution changes.
    if (options.format == ExportFormat::adpcm) return trv::err_wave_format;
    trvStopWave();
    OutputResolution resolution(bits_of(options.format));
    if (resolution.code()) return resolution.code();
    if (std::int32_t code = trvRemixSel(file.c_str(), all_stages)) return code;
    return options.normalise ? normalise_file(file) : trv::ok;
}

std::int32_t track_selection(const fs::path& file) {
    const auto start = selection_start();
    if (!start) return trv::err_nothing_to_mix;
    // Default options mean 16-bit PCM, not normalised.
    if (std::int32_t code = export_selection(file, {})) return code;
    trvClear();
    std::uint32_t sound = 0;
    if (std::int32_t code = trvRegisterWave(file.c_str(), &sound)) return code;
    TrvElemRecord element{};
    if (!trvInitEditElem(&element, sound, 0)) return trv::err_no_sound;
    // The registered sound keeps its length and is moved to the selection's start. A 3000 ms
    // sound, with the earliest selected element at 5000, spans 5000 to 8000.
    const std::uint32_t length = element.end - element.start;
    element.start = *start;
    element.end = *start + length;
    element.track = first_track;
    // trvCalcRealEnd runs after the move, so it sees the final start, end and track.
    trvCalcRealEnd(&element);
    return trvAddElemDirect(element);
}

}  // namespace core
