#pragma once

// The engine's state: one instance, alive for the whole process, opened and
// closed by trvOpen and trvClose.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles.h"
#include "platform/threads.h"
#include "platform/wave_io.h"
#include "shared_value.h"
#include "trvmix32.h"
// Equaliser, auxiliary buses and outside processors: their state lives in the engine.
#include "aux_sends.h"
#include "equaliser.h"
#include "kernel.h"
#include "mix_snapshot.h"
#include "outside_processor.h"
#include "playback.h"
#include "sync.h"
#include "recording.h"
#include "refill_helper.h"
#include "slaved_devices.h"

namespace trv {

inline constexpr std::size_t max_sounds = 256;
inline constexpr std::size_t play_buffers_per_port = 30;
inline constexpr std::uint32_t no_device = 0xFFFFFFFF;
inline constexpr std::uint32_t default_work_frequency = 44100;

// Derived sizes of the work format (16-bit stereo at the work frequency).
struct WorkFormat {
    std::uint32_t frequency = 0;
    std::uint32_t bytes_per_second = 0;
    std::uint16_t buffer_bytes = 0;  // 50 ms stereo 16-bit
    std::uint16_t buffer_samples = 0;
    std::uint16_t block_bytes = 0;  // 10 ms stereo 16-bit
    std::uint16_t block_samples = 0;
    std::uint16_t mono_buffer_bytes = 0;  // 50 ms mono 8-bit
    std::uint16_t mono_block_bytes = 0;

    static WorkFormat for_frequency(std::uint32_t frequency);
    bool operator==(const WorkFormat&) const = default;
};

TrvPcmFormat pcm_format(std::uint16_t channels, std::uint32_t frequency, std::uint16_t bits);
// The same format as the device layer describes it.
platform::devices::PcmFormat device_format(const TrvPcmFormat& format);

struct PlayBuffer {
    platform::wave::Header header;  // user: this record
    std::uint16_t port = 0;
    std::uint16_t index = 0;
    TrvBufferLevels levels{};
    platform::Handle data = 0;  // memory block: two 50 ms buffers (x 1.5 for 24-bit output)
    std::uint32_t data_size = 0;
    PlayBuffer* next = nullptr;  // refill queue link
    std::chrono::steady_clock::time_point due{};  // when its refill must be done, once handed back

    PlayBuffer() = default;
    PlayBuffer(const PlayBuffer&) = delete;
    PlayBuffer& operator=(const PlayBuffer&) = delete;
    ~PlayBuffer();
};

using PlayBuffers = std::vector<std::unique_ptr<PlayBuffer>>;

struct Port {
    std::uint32_t device = no_device;
    PlayBuffers buffers;  // empty while the port is unused
};

// The per-port record the playback driver works on while a device is open.
struct PortContext {
    TrvPcmFormat format{};
    std::recursive_mutex lock;
};

struct Arrangement {
    const TrvArrangeSegment* segments = nullptr;  // the caller's
    std::uint16_t count = 0;
    std::uint16_t index = 0;
};

// The mix settings (the base) are what the kernel and the fill apply; the
// rest configures devices, transport and processing.
struct Settings : MixSettings {
    std::uint32_t midi_in = no_device;
    std::uint32_t midi_out = no_device;
    std::uint32_t wave_in = no_device;
    std::array<Port, max_ports> ports;
    std::uint32_t play_status = 0;
    // Changes reallocate the play buffers: only made while nothing plays.
    std::uint32_t output_resolution = 16;
    std::uint32_t output_buffer_method = 0;
    std::uint32_t internal_timer = 1;
    std::uint32_t timer_period = 0;
    std::uint32_t play_buffer_count = 4;
    SharedValue<std::uint32_t> notify_mask = 0xFFFF;  // read by every thread that notifies
    std::uint32_t sequencer_window = 0;
    Arrangement arrangement;
    ProcessingParams element_processing;
    std::string temp_path;  // working copies go here when set (trvSetTempPath)
};

// An optional outside library bound by entry names; unbound when missing.
struct OptionalLibrary {
    platform::Handle module = 0;
    std::vector<void*> entries;
    bool bound() const { return module != 0; }
};

// Binds the library of that name, beside the program or where an
// installation keeps libraries, by its entries;
// unbound when it is missing or lacks one of them.
OptionalLibrary bind_optional_library(std::string_view library, std::initializer_list<const char*> entries);

struct UndoStore {
    std::uint32_t level = 0;
    platform::Handle slots = 0;  // level x 16-byte slot records
    std::int32_t top = -1;
    std::int32_t current = -1;
    std::int32_t next_redo = 0;
};

// SMPTE frame rate, MIDI tempo and metre: the time conversions and sync read them.
struct TimeCode {
    std::uint8_t smpte_rate = 25;  // frames per second: 24, 25, 29 or 30
    std::uint8_t smpte_rate_code = 1;  // index of the rate in that list
    std::uint16_t tempo = 120;  // beats per minute
    std::uint16_t beats_per_bar = 4;
    std::uint16_t ticks_per_beat = 2;
    std::uint32_t midi_clock_period_us = 20833;  // 60000000 / (tempo x 24)
};

struct Progress {
    std::uint32_t window = 0;
    std::uint32_t total_given = 0;  // 0: indeterminate
    std::uint32_t total = 1;
    std::uint32_t done = 0;
    std::uint32_t percent = 0;
    std::intptr_t caption = 0;
    bool cancel_allowed = false;
    std::string text;
    bool keep_going = true;
};

// A render in progress and the range the rendered mix covers. The rendered
// mix itself is the pair of engine-owned sound records `working_sounds`:
// [0] stereo in the output resolution, [1] mono 8-bit; data length 0 means
// not rendered.
struct RenderState {
    std::uint32_t first = 0;  // ms, of the last full stereo render
    std::uint32_t last = 0;
    std::uint32_t mono_first = 0;  // ms where the mono render begins
    std::atomic<bool> running{false};  // a render or a save of it runs; cleared by trvStopRemix
    bool failed = false;  // an element's sound file could not be opened
    std::uint16_t stage_mask = 0xFFFF;
    TrvRenderPumpProc pump = nullptr;  // the application's, called while a render runs
    void* pump_context = nullptr;
};

struct Engine {
    bool open = false;

