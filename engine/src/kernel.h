#pragma once

// The mixing kernel: turns the element table into sound, one 10 ms block at a
// time. Playback fills 50 ms play buffers of one port with it; render sums
// all ports into one stereo signal offline.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "aux_sends.h"
#include "equaliser.h"
#include "mix_arithmetic.h"
#include "mix_snapshot.h"
#include "shared_value.h"
#include "time_stretch.h"
#include "trv_records.h"
#include "wave_probe.h"

namespace trv {
struct Engine;
struct PlayBuffer;
}  // namespace trv

namespace trv::kernel {

inline constexpr std::size_t blocks_per_buffer = 5;
// A refill that finds fewer buffers than this queued at its port's device
// stops playback (an underrun).
inline constexpr std::uint32_t underrun_threshold = 3;
inline constexpr std::size_t kernel_tracks = 256;
inline constexpr std::size_t meter_tracks = 128;

// Presence flags of a track in one block.
inline constexpr std::uint8_t has_elements = 1;
inline constexpr std::uint8_t sounded = 2;

// Processing stages a render applies beyond the elements' own path.
enum Stage : std::uint16_t {
    silent_effects_before = 0x0004,
    silent_outside_before = 0x0008,
    silent_sends_before = 0x0010,
    silent_gains = 0x0020,
    silent_effects_after = 0x0040,
    silent_outside_after = 0x0080,
    sends_after = 0x0100,
    port_effects_before = 0x0400,
    port_outside_before = 0x0800,
    port_effects_after = 0x1000,
    port_outside_after = 0x2000,
    master_volume = 0x4000,
    port_volumes = 0x8000,
    all_stages = 0xFFFF,
};

// Speed change of the output: groups of `output` frames copy source frames
// base + table[k], the base advancing by `source` after each group; frames
// are repeated or dropped, never interpolated.
struct SpeedChange {
    bool enabled = false;
    std::uint32_t source = 1;  // a
    std::uint32_t output = 1;  // b, at most 31
    std::array<std::uint32_t, 32> table{};
    // False (nothing changes) when the counts are out of range.
    bool set(bool enable, std::uint32_t a, std::uint32_t b);
    std::size_t output_frames(std::size_t frames) const;
    // Rewrites the first `length` bytes of `buffer`, frames of `frame_bytes`
    // each, in place into output_frames(frames) frames (as many as `buffer`
    // holds) and returns their bytes; `scratch` holds the source frames.
    std::uint32_t apply(std::span<std::byte> buffer, std::uint32_t length, std::size_t frame_bytes,
                        std::span<std::byte> scratch) const;
};

// What a port keeps between the buffers it plays.
struct PortPlay {
    bool open = false;  // a device plays the port
    std::uint32_t position = 0;  // ms
    std::uint32_t reverse_position = 0;
    SharedValue<std::uint32_t> bytes_to_play = 0;
    std::uint32_t silence_left = 0;  // bytes of a loop gap still to play
    std::uint32_t last_gain = 0;  // of the port stage, for ramps
    std::array<PlayBuffer*, 16> ready{};  // audio port sync: buffers waiting for the other ports
    std::size_t ready_count = 0;
    TrvCurLevels current_levels{};
};

struct Loop {
    bool enabled = false;
    std::uint32_t start = 0;  // ms
    std::uint32_t bytes = 0;  // output bytes of the loop
    std::uint32_t gap = 0;  // bytes of silence before each restart
};

// The real-time side of the kernel: the ports' state and the transport.
struct Playback {
    std::array<PortPlay, 8> ports{};
    bool reverse = false;
    Loop loop;
    SpeedChange speed;  // mix play
    SpeedChange single_speed;  // one element alone (mode 1), when enabled
    bool prefilling = false;
    bool stopping = false;
};

// The playback driver's part in filling a buffer.
class PlaybackDriver {
public:
    virtual ~PlaybackDriver() = default;
    // Buffers of the port waiting at its device.
    virtual std::uint32_t queued(std::size_t port) const = 0;
    // Fewer than three buffers were queued: stop playback and tell the
    // application (trv_notify_underrun).
    virtual void underrun() = 0;
    // Hands a finished buffer to the port's device; true when it was queued.
    virtual bool write(std::size_t port, PlayBuffer& buffer) = 0;
};

// Writes what fits in `room` of the port's pending loop gap, in whole
// frames of `frame_bytes` filled with `value`; returns the bytes written.
std::uint32_t play_pending_silence(PortPlay& port, std::span<std::byte> room, std::uint32_t frame_bytes,
                                   std::byte value);

// The speed record a play in the given mode follows.
const SpeedChange& speed_for(const Playback& play, std::uint32_t mode);

// Grows a play buffer's block to hold a buffer at the slowest speed in
// 24-bit samples; false when memory runs out.
bool ensure_capacity(const Engine& e, PlayBuffer& buffer);

// Fills one 50 ms play buffer of a port from its position on and hands it
// (with audio port sync, every port's oldest ready buffer) to the driver.
void fill_play_buffer(Engine& e, PlaybackDriver& driver, std::size_t port, PlayBuffer& buffer);

// What an element's voice plays from: its open sound file (with its read
// buffer) and, when it is stretched, its stretch state. Made off the
// real-time path wherever it can be, kept while the element may play again.
struct VoiceSource {
    MmioFile file;
    std::uint32_t data_start = 0;  // offset of the first sample byte
    std::unique_ptr<TimeStretch> stretch;
};

// What one element keeps while it plays: its source, where it reads, and
// the gains of its last block. The stage says who holds the source: nobody
// yet (empty), the refill helper while it makes or frees it (busy), nobody
// while it waits (ready), the mixing run while the element plays (playing).
// Each moves it on with one atomic exchange, so the source is never touched
// by two threads.
struct Voice {
    enum class Stage : std::uint8_t { empty, busy, ready, playing };
    std::atomic<Stage> stage{Stage::empty};
    VoiceSource source;
    std::uint32_t bytes_left = 0;
    std::uint32_t file_position = 0;  // absolute byte offset of the next read
    std::uint16_t stretch_input = 0;  // work-format bytes per block, 0 without stretching
    StereoGains last_gains;
    bool ramp_started = false;

