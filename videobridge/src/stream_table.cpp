/*
 * Builds the table of streams that an operation works on. add_file opens a source file, filters
 * its streams by the kind mask and names each one. name_table and keep carry those names to the
 * user's choice and back. The files are never removed, so a stream's file index stays valid after
 * keep drops streams.
 */
#include "stream_table.h"

#include <cstring>

namespace trvavi {
namespace {

// Kind other maps to 0, which makes passes accept it under any mask.
unsigned mask_bit(StreamKind kind) {
    switch (kind) {
        case StreamKind::video: return mask_video;
        case StreamKind::audio: return mask_audio;
        case StreamKind::midi: return mask_midi;
        case StreamKind::text: return mask_text;
        case StreamKind::other: return 0;
    }
    return 0;
}

bool passes(StreamKind kind, unsigned mask) {
    const unsigned bit = mask_bit(kind);
    return bit == 0 || (mask & bit) != 0;
}

const char* kind_name(StreamKind kind) {
    switch (kind) {
        case StreamKind::video: return "Video";
        case StreamKind::audio: return "Audio";
        case StreamKind::midi: return "MIDI";
        case StreamKind::text: return "Text";
        case StreamKind::other: return "Stream";
    }
    return "Stream";
}

// Leaves room for the terminator. A name as long as trv_avi_stream_name_size or longer keeps only
// trv_avi_stream_name_size - 1 characters.
std::string fitted(std::string name) {
    if (name.size() >= trv_avi_stream_name_size) name.resize(trv_avi_stream_name_size - 1);
    return name;
}

std::string default_name(const AVStream& stream, StreamKind kind) {
    if (const AVDictionaryEntry* title = av_dict_get(stream.metadata, "title", nullptr, 0); title && *title->value)
        return fitted(title->value);
    // With no non-empty title, a name is built from the kind and a 1-based number. Example: the
    // audio stream at index 1 becomes "Audio #2".
    return std::string(kind_name(kind)) + " #" + std::to_string(stream.index + 1);
}

}  // namespace

bool StreamTable::add_file(const std::filesystem::path& path, unsigned mask, const char* name) {
    std::optional<InputFile> file = InputFile::open(path);
    // The limit counts every stream in the file, including those the mask will drop.
    if (!file || streams_.size() + file->stream_count() > max_streams) return false;
    const std::size_t file_index = files_.size();
    std::vector<TableStream> taken;
    for (std::size_t i = 0; i < file->stream_count(); ++i) {
        const StreamKind kind = kind_of(file->stream(i));
        if (!passes(kind, mask)) continue;
        taken.push_back({file_index, i, kind, name ? fitted(name) : default_name(file->stream(i), kind)});
    }
    // The file is kept only when at least one stream was taken, so file_index equals the file's
    // position in files_.
    if (taken.empty()) return false;
    files_.push_back(std::move(*file));
    streams_.insert(streams_.end(), taken.begin(), taken.end());
    return true;
}

std::unique_ptr<TrvAviStreamName[]> StreamTable::name_table() const {
    auto names = std::make_unique<TrvAviStreamName[]>(streams_.size());  // zero-filled
    // copy writes no terminator. The zero fill and the size minus 1 leave a 0 at the end of each
    // entry.
    for (std::size_t i = 0; i < streams_.size(); ++i) streams_[i].name.copy(names[i], sizeof names[i] - 1);
    return names;
}

void StreamTable::keep(std::span<const std::int32_t> selection, std::span<const TrvAviStreamName> names) {
    std::vector<TableStream> kept;
    // Streams beyond the end of selection are dropped.
    for (std::size_t i = 0; i < streams_.size() && i < selection.size(); ++i) {
        if (!selection[i]) continue;
        TableStream stream = streams_[i];
        // strnlen stops at the entry's size, so an entry that fills its array without a terminator
        // is still read safely.
        if (i < names.size()) stream.name.assign(names[i], strnlen(names[i], sizeof names[i]));
        kept.push_back(std::move(stream));
    }
    streams_ = std::move(kept);
}

}  // namespace trvavi
