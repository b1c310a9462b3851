#pragma once

// Time-stretch processing: plays a stretch of sound longer or shorter without
// changing its pitch. Grains are read from a ring of recent input by two
// alternating voices and overlap-added with raised-cosine cross-fades; most
// modes move each new grain's start to the best splice point found by a
// correlation search on a low-passed copy of the input.
//
// The mixing kernel keeps one state per stretched element's voice, created
// off the real-time path and restarted each time the element starts to play;
// per 10 ms block it hands the state a buffer holding the input piece and
// gets exactly one output block back in the same buffer. Processing and
// restarting allocate nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace trv {

inline constexpr std::uint16_t natural_stretch_ratio = 1000;

// Bytes of work-format input one output block of block_bytes needs at a
// ratio in thousandths: block_bytes x 1000 / ratio, down to whole stereo frames.
std::uint32_t stretch_input_bytes(std::uint32_t block_bytes, std::uint16_t ratio);

// The shared rising raised-cosine window in Q15; trvOpen builds it once,
// before any state is created.
inline constexpr std::size_t stretch_window_size = 32767;
void build_stretch_window();
std::span<const std::int32_t, stretch_window_size> stretch_window();

// Grain shape and splice search of a time-stretch mode (the element's mode
// byte); an unknown mode uses the last row of the table.
struct StretchMode {
    bool search;
    std::uint32_t grain_ms;
    std::uint32_t overlap_percent;
    std::uint32_t analysis_hz;
    bool operator==(const StretchMode&) const = default;
};
StretchMode stretch_mode(std::uint8_t mode);

struct StretchParams {
    std::uint32_t rate = 0;  // Hz
    std::uint8_t mode = 0;
    std::uint32_t channels = 2;  // 1 or 2, interleaved
    std::uint32_t input_bytes = 0;  // 16-bit samples fed per call
    std::uint32_t output_bytes = 0;  // 16-bit samples produced per call
};

// Sizes derived from the parameters, in frames unless named otherwise.
struct StretchGeometry {
    bool search = false;
    std::uint32_t channels = 0;
    std::uint32_t input_frames = 0;
    std::uint32_t output_frames = 0;
    std::uint32_t grain = 0;  // G
    std::uint32_t search_range = 0;  // R = G x 3 / 4
    std::uint32_t grains_per_hop = 0;  // n = G / input frames
    std::uint32_t input_hop = 0;  // Hi
    std::uint32_t output_hop = 0;  // Ho
    std::uint32_t fade = 0;  // L
    std::uint32_t analysis_step = 0;  // S (search modes)
    std::int32_t filter_coefficient = 0;  // C, Q10 (search modes)
    bool operator==(const StretchGeometry&) const = default;
};

inline constexpr std::uint32_t stretch_ring_frames = 16384;
inline constexpr std::uint32_t stretch_analysis_size = 16384;

class TimeStretch {
public:
    // nullptr when the parameters cannot describe a working stretch (no
    // channels, empty pieces, grains longer than the ring holds) or when
    // memory runs out.
    static std::unique_ptr<TimeStretch> create(const StretchParams& params);

    const StretchGeometry& geometry() const { return geometry_; }
    // Samples the buffer given to process must hold: the larger of one
    // input piece and one output block.
    std::size_t buffer_samples() const;
    bool has_analysis() const { return !analysis_.empty(); }

    // Consumes one input piece from the front of the buffer and writes one
    // output block over it; false (buffer untouched) when it is too short.
    bool process(std::span<std::int16_t> buffer);

    // Back to the state of a new one, without allocating: an element that
    // plays again starts afresh on the state it kept.
    void restart();

    // Lag that best lines up the analysis signal before new_frame with the
    // signal before current_frame (coarse, then finer steps); 0 keeps the start.
    // The gathered variant, which processing uses, copies the coarse pass's
    // samples out of the ring first and gives the same lag as the plain one.
    enum class Search { plain, gathered };
    std::int32_t splice_lag(std::uint32_t new_frame, std::uint32_t current_frame, Search variant = Search::gathered);

private:
    struct Voice {
        std::uint32_t read = 0;  // sample index into the ring
        std::uint32_t counter = 0;
        std::uint32_t length = 0;
        bool active = false;
    };
    struct Filter {
        std::int32_t band = 0;
        std::int32_t low = 0;
        std::int32_t high = 0;
    };

    explicit TimeStretch(const StretchGeometry& geometry);

    void append_input(std::span<const std::int16_t> input);
    void analyse_input(std::span<const std::int16_t> input);
    // Adds the voice's current frame into sums; true when it reached its
    // fade-out point and started the other voice.
    bool mix_voice(std::size_t index, std::span<std::int32_t, 2> sums);
    void start_voice(std::size_t index, const Voice& current);
    struct Best {
        std::int64_t sum;
        std::int32_t lag;
    };
    std::int64_t correlation(std::uint32_t new_frame, std::uint32_t current_frame, std::int32_t lag) const;
    Best coarse_pass_plain(std::uint32_t new_frame, std::uint32_t current_frame) const;
    Best coarse_pass_gathered(std::uint32_t new_frame, std::uint32_t current_frame);
    void gather(std::span<std::int16_t> to, std::uint32_t from_frame) const;
    std::uint32_t ring_mask() const { return static_cast<std::uint32_t>(ring_.size()) - 1; }

    StretchGeometry geometry_;
    std::vector<std::int16_t> ring_;
    std::vector<std::int16_t> analysis_;  // empty without a search
    // Every step-th analysis sample before the current voice's and the new
    // voice's position, for the coarse pass.
    std::vector<std::int16_t> gathered_current_;
    std::vector<std::int16_t> gathered_new_;
    std::vector<std::int32_t> fade_;
    std::uint32_t write_ = 0;
    Filter filter_;
    std::array<Voice, 2> voices_{};
};

}  // namespace trv