    std::array<std::uint32_t, max_sounds> sounds{};
    std::uint32_t sound_count = 0;
    // (old, new) sound handle pairs of the last re-check of changed sound
    // files; the application reads them after trv_notify_sounds_changed.
    std::array<std::uint32_t, 2 * max_sounds> recheck_pairs{};

    platform::Handle element_table = 0;  // 0 while the mix has no elements
    std::recursive_mutex element_mutex;
    // What the kernel plays: the newest copy of the model, and the automation
    // list the application installed last.
    snapshot::Publication published;
    std::uint32_t edit_depth = 0;  // nested snapshot::MixEdit scopes
    std::shared_ptr<const AutomationList> automation = std::make_shared<AutomationList>();
    std::uint32_t mix_changed = 0;
    std::uint32_t changed_begin = 0xFFFFFFFF;
    std::uint32_t changed_end = 0;

    WorkFormat work = WorkFormat::for_frequency(default_work_frequency);
    TrvPcmFormat play_format = pcm_format(2, default_work_frequency, 16);
    TrvPcmFormat mono_format = pcm_format(1, default_work_frequency, 8);
    std::uint32_t file_open_buffer = 8192;
    Settings settings;
    UndoStore undo;
    Progress progress;
    TimeCode time_code;

    // Resources that exist only while open.
    bool simd = false;
    std::uint32_t timer_period_requested = 0;
    std::uint32_t app_window = 0;
    TrvOpenRecord open_record{};
    bool effects_started = false;
    std::uint32_t port_context_count = 0;
    std::vector<std::unique_ptr<PortContext>> port_contexts;
    std::unique_ptr<recording::Recording> recording;  // the four inputs, their takes and monitor
    std::unique_ptr<platform::threads::WorkerThread> worker;
    std::mutex refill_mutex;
    std::uint32_t hidden_window = 0;
    std::array<platform::Handle, 2> working_sounds{};
    RenderState render;
    kernel::State kernel;
    RefillHelper refill_helper;
    playback::State playback;
    sync::State sync;
    std::optional<OptionalLibrary> video_bridge;  // bound on first use
    OptionalLibrary deck_control;

    // Parts of the model that published copies of the mix share.
    std::shared_ptr<const eq::Settings> equaliser = std::make_shared<const eq::Settings>();
    std::shared_ptr<const aux::Settings> aux = std::make_shared<const aux::Settings>();
    outside::Processor outside;
    slaved::State slaved;
};

Engine& engine();

// Posts, sends or notifies the application window when the message's bit of
// the notification mask is set.
enum class Delivery { post, send, send_notify };
bool notification_wanted(TrvNotification message);
void notify_application(TrvNotification message, std::uintptr_t wparam, std::intptr_t lparam, Delivery how);

// The bit of the notification mask that lets a notification through.
constexpr std::uint32_t notify_mask_bit(TrvNotification message) { return 1u << (message - trv_notify_position); }

// Progress window (progress.cpp): counts one step, or sets the count of
// steps done when a value is given; returns 0 once the user cancelled.
std::int32_t advance_progress(std::optional<std::uint32_t> done);

// Element table helpers (elements.cpp).
std::uint32_t element_count(const Engine& e);
void free_element_table(Engine& e);
void widen_changed_range(Engine& e, std::uint32_t begin, std::uint32_t end);
void reset_changed_range(Engine& e);
void mark_whole_mix_changed(Engine& e);
// Deletes every element that plays the sound, all or none: 36 when one of
// them is locked, 4 when the smaller table cannot be made.
std::int32_t delete_sound_elements(Engine& e, platform::Handle sound);

// The part of an element record that mix files store.
inline constexpr std::size_t persistent_element_bytes = 64;

// Sound table helpers (sounds.cpp).
void release_sound_record(platform::Handle sound);
// The source path of a converted sound, else the working path.
std::string sound_name(const TrvSoundRecord& record);
// Slot of the sound with this name (the source path of a converted sound,
// else the working path), compared without regard to case; -1 when none.
std::int32_t find_sound_by_name(std::string_view name);
// True when the file is a registered sound's source or working copy, however
// the path is spelt (same device and inode); writing it would change a sound
// under the mix.
bool is_registered_file(const std::filesystem::path& file);
std::uint32_t sound_duration_ms(platform::Handle sound);
// A name of a four-channel K4C file, whose sounds are its stereo pairs.
bool is_k4c_name(std::string_view name);
void unregister_all_sounds(Engine& e);

// Ports (ports.cpp).
std::optional<PlayBuffers> make_play_buffers(const Engine& e, std::size_t port);
void free_play_buffers(Port& port);
std::int32_t reallocate_used_ports(Engine& e);

// Undo store (undo.cpp).
void free_undo_store(Engine& e);


}  // namespace trv