    // Only the mixing run that plays the voice changes this.
    bool playing() const { return stage.load(std::memory_order_relaxed) == Stage::playing; }
};

// Where and how the kernel mixes: the caller's, for one block at a time.
struct MixCall {
    std::uint32_t position = 0;  // ms
    std::uint32_t reverse_position = 0;  // ms, counts down in reverse play
    bool reverse = false;
    bool offline = false;  // render: all elements, every port, failures counted
    bool record_mute = false;  // real time: the record-mute window silences its tracks
    bool failed = false;  // offline: a sound file could not be opened
    std::uint32_t at() const { return reverse ? reverse_position : position; }
    void advance() {
        position += 10;
        reverse_position -= std::min<std::uint32_t>(reverse_position, 10);
    }
};

// What one run of the kernel (playback, or a render) writes besides the
// elements' voices: scratch blocks, the tracks' presence and gains, the
// equaliser's running filters and the buses' buffers.
struct Mixer {
    std::array<std::uint8_t, kernel_tracks> presence{};
    std::array<StereoGains, kernel_tracks> current_gains{};
    std::vector<std::int16_t> element_block;  // scratch for one element's data
    std::vector<std::int16_t> silence_block;  // scratch for a silent track
    const mixing::Routines* routines = &mixing::plain_routines();
    eq::Filters filters;
    aux::Buses buses;
};

// The real-time side: playback's mixer, its transport and its meters.
struct State {
    // Guard each port's current meters between the fill, which only tries
    // them, and trvGetCurLevels.
    std::array<std::mutex, 8> meter_locks;
    Mixer mixer;
    Playback playback;
};

// Sizes a mixer's scratch blocks and bus buffers for the work format and
// picks the arithmetic; false when memory runs out.
bool prepare(Mixer& mixer, const Engine& e);
// The same for playback's mixer.
bool prepare(Engine& e);

// Mixes every element that sounds at the current position into the blocks
// of their ports: offline into `ports[port map]`, in real time only the
// selected elements of `port` into ports[port]. Blocks are added to with
// saturation; the caller clears them. `levels` (real time) takes meters.
void mix_elements(Engine& e, Mixer& mixer, const snapshot::Mix& mix, MixCall& call, std::size_t port,
                  std::span<std::span<std::int16_t>> ports, TrvBufferLevels* levels, std::size_t block_index);

// Tracks that have elements but none sounding in this block still run
// their effects and outside processors on silence (tails). Real time:
// only tracks of `port`, and only stages that produce output are added.
// Offline: the stages of the mask, for every track, into its port's block.
void mix_silent_tracks(Engine& e, Mixer& mixer, const snapshot::Mix& mix, const MixCall& call, std::size_t port,
                       std::span<std::span<std::int16_t>> ports, std::uint16_t stage_mask, std::size_t block_index);

// Begin and end of processing of tracks 0..255: the built-in equaliser, the
// effect chains and both outside processor stages. Playback and render call
// them at their start and end; a loop restart begins again, so effects
// start afresh at each repeat.
void begin_track_processing(Engine& e, Mixer& mixer, const snapshot::Mix& mix);
void end_track_processing(Engine& e, Mixer& mixer);

// One element alone at the call's position, with its volume envelope only
// (single-element play): opens its file when needed and adds its next block
// to `block`; false once it has nothing more to give or its file cannot be
// opened.
bool mix_single_element(Engine& e, Mixer& mixer, const snapshot::Element& element, const MixCall& call,
                        std::span<std::int16_t> block);

// A voice stops playing and keeps its source for the next time its
// element plays (the real-time path frees nothing).
void stop_voice(Voice& voice);
// Every voice of the mix stops: at a loop restart, elements start afresh.
void stop_voices(const snapshot::Mix& mix);
// Closes the voices' sound files and frees their stretch states, where no
// other thread can hold them (playback has stopped, or a render's own).
void close_voices(const snapshot::Mix& mix);

// The refill helper's side: makes the source of a voice whose element a
// play in the given direction will soon need, or frees the source of one
// that waits unused; each does nothing to a voice in other hands.
void prepare_voice(const Engine& e, const snapshot::Element& element, bool reverse, std::uint32_t file_buffer);
void release_voice(Voice& voice);

// Whether an element sounds within `span` ms of play in the given direction
// from `position` on.
bool sounds_within(const TrvElemRecord& el, std::uint32_t position, std::uint32_t span, bool reverse);

// Values of a track at a position, from the automation list when it
// applies, else from the track arrays; in real time, muted inside the
// record-mute window.
struct TrackValues {
    std::uint32_t volume = 0;  // after enable, group and volume law
    std::uint32_t balance = 0;
};
TrackValues track_values(const snapshot::Mix& mix, std::size_t track, std::uint32_t position, bool record_mute);

// Value of a four-point envelope at a time inside the sound.
std::int32_t envelope_value(const std::array<std::uint32_t, 4>& times, const std::array<std::uint8_t, 4>& levels,
                            std::uint32_t time);

// Left and right gains of an element from its envelope values and the
// track's balance, volume and gain (1/256 steps).
StereoGains element_gains(std::int32_t level, std::int32_t balance, std::uint32_t track_balance, std::uint32_t volume,
                          std::uint32_t gain);

// Bytes of an element inside its sound's sample data: from bytes(begin in
// sound) + fine start x block align, for bytes(end - begin in sound) - fine
// start x block align + fine end x block align, where bytes(ms) is block
// align x the whole frames of ms at the sound's rate. The fine offsets may
// carry either end outside the data.
struct ByteRange {
    std::int64_t first = 0;
    std::int64_t length = 0;
};
ByteRange element_byte_range(const TrvElemRecord& el, const TrvPcmFormat& format);

}  // namespace trv::kernel
