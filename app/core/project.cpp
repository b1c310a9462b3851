/*
 * Moves a project between its file form and the running program. apply_project parses both effect
 * chunks first, so a damaged effect chunk returns its message before the project, the tracks, the
 * mixer or any device volume is touched. Only then are the parts that are present copied into the
 * target and pushed to the engine, the system mixer devices and the effects host. capture_project
 * goes the other way: it reads the current device levels and the effects host's chains into a
 * fresh ProjectFile. install_automation packs events into a memory block for the engine and frees
 * the block once the call returns.
 */
#include "core/project.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "core/byte_io.h"
#include "core/effect_chains.h"
#include "core/markers.h"
#include "platform/devices.h"
#include "platform/memory.h"
#include "trvmix32.h"

namespace core {
namespace {

namespace devices = platform::devices;

// Indexed by the position of a list in DeviceVolumes, so the three lists go in order to auxiliary,
// wave output and MIDI output devices, in the same order as DeviceClass.
constexpr std::array<devices::VolumeClass, 3> volume_classes{
    devices::VolumeClass::auxiliary, devices::VolumeClass::wave_output, devices::VolumeClass::midi_output};
// One bit per track, so 16 bytes cover tracks 0 to 127; an event on a higher track still goes into
// the list but sets no bit.
constexpr std::size_t automation_track_bytes = 16;

void apply_device_volumes(const DeviceVolumes& volumes) {
    for (std::size_t kind = 0; kind < volumes.size(); ++kind)
        for (const DeviceVolume& device : volumes[kind])
            devices::set_volume(volume_classes[kind], device.name, devices::packed_volume(device.volume, device.volume));
}

// The stored devices with the volumes they have now; a device that is not
// installed keeps its stored volume.
DeviceVolumes current_device_volumes(DeviceVolumes volumes) {
    for (std::size_t kind = 0; kind < volumes.size(); ++kind)
        for (DeviceVolume& device : volumes[kind]) {
            // When the lookup fails, volume is never used and device.volume keeps the stored
            // value.
            std::uint32_t volume = 0;
            if (devices::get_volume(volume_classes[kind], device.name, volume) == devices::Result::ok)
                device.volume = devices::left_level(volume);
        }
    return volumes;
}

// The fields an older file lacks keep their values.
void take_musical(MusicalSettings& into, const MusicalSettings& read) {
    // Works on a copy that is assigned at the end. Fields are taken by position: read.fields = 3
    // takes tempo, beats and divisions, and keeps the display format, time-code format and
    // working_ms already held.
    MusicalSettings taken = into;
    const std::array<std::uint16_t*, 5> fields{&taken.tempo, &taken.beats_per_bar, &taken.divisions_per_beat,
                                               &taken.display_format, &taken.time_code_format};
    const std::array<std::uint16_t, 5> values{read.tempo, read.beats_per_bar, read.divisions_per_beat,
                                              read.display_format, read.time_code_format};
    for (std::size_t i = 0; i < fields.size() && i < read.fields; ++i) *fields[i] = values[i];
    // working_ms is the sixth field and is taken only when all six were read.
    if (read.fields >= MusicalSettings::field_count) taken.working_ms = read.working_ms;
    // After the merge the settings count as complete, so the next save writes all six fields.
    taken.fields = MusicalSettings::field_count;
    into = taken;
    // The engine gets the merged tempo and meter, which can include values the file did not hold.
    trvSetMidi(into.tempo, into.beats_per_bar, into.divisions_per_beat);
}

// The two effect chunks, parsed before anything is applied; a chunk the file lacks stays nullopt
// and is not applied.
struct EffectParts {
    std::optional<std::vector<EffectChain>> chains;
    std::optional<std::vector<EffectStatus>> states;
};

// Returns the parser's message on failure and leaves out untouched. Returns nothing both when the
// chunk is absent and when it parsed, so only a present, good chunk fills out.
template <class Parts>
std::optional<std::string> parse_into(const std::optional<std::vector<std::byte>>& chunk, std::optional<Parts>& out,
                                      auto parse) {
    if (!chunk) return std::nullopt;
    auto parsed = parse(*chunk);
    if (auto* error = std::get_if<EffectChainsError>(&parsed)) return error->message;
    out = std::move(std::get<Parts>(parsed));
    return std::nullopt;
}

}  // namespace

bool Project::add_marker(Marker marker) {
    // At max_markers entries nothing is added and false is returned.
    if (markers.size() >= ProjectFile::max_markers) return false;
    replace_marker(markers, markers.size(), std::move(marker));
    return true;
}

Project::Listing Project::add_mix(const std::filesystem::path& file) {
    // The duplicate check compares path strings exactly and comes before the size check, so with a
    // full list an already listed file still reports listed_already.
    if (find_mix(file)) return Listing::listed_already;
    if (mixes.size() >= ProjectFile::max_mixes) return Listing::full;
    mixes.push_back(ProjectMix{file.string(), {}, {}});
    return Listing::added;
}

bool Project::move_mix(std::size_t entry, bool down) {
    // Moving entry 0 up makes other wrap to the largest size_t; the next line rejects that case
    // before other is used.
    const std::size_t other = down ? entry + 1 : entry - 1;
    if (entry >= mixes.size() || (!down && entry == 0) || other >= mixes.size()) return false;
    std::swap(mixes[entry], mixes[other]);
    return true;
}

ProjectMix* Project::find_mix(const std::filesystem::path& file) {
    // Compares file.string() with each stored path, the same form add_mix stores.
    auto entry = std::ranges::find(mixes, file.string(), &ProjectMix::path);
    return entry == mixes.end() ? nullptr : &*entry;
}

std::optional<std::string> apply_project(const ProjectFile& file, ProjectTarget target) {
    EffectParts effects;
    // Both effect chunks are parsed before any assignment below, which is what keeps a damaged
    // effect chunk from leaving the target half applied.
    if (auto error = parse_into(file.effect_chains, effects.chains, parse_effect_chains)) return error;
    if (auto error = parse_into(file.effect_states, effects.states, parse_effect_states)) return error;

    Project& project = target.project;
    if (file.mixes) project.mixes = *file.mixes;
    if (file.markers) project.markers = *file.markers;
    if (file.comment) project.comment = *file.comment;
    if (file.slaves) project.slaves = file.slaves;
    // kept is replaced even when the file has no unknown chunks, so unknown chunks from a
    // previously opened file are not carried into the next save.
    project.kept = file.kept;
    if (file.musical) take_musical(project.musical, *file.musical);
    if (file.devices) {
        project.devices = file.devices;
        apply_device_volumes(*file.devices);
    }
    if (file.tracks) {
        target.tracks = *file.tracks;
        // Copied first, then applied, so the engine sees exactly the values now held in the
        // target.
        target.tracks.apply();
    }
    if (file.mixer) target.mixer = *file.mixer;
    // The effects host is updated last, after every step that cannot fail.
    if (effects.chains) apply_effect_chains(*effects.chains);
    if (effects.states) apply_effect_states(*effects.states);
    return std::nullopt;
}

ProjectFile capture_project(const Project& project, const TrackSettings& tracks, const MixerLayout& mixer) {
    ProjectFile file;
    file.mixes = project.mixes;
    file.markers = project.markers;
    file.tracks = tracks;
    // Devices are saved only when the project has a list. Names and order come from the stored
    // list; levels are refreshed from the system.
    if (project.devices) file.devices = current_device_volumes(*project.devices);
    file.slaves = project.slaves;
    file.comment = project.comment;
    file.musical = project.musical;
    // The chains are taken from the effects host at save time, not from anything stored in the
    // project.
    file.effect_chains = format_effect_chains(capture_effect_chains());
    file.effect_states = format_effect_states(capture_effect_states());
    file.mixer = mixer;
    file.kept = project.kept;
    return file;
}

std::vector<std::size_t> missing_mixes(std::span<const ProjectMix> mixes) {
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < mixes.size(); ++i) {
        std::error_code ec;
        // With the error_code overload, a path that cannot be checked counts as missing instead of
        // throwing.
        if (!std::filesystem::is_regular_file(mixes[i].path, ec)) missing.push_back(i);
    }
    return missing;
}

