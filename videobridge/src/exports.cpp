// The bridge's exported operations.

#include <vector>

#include "convert.h"
#include "midi_file.h"
#include "operation.h"
#include "platform/ui_bridge.h"
#include "save.h"
#include "stream_table.h"
#include "trvavi32.h"

namespace trvavi {
namespace {

constexpr std::uint16_t bits_extracted = 16;
constexpr std::uint16_t channels_of_coded_audio = 2;

bool given(const char* path) { return path && *path; }

// 16-bit PCM at the rate: with the source's channels when it is PCM (and
// the bridge writes that many), else stereo.
TrvPcmFormat extraction_format(const AVStream& source, std::uint32_t rate) {
    const AVCodecParameters& coded = *source.codecpar;
    // FFmpeg numbers its PCM codings in one block, up to the first ADPCM one.
    const bool pcm = coded.codec_id >= AV_CODEC_ID_PCM_S16LE && coded.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    const auto channels = static_cast<std::uint16_t>(coded.ch_layout.nb_channels);
    TrvPcmFormat format{};
    format.format_tag = 1;
    format.channels = pcm && channels > 0 ? channels : channels_of_coded_audio;
    format.samples_per_second = rate;
    format.bits_per_sample = bits_extracted;
    return format;
}

// The stream the callback picks (the first without one); nothing when it
// picks none.
std::optional<std::size_t> chosen_audio(const StreamTable& table, TrvAviAudioChoiceProc choose) {
    if (!choose) return 0;
    const auto names = table.name_table();
    const std::int32_t answer = choose(static_cast<std::int32_t>(table.streams().size()), names.get());
    if (answer < 0 || static_cast<std::size_t>(answer) >= table.streams().size()) return std::nullopt;
    return static_cast<std::size_t>(answer);
}

// Asks which streams to save under which names; false when the callback
// answers that nothing is to be saved.
bool choose_streams(StreamTable& table, TrvAviStreamChoiceProc choose) {
    if (!choose) return true;
    const auto count = table.streams().size();
    auto names = table.name_table();
    std::vector<std::int32_t> selection(count, 1);
    if (!choose(static_cast<std::int32_t>(count), names.get(), selection.data())) return false;
    table.keep(selection, std::span<const TrvAviStreamName>(names.get(), count));
    return true;
}

// The user's choice of format, starting from `offered`; nothing when the
// user cancelled.
std::optional<TrvPcmFormat> chosen_format(const char* title, TrvPcmFormat offered) {
    platform::ui::PcmChoice choice{offered.channels, offered.samples_per_second, offered.bits_per_sample};
    if (!platform::ui::bridge()->choose_pcm_format(title, choice)) return std::nullopt;
    offered.channels = choice.channels;
    offered.samples_per_second = choice.samples_per_second;
    offered.bits_per_sample = choice.bits_per_sample;
    return offered;
}

// The audio of `source` (the stream `choose` picks) into a WAV file of the
// requested format, else 16-bit at `rate`; with a title, the user may
// change the format first.
std::int32_t convert_first_or_chosen(const char* source, const char* destination, TrvAviAudioChoiceProc choose,
                                     TrvAviProgressProc progress, std::optional<TrvPcmFormat> requested,
                                     std::uint32_t rate, const char* format_title = nullptr) {
    StreamTable table;
    if (!given(source) || !table.add_file(source, mask_audio)) return trv_avi_open_failed;
    const std::optional<std::size_t> chosen = chosen_audio(table, choose);
    if (!chosen) return trv_avi_ok;
    const TableStream& stream = table.streams()[*chosen];
    std::optional<TrvPcmFormat> format = requested.value_or(extraction_format(table.source(stream), rate));
    if (given(format_title) && !(format = chosen_format(format_title, *format))) return trv_avi_ok;
    format = writable_pcm(*format);
    if (!format) return trv_avi_not_possible;
    if (!given(destination)) return trv_avi_write_failed;
    return convert_stream(table.files()[stream.file], stream.index, *format, destination, progress);
}

}  // namespace
}  // namespace trvavi

using namespace trvavi;

std::int32_t trvAviMergeMix(const char* video, const char* mix, const char* stream_name, const char* destination,
                            TrvAviStreamChoiceProc choose, std::uint32_t, TrvAviProgressProc progress) {
    StreamTable table;
    if (!given(video) || !table.add_file(video, mask_all)) return trv_avi_open_failed;
    if (!given(mix) || !table.add_file(mix, mask_audio, stream_name)) return trv_avi_second_open_failed;
    if (!choose_streams(table, choose) || table.streams().empty()) return trv_avi_ok;
    if (!given(destination)) return trv_avi_save_failed;
    return save(table, std::nullopt, destination, progress);
}

std::int32_t trvAviExctractWave(const char* source, const char* destination, TrvAviAudioChoiceProc choose,
                                std::uint32_t, TrvAviProgressProc progress, const char* format_title,
                                std::uint32_t rate) {
    return convert_first_or_chosen(source, destination, choose, progress, std::nullopt, rate, format_title);
}

std::int32_t trvAviMix(const char* video, const char* wave, const char* midi, const char* destination, std::uint32_t,
                       TrvAviProgressProc progress) {
    StreamTable table;
    if (given(video) && !table.add_file(video, mask_video)) return trv_avi_open_failed;
    if (given(wave) && !table.add_file(wave, mask_audio)) return trv_avi_open_failed;
    std::optional<MidiFile> midi_file;
    if (given(midi) && !(midi_file = read_midi_file(midi))) return trv_avi_open_failed;
    if (table.streams().empty() && !midi_file) return trv_avi_open_failed;
    if (!given(destination)) return trv_avi_save_failed;
    return save(table, midi_file, destination, progress);
}

std::int32_t trvAviConvert(const char* source, const char* destination, std::uint32_t, TrvAviProgressProc progress,
                           const TrvWaveFormatEx* format) {
    if (!format) return trv_avi_not_possible;
    return convert_first_or_chosen(source, destination, nullptr, progress, format->pcm, format->pcm.samples_per_second);
}

std::int32_t trvAviSaveCallback(std::int32_t percentage) { return report_percentage(percentage); }
