/*
 * Saves the streams of a table into one new container file. The container comes from the
 * destination's extension, the user then chooses how each stream is saved, and a Muxer writes into
 * a pending file beside the destination. The Muxer holds one Route per saved stream, which either
 * copies the packets or feeds them to an encoder. Its calls must come in the order add, run,
 * finish, because every output stream has to exist before the header is written. A cancel, whether
 * in the choice dialog or through the progress callback, returns 0 without committing the pending
 * file.
 */
#include "save.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

#include "audio_encoder.h"
#include "operation.h"
#include "output_file.h"
#include "trvavi32.h"
#include "video_encoder.h"

namespace trvavi {
namespace {

namespace fs = std::filesystem;
using SaveOptions = platform::ui::SaveStreamOptions;

// Only run produces this value, when the progress report asks to stop. save turns it into
// trv_avi_ok, so a cancel is never reported as an error.
constexpr std::int32_t cancelled = -1;

// Deleter for the output context. avio_closep is called only when the format writes through its
// own I/O context, since formats flagged AVFMT_NOFILE never open one. The context is freed after
// that.
struct CloseOutput {
    void operator()(AVFormatContext* context) const {
        if (!(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputContext = std::unique_ptr<AVFormatContext, CloseOutput>;

// The comparison ignores case, so "clip.AVI" and "clip.avi" both count as AVI.
bool has_avi_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".avi";
}

// "clip.avi" skips guessing and goes straight to AVI. "clip.mkv" is guessed from its name. A name
// with no extension, or one FFmpeg does not know, makes the guess return null, which falls back to
// AVI.
const AVOutputFormat* container_for(const fs::path& destination) {
    if (!has_avi_extension(destination))
        if (const AVOutputFormat* named = av_guess_format(nullptr, destination.filename().c_str(), nullptr))
            return named;
    return av_guess_format("avi", nullptr, nullptr);
}

// Attachments, such as the MIDI file, can only go into Matroska, so several checks ask for this
// format by its FFmpeg name.
bool is_matroska(const AVOutputFormat& format) { return std::string_view(format.name) == "matroska"; }

// avformat_query_codec returns 1 for a supported coding, 0 for an unsupported one and a negative
// value when the container keeps no list. Only 0 counts as refused.
bool carries(const AVOutputFormat& format, AVMediaType type, AVCodecID coding) {
    if (type == AVMEDIA_TYPE_ATTACHMENT) return is_matroska(format);
    // A negative answer means the container keeps no list of codings: let it try.
    return avformat_query_codec(&format, coding, FF_COMPLIANCE_NORMAL) != 0;
}

// Asks how each stream is to be saved; nothing when the user cancelled.
std::optional<std::vector<SaveOptions>> chosen_options(const StreamTable& table, const AVOutputFormat& format) {
    // There is one entry per table stream, in the same order, so entry i matches
    // table.streams()[i] when save calls add.
    std::vector<SaveOptions> options;
    for (const TableStream& stream : table.streams()) {
        SaveOptions& added = options.emplace_back();
        added.name = stream.name;
        added.video = stream.kind == StreamKind::video;
    }
    if (!platform::ui::bridge()->choose_save_options(options, video_compressors(format))) return std::nullopt;
    // save indexes the answer by table position, so the list is brought back to the table's
    // length. Entries added here are default options, and entries beyond the table are dropped.
    options.resize(table.streams().size());  // whatever the answer did to the list
    return options;
}

// On any failure the unique_ptr frees the partly built context, so the caller only has to test for
// null.
OutputContext open_output(const AVOutputFormat& format, const fs::path& path) {
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, &format, nullptr, path.c_str()) < 0) return nullptr;
    OutputContext output(context);
    if (!(format.flags & AVFMT_NOFILE) && avio_open(&context->pb, file_url(path).c_str(), AVIO_FLAG_WRITE) < 0)
        return nullptr;
    return output;
}

// Where one stream of the destination takes its packets from, and how.
struct Route {
    const AVStream* source = nullptr;
    AVStream* out = nullptr;
    std::unique_ptr<Encoder> encoder;  // none: packets copied as they are
    // Kept in the output stream's time base. keep_rising compares each packet with it.
    std::int64_t last_dts = AV_NOPTS_VALUE;
};

// Keeps a stream's decoding times rising: a source whose header
// states another rate than its packets hold can make two packets meet in the
// destination's time base.
void keep_rising(AVPacket& packet, std::int64_t& last_dts) {
    // Example: with last_dts 10, a packet with dts 10 and pts 10 becomes dts 11 and pts 11. pts is
    // raised along with dts because a presentation time may not come before the decoding time.
    if (packet.dts == AV_NOPTS_VALUE) return;
    if (last_dts != AV_NOPTS_VALUE && packet.dts <= last_dts) {
        packet.dts = last_dts + 1;
        if (packet.pts != AV_NOPTS_VALUE && packet.pts < packet.dts) packet.pts = packet.dts;
    }
    last_dts = packet.dts;
}

// Gathers the output streams and writes the file. add is called once per stream (and once for
// MIDI), then run writes the header and every packet, then finish flushes the encoders and closes
// the file. On an early return, destroying output_ closes the file without a trailer.
class Muxer {
public:
    Muxer(StreamTable& table, OutputContext output) : table_(table), output_(std::move(output)) {}

