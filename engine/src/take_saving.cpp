// Saving a finished take under its final name, whole or as two mono files.

#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "progress_window.h"
#include "recording_internal.h"

namespace trv::recording {
namespace {

// Saves an input's finished take. save_take renames a disk take to its target, or copies header
// and data when the rename fails, for memory takes and in quad mode; save_split writes stereo data
// as two mono WAV files. Both lock the input, stop playback when it is input 0, and finish a take
// still being written. Copies go to a temporary file beside the target that replaces it only once
// fully written. Takes over progress_threshold bytes get a progress window stepped once per piece.
constexpr std::size_t split_piece = 384;
constexpr std::size_t copy_piece = 65536;
constexpr std::uint64_t progress_threshold = 2000000;

// The progress window, for takes large enough to need one.
std::optional<ProgressWindow> progress_for(std::uint64_t take_bytes, std::uint64_t steps, const fs::path& target) {
    if (take_bytes <= progress_threshold) return std::nullopt;
    return std::optional<ProgressWindow>(std::in_place, steps, target);
}

void step(std::optional<ProgressWindow>& progress) {
    if (progress) progress->step();
}

// The header is copied too, so the target matches the take file byte for byte. Steps round up: a
// total of 100,000 bytes gives (100,000 + 65,535) / 65,536 = 2 steps.
std::int32_t copy_take(const Input& input, const fs::path& target) {
    TakeSource source = open_take(input, 0);
    if (!source) return err_disk_read;
    auto temporary = temporary_file_beside(target);
    if (!temporary) return err_disk_write;
    MmioFile out = MmioFile::open(temporary->path(), mmio::Mode::Write);
    if (!out) return err_disk_write;
    std::vector<std::byte> piece(copy_piece);
    std::uint64_t remaining = take_header_bytes + input.bytes_recorded;
    auto progress = progress_for(input.bytes_recorded, (remaining + copy_piece - 1) / copy_piece, target);
    while (remaining > 0) {
        auto part = std::span(piece).first(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, copy_piece)));
        if (!read_exactly(source.handle, part)) return err_disk_read;
        if (!write_all(out.get(), part)) return err_disk_write;
        remaining -= part.size();
        step(progress);
    }
    if (!out.close() || !platform::file_system::replace_file(temporary->path(), target)) return err_disk_write;
    // Reached only after the finished copy has replaced the target.
    temporary->keep();
    return ok;
}

// A disk take is renamed when the target is on the same file system (the
// input then gets a new temporary file); otherwise, and in quad mode, it is
// copied and stays.
std::int32_t move_or_copy_take(const Recording& r, Input& input, const fs::path& target) {
    if (!input.memory_take && !r.quad) {
        std::error_code error;
        fs::rename(input.temp.path(), target, error);
        if (!error) {
            // The take file now lives at the target, so its temporary is kept, the input no longer
            // has a finished take, and a new temporary file is made for its next take.
            input.temp.keep();
            input.take_ready = false;
            input.temp = new_take_file(r);
            return ok;
        }
    }
    // A failed rename is not reported; the take is copied instead.
    return copy_take(input, target);
}

// Finishes a take still being written; true when a finished take exists.
bool finished_take(Engine& e, Input& input) {
    // Only input 0's take is ever played, so only that input can have the player holding its take
    // open.
    if (input.index == 0) stop_player(e);
    if (input.file) finish_take(e, input, 0);
    return input.take_ready;
}

}  // namespace

std::int32_t save_take(Engine& e, Input& input, const char* file) {
    if (!file || !*file) return err_disk_write;
    std::lock_guard lock(input.lock);
    if (!finished_take(e, input)) return err_disk_read;
    ClosedWhile closed(e, input);
    return move_or_copy_take(of(e), input, file);
}

namespace {

// Splits interleaved two-channel frames of width-byte samples: with width 2, bytes L0 L1 R0 R1
// send L0 L1 to left and R0 R1 to right. A trailing part shorter than one frame is dropped.
void split_frames(std::span<const std::byte> frames, std::size_t width, std::vector<std::byte>& left,
                  std::vector<std::byte>& right) {
    left.clear();
    right.clear();
    for (std::size_t at = 0; at + 2 * width <= frames.size(); at += 2 * width) {
        left.insert(left.end(), frames.begin() + static_cast<std::ptrdiff_t>(at),
                    frames.begin() + static_cast<std::ptrdiff_t>(at + width));
        right.insert(right.end(), frames.begin() + static_cast<std::ptrdiff_t>(at + width),
                     frames.begin() + static_cast<std::ptrdiff_t>(at + 2 * width));
    }
}

std::int32_t write_split(const Input& input, WaveWriter& left, WaveWriter& right, const fs::path& subject) {
    TakeSource source = open_take(input, take_header_bytes);
    if (!source) return err_disk_read;
    const std::size_t width = input.take_format.bits_per_sample / 8;
    // 384 bytes hold whole stereo frames for 8-, 16-, 24- and 32-bit samples (2, 4, 6 and 8 bytes
    // a frame), so no frame is split across pieces.
    std::vector<std::byte> piece(split_piece);
    std::vector<std::byte> left_samples;
    std::vector<std::byte> right_samples;
    std::uint32_t remaining = input.bytes_recorded;
    auto progress = progress_for(remaining, (remaining + split_piece - 1) / split_piece, subject);
    while (remaining > 0) {
        auto part = std::span(piece).first(std::min<std::size_t>(remaining, split_piece));
        if (!read_exactly(source.handle, part)) return err_disk_read;
        split_frames(part, width, left_samples, right_samples);
        if (!left.write(left_samples) || !right.write(right_samples)) return err_disk_write;
        remaining -= static_cast<std::uint32_t>(part.size());
        step(progress);
    }
    return left.finish() && right.finish() ? ok : err_disk_write;
}

}  // namespace

// Both files are written beside their targets first, so a failure leaves
// neither target half written.
std::int32_t save_split(Engine& e, Input& input, const char* left, const char* right) {
    if (!left || !right || !*left || !*right) return err_disk_write;
    std::lock_guard lock(input.lock);
    if (!finished_take(e, input)) return err_disk_read;
    const TrvPcmFormat& format = input.take_format;
    // Only stereo whose frame is exactly two samples can be split; for example, 16-bit stereo
    // needs block_align 4.
    if (format.channels != 2 || format.block_align != 2 * (format.bits_per_sample / 8)) return err_wave_format;
    ClosedWhile closed(e, input);
    auto left_temp = temporary_file_beside(left);
    auto right_temp = temporary_file_beside(right);
    if (!left_temp || !right_temp) return err_disk_write;
    const TrvPcmFormat mono = pcm_format(1, format.samples_per_second, format.bits_per_sample);
    auto left_writer = WaveWriter::create(left_temp->path(), mono);
    auto right_writer = WaveWriter::create(right_temp->path(), mono);
    if (!left_writer || !right_writer) return err_disk_write;
    if (std::int32_t error = write_split(input, *left_writer, *right_writer, left)) return error;
    if (!platform::file_system::replace_file(left_temp->path(), left)) return err_disk_write;
    left_temp->keep();
    if (!platform::file_system::replace_file(right_temp->path(), right)) {
        // The left target has already been replaced, so it is deleted rather than left without its
        // right channel.
        platform::file_system::delete_file(left);
        return err_disk_write;
    }
    right_temp->keep();
    return ok;
}

}  // namespace trv::recording
