/*
 * Reads and writes the project file, a RIFF form made of chunks. Reading checks the file's size,
 * loads the whole file, splits the form with chunks_of and gives each known chunk to its own
 * parser. Automation is parsed last because its events are split over the mixes from the mix
 * chunk. Each parser reads through a ByteReader and checks it once at the end, throwing Damage;
 * parse_project turns that into one error message, so no partly read project is ever returned.
 * Writing builds each present part in its own buffer, wraps it as a padded chunk, and puts the
 * RIFF header with the total length in front.
 */
#include "core/project_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/byte_io.h"
#include "core/mix_files.h"
#include "core/safe_write.h"

namespace core {
namespace {

// Packs four characters with the first in the low byte, matching a little-endian u32 read of the
// id as it lies in the file.
constexpr std::uint32_t fourcc(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

constexpr std::uint32_t riff_id = fourcc("RIFF");
constexpr std::uint32_t form_type = fourcc("KVP ");
constexpr std::uint32_t mix_id = fourcc("MIX ");
constexpr std::uint32_t automation_id = fourcc("AUTO");
constexpr std::uint32_t markers_id = fourcc("CUE ");
constexpr std::uint32_t tracks_id = fourcc("TRK ");
constexpr std::uint32_t devices_id = fourcc("AUX ");
constexpr std::uint32_t slaves_id = fourcc("MCI ");
constexpr std::uint32_t comment_id = fourcc("PCOM");
constexpr std::uint32_t musical_id = fourcc("GVAR");
constexpr std::uint32_t chains_id = fourcc("FXS ");
constexpr std::uint32_t states_id = fourcc("FXST");
constexpr std::uint32_t mixer_id = fourcc("MXER");

// Checked against each class's 16-bit count.
constexpr std::size_t max_devices = 64;  // per class
// 256 MiB; a larger file is refused before any of its bytes are read.
constexpr std::size_t max_file_bytes = std::size_t{256} << 20;
constexpr std::string_view slave_signature = "MCIPAR";

// Reverses fourcc for messages: the low byte gives the first character.
std::string chunk_name(std::uint32_t id) {
    std::string name;
    for (int i = 0; i < 4; ++i) name += static_cast<char>(id >> (8 * i));
    return name;
}

// A chunk's parse fails with a message; a short chunk is one case of it.
struct Damage {
    // Phrase that parse_project completes as "The project file cannot be read: <what>."
    std::string what;
};

void need(const ByteReader& r, std::uint32_t id) {
    // Parsers read every field and then call this once, so the reader's ok() decides whether any
    // of those reads ran past the chunk.
    if (!r.ok()) throw Damage{"its \"" + chunk_name(id) + "\" chunk is cut short"};
}

// Counts are 16-bit, so limit is the real bound. Example: 65 mixes against max_mixes throws "it
// lists 65 mixes (at most 64)".
std::size_t count_at_most(ByteReader& r, std::size_t limit, const char* what) {
    const std::size_t count = r.u16();
    if (count > limit)
        throw Damage{"it lists " + std::to_string(count) + " " + what + " (at most " + std::to_string(limit) + ")"};
    return count;
}

std::vector<ProjectMix> parse_mixes(ByteReader r) {
    // The vector is sized from the checked count before any entry is read, so a damaged count can
    // create at most max_mixes entries.
    std::vector<ProjectMix> mixes(count_at_most(r, ProjectFile::max_mixes, "mixes"));
    for (ProjectMix& mix : mixes) {
        mix.path = r.text(r.u16()).substr(0, 0xFFFE);  // room for its terminating zero
        mix.comment = r.text(r.u16());
    }
    need(r, mix_id);
    return mixes;
}

// Each mix's events, in the order of the mixes; a chunk of events of another
// size is left aside.
void parse_automation(ByteReader r, std::vector<ProjectMix>& mixes) {
    // The record size comes first. With a size other than 8 the mixes keep empty event lists
    // rather than being misread.
    if (r.u16() != AutomationEvent::bytes) return;
    for (ProjectMix& mix : mixes) {
        // Counts are read per mix in mix order, so this chunk can only be read against the mix
        // chunk of the same file.
        mix.events.resize(count_at_most(r, ProjectFile::max_events, "automation events for one mix"));
        // A braced initialiser evaluates its elements left to right, so the fields are read in
        // file order: time, value, track, kind.
        for (AutomationEvent& event : mix.events) event = {r.u32(), r.u16(), r.u8(), r.u8()};
    }
    need(r, automation_id);
}

std::vector<Marker> parse_markers(ByteReader r) {
    std::vector<Marker> markers(count_at_most(r, ProjectFile::max_markers, "markers"));
    for (Marker& marker : markers) {
        marker.name = r.text(Marker::name_bytes);
        marker.key = r.u16();
        // Keys above 12 fall back to 0, no key.
        if (marker.key > 12) marker.key = 0;
        marker.position = r.u32();
        marker.comment = r.text(r.u16());
    }
    need(r, markers_id);
    // The stable sort keeps file order among equal positions, including any markers at the unused
    // position, which sort last.
    std::ranges::stable_sort(markers, {}, &Marker::position);
    return markers;
}

std::optional<TrackSettings> parse_tracks(ByteReader r) {
    // With a track count other than TrackSettings::count the chunk yields nothing, and
    // project.tracks is set to nullopt.
    if (r.u16() != TrackSettings::count) return std::nullopt;
    TrackSettings tracks = TrackSettings::defaults();
    for (std::string& name : tracks.names) name = r.text(10);
    r.fill(tracks.port);
    r.fill(tracks.volume);
    r.fill(tracks.balance);
    r.fill(tracks.enabled);
    // Checked before the values are clamped, so a short chunk throws instead of returning clamped
    // data.
    need(r, tracks_id);
    // Values out of range are clamped, not rejected: port above 3 becomes 0, volume and balance
    // above 128 become 128, and enabled becomes 0 or 1.
    for (auto& port : tracks.port) port = port > 3 ? 0 : port;
    for (auto& volume : tracks.volume) volume = std::min<std::uint8_t>(volume, 128);
    for (auto& balance : tracks.balance) balance = std::min<std::uint8_t>(balance, 128);
    for (auto& enabled : tracks.enabled) enabled = enabled != 0;
    return tracks;
}

DeviceVolumes parse_devices(ByteReader r) {
    DeviceVolumes devices;
    for (auto& list : devices) {
        list.resize(count_at_most(r, max_devices, "mixer devices of one kind"));
        for (DeviceVolume& device : list) {
            // The name keeps a terminating zero inside its field.
            device.name = r.text(DeviceVolume::name_bytes).substr(0, DeviceVolume::name_bytes - 1);
            device.volume = r.u16();
        }
    }
    need(r, devices_id);
    return devices;
}

// An older block lacks the signature and the last fields, which get their
// defaults: 0, 0, 0 and 5.
SlaveBlock parse_slaves(std::span<const std::byte> data) {
    const auto signature = std::as_bytes(std::span(slave_signature));
    const bool current = data.size() >= signature.size() && std::ranges::equal(data.first(signature.size()), signature);
    // A current block takes all 576 bytes. An older one is 558 bytes with no signature: 6 + 558 =
    // 564 bytes get filled, and the last 12 stay zero apart from the one set just below.
    const std::size_t wanted = current ? SlaveBlock::size : SlaveBlock::older_size;
    if (data.size() < wanted) throw Damage{"its \"MCI \" chunk is cut short"};
    SlaveBlock block;
    // For an older block the signature is written first and the chunk's bytes are copied after it.
    auto out = current ? block.bytes.begin() : std::ranges::copy(signature, block.bytes.begin()).out;
    // Bytes in the chunk beyond wanted are dropped.
    std::ranges::copy(data.first(wanted), out);
    if (!current) block.bytes[SlaveBlock::size - 2] = std::byte{5};
    return block;
}

MusicalSettings parse_musical(ByteReader r) {
    MusicalSettings musical;
    std::array<std::uint16_t*, 5> shorts{&musical.tempo, &musical.beats_per_bar, &musical.divisions_per_beat,
                                         &musical.display_format, &musical.time_code_format};
    // fields counts what was present. Example: a 6-byte chunk gives tempo, beats and divisions
    // with fields = 3, and the rest keep their defaults.
    musical.fields = 0;
    for (std::uint16_t* field : shorts) {
        if (r.left() < 2) return musical;
        *field = r.u16();
        ++musical.fields;
    }
    // working_ms needs four more bytes; with fewer, fields stays 5.
    if (r.left() < 4) return musical;
    musical.working_ms = r.u32();
    ++musical.fields;
    return musical;
}

MixerLayout parse_mixer(ByteReader r) {
    MixerLayout layout;
    const std::size_t strips = count_at_most(r, MixerLayout::max_strips, "mixer strips");
    for (std::size_t i = 0; i < strips; ++i) layout.add_strip(r.u8());
    // Groups are read only when both dimensions match this program's, and otherwise keep their
    // defaults. && stops after a mismatched group count, so the track count is then not read.
    const bool usual_groups = r.u16() == MixerLayout::group_count && r.u16() == MixerLayout::track_count;
    if (usual_groups)
        for (auto& group : layout.groups) r.fill(group);
    need(r, mixer_id);
    layout.mask_group_bits();
    return layout;
}

// ProjectFile owns its bytes, so chunk data is copied out of the caller's buffer.
std::vector<std::byte> bytes_of(std::span<const std::byte> data) { return {data.begin(), data.end()}; }

struct Chunk {
    std::uint32_t id;
    std::span<const std::byte> data;
};

// The chunks inside the form, in file order. A form that states more bytes
// than the file holds was cut short, even where the cut fell between chunks.
std::vector<Chunk> chunks_of(std::span<const std::byte> bytes) {
    ByteReader r(bytes);
    const std::uint32_t id = r.u32();
    const std::uint32_t size = r.u32();
    if (!r.ok() || id != riff_id || r.u32() != form_type)
        throw Damage{"it is not a project of this program, or of a version older than it reads"};
    // Eight bytes were read successfully, so bytes.size() - 8 cannot wrap. The RIFF size counts
    // everything after its own 8-byte header, and bytes past it are ignored.
    if (size > bytes.size() - 8) throw Damage{"it is cut short"};
    // The 4-byte form type is part of size, so the chunks start at offset 12 and take size - 4
    // bytes. A size below 4 is treated as 4, which gives an empty form.
    ByteReader form(bytes.subspan(12, std::max<std::size_t>(size, 4) - 4));
    std::vector<Chunk> chunks;
    // Fewer than 8 bytes left cannot hold a chunk header and are ignored.
    while (form.left() >= 8) {
        Chunk chunk{form.u32(), {}};
        const std::uint32_t length = form.u32();
        chunk.data = form.bytes(length);
        if (!form.ok()) throw Damage{"its \"" + chunk_name(chunk.id) + "\" chunk is cut short"};
        // An odd-length chunk is followed by a pad byte, skipped if present; a missing pad at the
        // very end is accepted.
        if (length % 2 && form.left()) form.u8();
        chunks.push_back(chunk);
    }
    return chunks;
}

ProjectFile parse_chunks(std::span<const std::byte> bytes) {
    ProjectFile project;
    // Held back until every chunk is read, since its parse needs the mixes and the mix chunk may
    // come after it.
    std::optional<std::span<const std::byte>> automation;
    for (const Chunk& chunk : chunks_of(bytes)) {
        ByteReader r(chunk.data);
        switch (chunk.id) {
            // A repeated known chunk overwrites the earlier one's result.
            case mix_id: project.mixes = parse_mixes(r); break;
            case automation_id: automation = chunk.data; break;
            case markers_id: project.markers = parse_markers(r); break;
            case tracks_id: project.tracks = parse_tracks(r); break;
            case devices_id: project.devices = parse_devices(r); break;
            case slaves_id: project.slaves = parse_slaves(chunk.data); break;
            case comment_id:
                project.comment = r.text(r.u16());
                need(r, comment_id);
                break;
            case musical_id: project.musical = parse_musical(r); break;
            case chains_id: project.effect_chains = bytes_of(chunk.data); break;
            case states_id: project.effect_states = bytes_of(chunk.data); break;
            case mixer_id: project.mixer = parse_mixer(r); break;
            // Unknown ids are kept in file order with their raw bytes, to be written back.
            default: project.kept.push_back({chunk.id, bytes_of(chunk.data)});
        }
    }
    // Without a mix chunk the automation chunk is dropped.
    if (automation && project.mixes) parse_automation(ByteReader(*automation), *project.mixes);
    return project;
}

// A 16-bit length, then the text (cut to what the length can count), with a
// terminating zero when asked.
void put_counted_text(ByteWriter& w, std::string_view text, bool terminated = false) {
    // The count must fit 16 bits, so one byte less text fits when a terminating zero follows.
    // Example: a 70000-byte path keeps 65534 bytes plus the zero, for a length of 65535.
    const std::size_t room = 0xFFFF - (terminated ? 1 : 0);
    const std::string_view kept = text.substr(0, room);
    const std::size_t length = kept.size() + (terminated ? 1 : 0);
    w.u16(static_cast<std::uint16_t>(length));
    w.text(kept, length);
}

void put_mixes(ByteWriter& w, const std::vector<ProjectMix>& mixes) {
    w.u16(static_cast<std::uint16_t>(mixes.size()));
    for (const ProjectMix& mix : mixes) {
        put_counted_text(w, mix.path, true);
        put_counted_text(w, mix.comment);
    }
}

void put_automation(ByteWriter& w, const std::vector<ProjectMix>& mixes) {
    // The record size comes first, matching the check in parse_automation; then each mix's events
    // follow in the order of the mix chunk.
    w.u16(AutomationEvent::bytes);
    for (const ProjectMix& mix : mixes) {
        w.u16(static_cast<std::uint16_t>(mix.events.size()));
        for (const AutomationEvent& event : mix.events) {
            w.u32(event.time);
            w.u16(event.value);
            w.u8(event.track);
            w.u8(event.kind);
        }
    }
}

void put_markers(ByteWriter& w, const std::vector<Marker>& markers) {
    w.u16(static_cast<std::uint16_t>(markers.size()));
    for (const Marker& marker : markers) {
        w.text(marker.name, Marker::name_bytes);
        w.u16(marker.key);
        w.u32(marker.position);
        put_counted_text(w, marker.comment);
    }
}

void put_tracks(ByteWriter& w, const TrackSettings& tracks) {
    // Always the count that parse_tracks requires.
    w.u16(TrackSettings::count);
    for (const std::string& name : tracks.names) w.text(name, 10);
    w.bytes(tracks.port);
    w.bytes(tracks.volume);
    w.bytes(tracks.balance);
    w.bytes(tracks.enabled);
}

void put_devices(ByteWriter& w, const DeviceVolumes& devices) {
    for (const auto& list : devices) {
        w.u16(static_cast<std::uint16_t>(list.size()));
        for (const DeviceVolume& device : list) {
            // The name keeps a terminating zero inside its field.
            w.text(device.name.substr(0, DeviceVolume::name_bytes - 1), DeviceVolume::name_bytes);
            w.u16(device.volume);
        }
    }
}

void put_musical(ByteWriter& w, const MusicalSettings& musical) {
    const std::array<std::uint16_t, 5> shorts{musical.tempo, musical.beats_per_bar, musical.divisions_per_beat,
                                              musical.display_format, musical.time_code_format};
    // Writes as many shorts as were read, and working_ms only when all six are present, so an
    // older chunk is written back at its own length.
    for (std::size_t i = 0; i < std::min(musical.fields, shorts.size()); ++i) w.u16(shorts[i]);
    if (musical.fields == MusicalSettings::field_count) w.u32(musical.working_ms);
}

void put_mixer(ByteWriter& w, const MixerLayout& layout) {
    w.u16(static_cast<std::uint16_t>(layout.strip_tracks.size()));
    w.bytes(layout.strip_tracks);
    w.u16(MixerLayout::group_count);
    w.u16(MixerLayout::track_count);
    for (const auto& group : layout.groups) w.bytes(group);
}

void put_chunk(ByteWriter& file, std::uint32_t id, std::span<const std::byte> data) {
    file.u32(id);
    file.u32(static_cast<std::uint32_t>(data.size()));
    file.bytes(data);
    // The length in the header leaves out the pad byte, as chunks_of expects.
    if (data.size() % 2) file.u8(0);
}

template <class Value, class Put>
void put_part(ByteWriter& file, std::uint32_t id, const std::optional<Value>& part, Put put) {
    // A part the project lacks writes no chunk at all. Each part is built in its own writer so its
    // length is known before the header is written.
    if (!part) return;
    ByteWriter chunk;
    put(chunk, *part);
    put_chunk(file, id, chunk.data());
}

}  // namespace

std::variant<ProjectFile, ProjectFileError> parse_project(std::span<const std::byte> bytes) {
    try {
        return parse_chunks(bytes);
    } catch (const Damage& damage) {
        return ProjectFileError{"The project file cannot be read: " + damage.what + "."};
    }
}

std::vector<std::byte> format_project(const ProjectFile& project) {
    ByteWriter chunks;
    put_part(chunks, mix_id, project.mixes, put_mixes);
    // Tied to the mixes, so an automation chunk is written whenever the mix chunk is, even when no
    // mix has events.
    put_part(chunks, automation_id, project.mixes, put_automation);
    put_part(chunks, markers_id, project.markers, put_markers);
    put_part(chunks, tracks_id, project.tracks, put_tracks);
    put_part(chunks, devices_id, project.devices, put_devices);
    put_part(chunks, slaves_id, project.slaves, [](ByteWriter& w, const SlaveBlock& b) { w.bytes(b.bytes); });
    put_part(chunks, comment_id, project.comment, [](ByteWriter& w, const std::string& text) { put_counted_text(w, text); });
    put_part(chunks, musical_id, project.musical, put_musical);
    auto raw = [](ByteWriter& w, const std::vector<std::byte>& data) { w.bytes(data); };
    put_part(chunks, chains_id, project.effect_chains, raw);
    put_part(chunks, states_id, project.effect_states, raw);
    put_part(chunks, mixer_id, project.mixer, put_mixer);
    // Kept chunks follow all known ones, whatever their place was in the file that was read.
    for (const RawChunk& chunk : project.kept) put_chunk(chunks, chunk.id, chunk.data);

    ByteWriter file;
    file.u32(riff_id);
    // The form type's 4 bytes plus every chunk.
    file.u32(static_cast<std::uint32_t>(chunks.data().size() + 4));
    file.u32(form_type);
    file.bytes(chunks.data());
    return file.take();
}

std::variant<ProjectFile, ProjectFileError> read_project(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // Any failure to get the size, such as a file that is not there, is reported as a disk read
    // error.
    if (error) return ProjectFileError{"Disk read error..."};
    if (size > max_file_bytes) return ProjectFileError{"The project file cannot be read: it is too large."};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return ProjectFileError{"Disk read error..."};
    return parse_project(bytes);
}

bool write_project(const std::filesystem::path& file, const ProjectFile& project, bool backup) {
    // With backup false the backup step just reports success.
    return write_file_safely(file, format_project(project),
                             [&] { return !backup || make_backup_copy(file, ".~AP"); });
}

}  // namespace core
