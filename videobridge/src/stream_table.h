#pragma once

// The streams an operation works on, taken from the files it opened: at most
// 25 in all, each with the name the user sees and may change.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media.h"
#include "trvmix32.h"

namespace trvavi {

inline constexpr std::size_t max_streams = 25;

// Which kinds of stream a file contributes; streams of other kinds (data,
// attachments) always come along.
enum StreamMask : unsigned {
    mask_video = 1,
    mask_audio = 2,
    mask_midi = 4,
    mask_text = 8,
    mask_all = 15,
};

struct TableStream {
    std::size_t file = 0;   // index into the table's files
    std::size_t index = 0;  // the stream's index in its file
    StreamKind kind = StreamKind::other;
    std::string name;
};

class StreamTable {
public:
    // Opens the file and appends its streams that pass the mask, all named
    // `name` when one is given (else by their title, or kind and number).
    // False when the file cannot be read, no stream passes, or its streams
    // would take the table past 25.
    bool add_file(const std::filesystem::path& path, unsigned mask, const char* name = nullptr);

    std::span<const TableStream> streams() const { return streams_; }
    std::span<InputFile> files() { return files_; }
    const AVStream& source(const TableStream& stream) const { return files_[stream.file].stream(stream.index); }

    // The names as the choice callbacks take them, one per stream.
    std::unique_ptr<TrvAviStreamName[]> name_table() const;
    // Keeps the streams whose flag is set, under the (edited) names given.
    void keep(std::span<const std::int32_t> selection, std::span<const TrvAviStreamName> names);

private:
    std::vector<InputFile> files_;
    std::vector<TableStream> streams_;
};

}  // namespace trvavi