void install_automation(TrvLock* lock, std::span<const AutomationEvent> events, bool enabled) {
    ByteWriter list;
    std::array<std::uint8_t, automation_track_bytes> tracks{};
    for (const AutomationEvent& event : events) {
        // Each event takes 4 + 2 + 1 + 1 = 8 bytes, the same layout as the file's automation
        // records.
        list.u32(event.time);
        list.u16(event.value);
        list.u8(event.track);
        list.u8(event.kind);
        // Example: track 10 sets bit 10 % 8 = 2 of byte 10 / 8 = 1.
        if (event.track / 8u < tracks.size()) tracks[event.track / 8u] |= static_cast<std::uint8_t>(1u << (event.track % 8u));
    }
    const std::vector<std::byte>& bytes = list.data();
    // No block is allocated for an empty list; the engine then gets handle 0 and a count of 0.
    const platform::Handle block = bytes.empty() ? 0 : platform::memory::alloc(bytes.size());
    if (block) std::ranges::copy(bytes, platform::memory::lock(block));
    if (block) platform::memory::unlock(block);
    trvSetAuto(lock, enabled ? 1 : 0, block, block ? static_cast<std::uint16_t>(events.size()) : 0, tracks.data(),
               static_cast<std::uint32_t>(tracks.size()));
    // The block lives only for the duration of trvSetAuto.
    if (block) platform::memory::free(block);
}

}  // namespace core
