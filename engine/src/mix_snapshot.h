#pragma once

// What the mixing kernel reads. The mix model (element table, track
// settings, automation) belongs to the thread that edits it; every edit
// publishes an immutable copy, and the thread that fills play buffers takes
// the newest copy at each block without waiting on the editor.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trv_records.h"

namespace trv {
struct Engine;
}  // namespace trv

namespace trv::kernel {
struct Voice;
}  // namespace trv::kernel

namespace trv::eq {
struct Settings;
}  // namespace trv::eq

namespace trv::aux {
struct Settings;
}  // namespace trv::aux

namespace trv {

inline constexpr std::size_t track_count = 256;
inline constexpr std::size_t group_count = 8;
inline constexpr std::size_t max_ports = 8;

struct Tracks {
    std::array<std::uint8_t, track_count> port_map{};
    std::array<std::uint8_t, track_count> volume{};
    std::array<std::uint8_t, track_count> balance{};
    std::array<std::uint8_t, track_count> enable{};
    std::array<std::int8_t, track_count> group{};
    std::array<std::uint8_t, track_count> phase{};
    std::array<std::uint16_t, track_count> gain{};
};

struct ProcessingParams {
    std::uint32_t enable = 0;
    std::uint32_t effect_track = 0;
};

// The settings the kernel and the play buffer fill apply to every block.
struct MixSettings {
    Tracks tracks;
    std::array<std::uint8_t, group_count> group_volume{};
    std::uint16_t master_volume = 128;
    std::int16_t automation_track = -1;
    std::uint32_t volume_mode = 0;
    std::uint32_t volume_transition = 0;
    TrvRecMute record_mute{};
    std::array<std::uint8_t, max_ports> port_volume{128, 128, 128, 128, 128, 128, 128, 128};
    std::array<std::uint32_t, max_ports> port_mono{};
    std::array<ProcessingParams, max_ports> port_processing{};
    std::uint32_t audio_port_sync = 0;
};

// A volume after the volume law of the settings.
std::uint8_t apply_volume_law(const MixSettings& s, std::uint32_t volume);
// The effective volume of a track at a level, after its group and the law.
std::uint8_t track_volume(const MixSettings& s, std::size_t track, std::uint32_t level);

// One event of the automation list: at `time` ms the value of a kind
// (1 volume, 2 balance, 3 enable; the high bit is the editor's) of a track.
struct AutomationEvent {
    std::uint32_t time;
    std::uint16_t value;
    std::uint8_t track;
    std::uint8_t kind;
};
static_assert(sizeof(AutomationEvent) == 8);

// The engine's copy of the application's automation list, taken whole when
// the application installs it.
struct AutomationList {
    std::uint32_t enable = 0;
    std::vector<AutomationEvent> events;
    std::vector<std::uint8_t> track_bits;
    bool applies_to(std::size_t track, std::int16_t filter_track) const;
};

}  // namespace trv

namespace trv::snapshot {

// What the kernel needs of a registered sound.
struct Sound {
    std::string path;
    TrvPcmFormat format{};
    std::uint16_t bytes_per_10ms = 0;
    bool usable = false;
};

// An element as the kernel plays it. The voice (open file, read position,
// stretch state, last gains) is carried to the next copy while the
// element's record stays the same apart from its flags.
struct Element {
    TrvElemRecord record{};
    std::shared_ptr<const Sound> sound;
    std::shared_ptr<kernel::Voice> voice;
};
using Elements = std::vector<Element>;

struct Mix {
    std::shared_ptr<const Elements> elements;
    MixSettings settings;
    std::shared_ptr<const AutomationList> automation;
    std::shared_ptr<const eq::Settings> equaliser;
    std::shared_ptr<const aux::Settings> aux;
};

// The newest published mix and the copies it replaced. One reader at a time
// (the buffer fill, serialised by the refill lock) holds a copy without
// locks or reference counts; a replaced copy is freed by a later publish or
// collect on the editing side, never while the reader holds it.
class Publication {
public:
    void publish(std::shared_ptr<const Mix> mix);
    std::shared_ptr<const Mix> latest() const;
    // Frees the replaced copies the reader does not hold.
    void collect();

    class Hold {
    public:
        explicit Hold(Publication& publication);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        const Mix* get() const { return mix_; }

    private:
        Publication& publication_;
        const Mix* mix_ = nullptr;
    };

private:
    mutable std::mutex writer_;
    std::shared_ptr<const Mix> owner_;
    std::vector<std::shared_ptr<const Mix>> retired_;
    std::atomic<const Mix*> current_{nullptr};
    std::atomic<const Mix*> held_{nullptr};
};

// An edit of the element table: holds the table's lock, and publishes the
// table when the outermost edit ends, so that a load of many elements
// publishes once.
class MixEdit {
public:
    explicit MixEdit(Engine& e);
    ~MixEdit();
    MixEdit(const MixEdit&) = delete;
    MixEdit& operator=(const MixEdit&) = delete;

private:
    Engine& e_;
    std::unique_lock<std::recursive_mutex> lock_;
};

// Publishes the model after an edit of the element table (voices of
// unchanged elements carried over), or after a settings or automation edit
// (elements shared with the last copy).
void publish_elements(Engine& e);
void publish_settings(Engine& e);

// Replaces a part of the model that published copies share (the equaliser,
// the buses) by an edited copy, and publishes it.
template <class Part, class Edit>
void edit_shared(Engine& e, std::shared_ptr<const Part>& part, Edit&& edit) {
    auto copy = std::make_shared<Part>(*part);
    edit(*copy);
    part = std::move(copy);
    publish_settings(e);
}

// An element to play on its own, with a voice of its own.
Element lone_element(const TrvElemRecord& record);

// A copy of the elements with voices of their own, for a render that must
// not disturb playback.
std::shared_ptr<const Mix> with_fresh_voices(const Mix& mix);

}  // namespace trv::snapshot