    std::int32_t add(const TableStream& stream, const SaveOptions& options);
    std::int32_t add(const MidiFile& midi);
    std::int32_t run(TrvAviProgressProc progress);
    std::int32_t finish();

private:
    // The stream's title is set from the name the user sees. Returns null if the metadata cannot
    // be set.
    AVStream* new_stream(const std::string& name);
    // The encoder a stream needs on its way, or none to copy it; the result
    // is 0, or why the stream cannot go into the destination.
    std::int32_t choose_encoder(Route& route, const TableStream& stream, const SaveOptions& options);
    Route* route_of(std::size_t file, const AVPacket& packet);
    // A packet of the route's source: copied, or fed to its encoder.
    std::int32_t write(Route& route, AVPacket& packet);
    // A packet as the destination stores it, its times in `time_base`.
    std::int32_t put(Route& route, AVPacket& packet, AVRational time_base);

    StreamTable& table_;
    OutputContext output_;
    std::vector<Route> routes_;
    // Per file and stream index, the route's index, or -1 when the stream is not saved.
    std::vector<std::vector<int>> route_index_;
};

AVStream* Muxer::new_stream(const std::string& name) {
    AVStream* out = avformat_new_stream(output_.get(), nullptr);
    if (out && av_dict_set(&out->metadata, "title", name.c_str(), 0) < 0) return nullptr;
    return out;
}

// The cases are checked in a fixed order. A compressor chosen for video always re-encodes, even
// when the container could take the source as it is. Otherwise a coding the container carries is
// copied. Otherwise audio is encoded with the container's default audio coding. Anything else is
// refused. An encoder that opens must still produce a coding the container carries.
std::int32_t Muxer::choose_encoder(Route& route, const TableStream& stream, const SaveOptions& options) {
    const AVOutputFormat& format = *output_->oformat;
    const AVCodecParameters& coded = *route.source->codecpar;
    std::int32_t error = trv_avi_ok;
    if (stream.kind == StreamKind::video && !options.compressor.empty()) {
        route.encoder = VideoEncoder::open(*route.source, options, format, error);
    } else if (carries(format, coded.codec_type, coded.codec_id)) {
        return trv_avi_ok;
    } else if (stream.kind == StreamKind::audio && format.audio_codec != AV_CODEC_ID_NONE) {
        route.encoder = AudioEncoder::open(*route.source, format.audio_codec, format, error);
    } else {
        return trv_avi_not_possible;
    }
    // error holds the reason the encoder's open call gave.
    if (!route.encoder) return error;
    const AVCodecContext& encoding = route.encoder->context();
    return carries(format, encoding.codec_type, encoding.codec_id) ? trv_avi_ok : trv_avi_not_possible;
}

// A refused stream of kind other is skipped with success and no route, so run later drops its
// packets because route_of finds nothing.
std::int32_t Muxer::add(const TableStream& stream, const SaveOptions& options) {
    Route route{&table_.source(stream), nullptr, nullptr, AV_NOPTS_VALUE};
    const AVStream& source = *route.source;
    const std::int32_t refused = choose_encoder(route, stream, options);
    // Data such as a camera's time codes goes only where the container keeps it.
    if (refused && stream.kind == StreamKind::other) return trv_avi_ok;
    if (refused) return refused;
    route.out = new_stream(stream.name);
    if (!route.out || av_dict_copy(&route.out->metadata, source.metadata, AV_DICT_DONT_OVERWRITE) < 0)
        return trv_avi_save_failed;
    if (route.encoder) {
        if (avcodec_parameters_from_context(route.out->codecpar, &route.encoder->context()) < 0)
            return trv_avi_save_failed;
        // These time bases are only requests. avformat_write_header may change them, which is why
        // put rescales into route.out->time_base when each packet is written.
        route.out->time_base = route.encoder->context().time_base;
        route.out->avg_frame_rate = route.encoder->context().framerate;
    } else {
        if (avcodec_parameters_copy(route.out->codecpar, source.codecpar) < 0) return trv_avi_save_failed;
        // The source's tag may not be valid in a different container, so it is cleared and the
        // muxer picks its own.
        route.out->codecpar->codec_tag = 0;  // the container's own tag for the coding
        route.out->time_base = source.time_base;
        route.out->avg_frame_rate = source.avg_frame_rate;
        route.out->r_frame_rate = source.r_frame_rate;
        route.out->sample_aspect_ratio = source.sample_aspect_ratio;
    }
    // Grows the lookup on demand and fills gaps with -1. Example: if the first route is file 1,
    // stream 3, the table gets 2 rows and row 1 gets 4 entries, with [1][3] set to 0.
    auto& indexes = route_index_;
    if (indexes.size() <= stream.file) indexes.resize(stream.file + 1);
    if (indexes[stream.file].size() <= stream.index) indexes[stream.file].resize(stream.index + 1, -1);
    indexes[stream.file][stream.index] = static_cast<int>(routes_.size());
    routes_.push_back(std::move(route));
    return trv_avi_ok;
}

// The MIDI bytes travel as a Matroska attachment held in the stream's extradata. Any other
// container refuses them with trv_avi_not_possible.
std::int32_t Muxer::add(const MidiFile& midi) {
    if (!is_matroska(*output_->oformat)) return trv_avi_not_possible;
    AVStream* out = new_stream(midi.name);
    if (!out) return trv_avi_save_failed;
    out->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    // FFmpeg requires extradata to carry AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after the data.
    // The buffer then belongs to codecpar and is freed with the output context.
    out->codecpar->extradata = static_cast<std::uint8_t*>(av_mallocz(midi.bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!out->codecpar->extradata) return trv_avi_save_failed;
    std::ranges::copy(midi.bytes, out->codecpar->extradata);
    out->codecpar->extradata_size = static_cast<int>(midi.bytes.size());
    // The Matroska muxer reads these tags to name and type the attachment.
    if (av_dict_set(&out->metadata, "filename", midi.name.c_str(), 0) < 0 ||
        av_dict_set(&out->metadata, "mimetype", "audio/midi", 0) < 0)
        return trv_avi_save_failed;
    return trv_avi_ok;
}

// Returns null for a stream the user did not save, a stream refused as other, a negative stream
// index, or a file with no routes.
Route* Muxer::route_of(std::size_t file, const AVPacket& packet) {
    if (file >= route_index_.size() || packet.stream_index < 0) return nullptr;
    const auto& indexes = route_index_[file];
    const auto index = static_cast<std::size_t>(packet.stream_index);
    return index < indexes.size() && indexes[index] >= 0 ? &routes_[static_cast<std::size_t>(indexes[index])] : nullptr;
}

std::int32_t Muxer::write(Route& route, AVPacket& packet) {
    if (route.encoder) {
        // Encoded packets come out in the encoder's time base, not the source's, so that base is
        // captured here for put.
        const AVRational encoded_time_base = route.encoder->context().time_base;
        return route.encoder->feed(&packet, [&](AVPacket& encoded) { return put(route, encoded, encoded_time_base); });
    }
    return put(route, packet, route.source->time_base);
}

std::int32_t Muxer::put(Route& route, AVPacket& packet, AVRational time_base) {
    // The output time base used here is the one avformat_write_header settled on.
    av_packet_rescale_ts(&packet, time_base, route.out->time_base);
    keep_rising(packet, route.last_dts);
    packet.stream_index = route.out->index;
    // A byte position in the source file has no meaning in the destination.
    packet.pos = -1;
    return av_interleaved_write_frame(output_.get(), &packet) < 0 ? trv_avi_save_failed : trv_avi_ok;
}

// Writes the header and then merges the packets of every source file. Each file keeps one packet
// waiting, and the earliest waiting packet is written next. holding turns false when a file's read
// fails or the file ends.
std::int32_t Muxer::run(TrvAviProgressProc progress) {
    if (avformat_write_header(output_.get(), nullptr) < 0) return trv_avi_save_failed;
    std::span<InputFile> files = table_.files();
    struct Reader {
        PacketPtr packet = make_packet();
        bool holding = false;
    };
    std::vector<Reader> readers(files.size());
    std::int64_t total = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (!readers[f].packet) return trv_avi_save_failed;
        readers[f].holding = files[f].read(*readers[f].packet);
        // The progress total is the longest file's duration.
        total = std::max(total, files[f].duration());
    }
    ProgressReport report(progress, ProgressKind::saving);
    for (;;) {
        // The files are read side by side, the earliest packet first.
        std::size_t next = files.size();
        std::int64_t earliest = INT64_MAX;
        for (std::size_t f = 0; f < files.size(); ++f) {
            if (!readers[f].holding) continue;
            const std::int64_t t = files[f].time_of(*readers[f].packet);
            // Ties go to the lower file index because the comparison is strict. Example: waiting
            // times 500 in file 0 and 300 in file 1 mean file 1's packet is written first.
            if (next == files.size() || t < earliest) {
                next = f;
                earliest = t;
            }
        }
        if (next == files.size()) break;
        AVPacket& packet = *readers[next].packet;
        if (Route* route = route_of(next, packet))
            if (std::int32_t result = write(*route, packet)) return result;
        // The packet is cleared before it is reused for the next read from the same file.
        av_packet_unref(&packet);
        readers[next].holding = files[next].read(packet);
        // Progress is reported after each packet. A cancel returns at once, leaving the trailer
        // unwritten.
        if (!report.advance(earliest, total)) return cancelled;
    }
    return trv_avi_ok;
}

// A null packet makes each encoder flush the frames it still holds. Their packets pass through put
// like any others. Only then is the trailer written.
std::int32_t Muxer::finish() {
    for (Route& route : routes_) {
        if (!route.encoder) continue;
        const AVRational encoded_time_base = route.encoder->context().time_base;
        if (std::int32_t result = route.encoder->feed(
                nullptr, [&](AVPacket& encoded) { return put(route, encoded, encoded_time_base); }))
            return result;
    }
    if (av_write_trailer(output_.get()) < 0) return trv_avi_save_failed;
    // Closing the file here means it is complete on disk before save commits it.
    output_.reset();
    return trv_avi_ok;
}

}  // namespace

std::int32_t save(StreamTable& table, const std::optional<MidiFile>& midi, const fs::path& destination,
                  TrvAviProgressProc progress) {
    // Sets the FFmpeg log with silence_ffmpeg_log before any FFmpeg work starts.
    silence_ffmpeg_log();
    const AVOutputFormat* format = container_for(destination);
    if (!format) return trv_avi_save_failed;
    const std::optional<std::vector<SaveOptions>> options = chosen_options(table, *format);
    // The user cancelled the choice, so nothing has been created yet and 0 is returned.
    if (!options) return trv_avi_ok;
    std::optional<PendingFile> pending = PendingFile::beside(destination);
    if (!pending) return trv_avi_save_failed;
    OutputContext output = open_output(*format, pending->path());
    if (!output) return trv_avi_save_failed;
    // muxer is declared after pending, so on any early return it is destroyed first. That closes
    // the output before the pending file's destructor runs.
    Muxer muxer(table, std::move(output));
    for (std::size_t i = 0; i < table.streams().size(); ++i)
        if (std::int32_t result = muxer.add(table.streams()[i], (*options)[i])) return result;
    if (midi)
        if (std::int32_t result = muxer.add(*midi)) return result;
    std::int32_t result = muxer.run(progress);
    // A cancelled run returns 0 without committing, so the destination stays as it was.
    if (result == cancelled) return trv_avi_ok;
    if (result == trv_avi_ok) result = muxer.finish();
    if (result != trv_avi_ok) return result;
    return pending->commit() ? trv_avi_ok : trv_avi_save_failed;
}

}  // namespace trvavi
