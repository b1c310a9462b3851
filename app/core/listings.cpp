/*
 * Builds plain-text listings of a project and of a mix as tables of fixed-width columns, and picks
 * and writes the file that holds them. project_listing joins one part per section in a fixed
 * order, each ending in a blank line, drawn from the project's documents, tracks, markers, musical
 * settings, devices, processing chains and mixer layout. mix_listing lists the sound sources and
 * then each element with its source index, name, track and times in the chosen time format. Table
 * lines go through row and free-text comments through indented; listing_file chooses the path and
 * write_listing hands the text to write_file_safely.
 */
#include "core/listings.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/grid_geometry.h"
#include "core/markers.h"
#include "core/safe_write.h"
#include "core/time_text.h"

namespace core {
namespace {

// One line of fixed-width fields.
template <class... Values>
std::string row(const char* format, Values... values) {
    // Output past 511 characters is cut off by snprintf, so an over-long field shortens the line
    // instead of overflowing the buffer.
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text) + "\n";
}

std::string indented(std::string_view comment) {
    std::string text;
    std::size_t from = 0;
    // Each comment line gets three spaces. An empty comment gives nothing, and a final newline
    // adds no empty line, while blank lines inside it are kept.
    while (from < comment.size()) {
        // find gives npos on the last line; the cap makes the substring end at the comment's end.
        const std::size_t end = std::min(comment.find('\n', from), comment.size());
        text += "   " + std::string(comment.substr(from, end - from)) + "\n";
        from = end + 1;
    }
    return text;
}

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string document_part(const char* title, const OpenDocument& document, std::string_view comment) {
    std::string text = std::string(title) + "\n";
    // A nameless document shows as (untitled); the path follows only when it is known.
    text += " " + (document.name.empty() ? std::string("(untitled)") : document.name);
    if (!document.path.empty()) text += "  (" + document.path.string() + ")";
    return text + "\n" + indented(comment) + "\n";
}

std::string mixes_part(const Project& parts) {
    std::string text = "MIXS & COMMENTS :\n";
    for (std::size_t i = 0; i < parts.mixes.size(); ++i) {
        // Mixes are numbered from 1, each followed by its indented comment.
        text += row(" %-8zu | %s", i + 1, parts.mixes[i].path.c_str());
        text += indented(parts.mixes[i].comment);
    }
    return text + "\n";
}

std::string tracks_part(const TrackSettings& tracks) {
    std::string text = "TRACKS :\n Index    | Name       | Output   | Atten.    | Balance  | Status\n";
    for (std::size_t t = 0; t < TrackSettings::count; ++t) {
        // The port number becomes a letter, wrapped by the port count, in a terminated
        // two-character string so it can go through %s; port 0 shows as A.
        const char port[2] = {static_cast<char>('A' + tracks.port[t] % TrackValues::ports), 0};
        text += row(" %-8zu | %-10s | %-8s | %-9u | %-8u | %-3s", t + 1, tracks.names[t].c_str(), port,
                    unsigned{tracks.volume[t]}, unsigned{tracks.balance[t]}, tracks.enabled[t] ? "ON" : "OFF");
    }
    return text + "\n";
}

std::string markers_part(const Project& parts, std::uint32_t format) {
    std::string text = "MARKERS :\n Index    | Name       | Key      | Position     | Comments\n";
    for (std::size_t i = 0; i < parts.markers.size(); ++i) {
        const Marker& m = parts.markers[i];
        text += row(" %-8zu | %-10s | %-8s | %-12s | %s", i + 1, m.name.c_str(), marker_key_text(m.key).c_str(),
                    time_text(format, m.position).c_str(), m.comment.c_str());
    }
    return text + "\n";
}

std::string musical_part(const MusicalSettings& musical) {
    return " Tempo      | Beat       | Division   | Format   | Smpte\n" +
           row(" %-10u | %-10u | %-10u | %-8u | %u", unsigned{musical.tempo}, unsigned{musical.beats_per_bar},
               unsigned{musical.divisions_per_beat}, unsigned{musical.display_format},
               unsigned{musical.time_code_format}) +
           "\n";
}

std::string slaves_part(const Project& parts) {
    return std::string("MCI :\n Offset       | Status\n") +
           (parts.slaves ? " (the slaved devices' settings are kept in the project)\n" : " (none)\n") + "\n";
}

std::string devices_part(const Project& parts) {
    std::string text = "AUXILLIARIES :\n Port                             | Level\n";
    // Each volume on the 0..0xFFFF scale is shown as a whole percent: 0xFFFF gives 100 %, 0x8000
    // gives 50 %.
    if (parts.devices)
        for (const auto& devices : *parts.devices)
            for (const DeviceVolume& device : devices)
                text += row(" %-32s | %3u %%", device.name.c_str(), unsigned{device.volume} * 100u / 0xFFFFu);
    return text + "\n";
}

std::string processing_part(std::span<const TrackChain> chains) {
    std::string text = "PROCESSING :\n Track      | Processing\n";
    for (const TrackChain& chain : chains) {
        std::string effects;
        // Effects are joined with commas; a chain without effects leaves the column empty.
        for (const std::string& effect : chain.effects) effects += (effects.empty() ? "" : ", ") + effect;
        text += row(" %-10zu | %s", chain.track + 1, effects.c_str());
    }
    return text + "\n";
}

std::string mixer_part(const MixerLayout& mixer) {
    std::string text = "MIXER :\n Obj.  | Track      | G 1 | G 2 | G 3 | G 4 | G 5 | G 6 | G 7 | G 8 |\n";
    for (std::size_t strip = 0; strip < mixer.strip_tracks.size(); ++strip) {
        const std::uint8_t track = mixer.strip_tracks[strip];
        std::string line = row(" %-5zu | %-10u |", strip + 1, unsigned{track} + 1u);
        // The newline that row adds is dropped so the group cells can follow on the same line.
        line.pop_back();
        for (const auto& group : mixer.groups) {
            // A track beyond a group's entries counts as no member; members show X, inverted
            // members I.
            const std::uint8_t bits = track < group.size() ? group[track] : 0;
            line += (bits & MixerLayout::member) ? ((bits & MixerLayout::inverted) ? "  I  |" : "  X  |") : "     |";
        }
        text += line + "\n";
    }
    return text + "\n";
}

}  // namespace

std::string project_listing(const ProjectListing& l) {
    // The sections appear in this order, each from its own part function.
    return document_part("PROJECT & COMMENTS :", l.project, l.parts.comment) + mixes_part(l.parts) +
           tracks_part(l.tracks) + markers_part(l.parts, l.format) + musical_part(l.parts.musical) +
           slaves_part(l.parts) + devices_part(l.parts) + processing_part(l.chains) + mixer_part(l.mixer) +
           "DIRECTX :\n Track      | Processor\n";
}

std::string mix_listing(const MixListing& l) {
    std::string text = document_part("MIX :", l.mix, {});
    text += "SOUND SOURCES :\n";
    for (std::size_t i = 0; i < l.sounds.size(); ++i) text += row(" %-8zu | %s", i + 1, l.sounds[i].name.c_str());
    text += "\nMIX ELEMENTS :\n Position     | Source   | Name       | Track      | End\n";
    for (const TrvElemRecord& e : l.elements) {
        const std::uint32_t sound = e.sound;
        // The source is looked up by the element's sound id; the index is its 1-based place in the
        // list, or - with an empty name when the list does not hold it.
        const auto source = std::ranges::find(l.sounds, sound, &SoundList::Entry::sound);
        const bool known = source != l.sounds.end();
        const std::string index = known ? std::to_string(source - l.sounds.begin() + 1) : "-";
        // Only the file name is kept, cut to 10 characters to fit its column.
        const std::string name = known ? file_name(source->name).substr(0, 10) : "";
        const std::size_t track = e.track;
        // Tracks past the named ones show their raw number.
        const std::string track_name = track < TrackSettings::count ? l.tracks.names[track] : std::to_string(track);
        text += row(" %-12s | %-8s | %-10s | %-10s | %-12s", time_text(l.format, e.start).c_str(), index.c_str(),
                    name.c_str(), track_name.c_str(), time_text(l.format, timeline_end(e)).c_str());
    }
    return text;
}

std::filesystem::path listing_file(const std::filesystem::path& document, const std::string& name,
                                   const std::filesystem::path& temporary) {
    std::filesystem::path beside = document;
    beside.replace_extension(".TXT");
    std::error_code ec;
    // The listing goes beside the document with the extension replaced by .TXT, so song.mix gives
    // song.TXT, unless the document has no path or that file already exists.
    if (!document.empty() && !std::filesystem::exists(beside, ec)) return beside;
    // Otherwise it goes into the temporary folder under the document's name, or UNTITLED when it
    // has none.
    return temporary / ((name.empty() ? std::string("UNTITLED") : name) + ".TXT");
}

bool write_listing(const std::filesystem::path& file, const std::string& text) {
    // The text's bytes are written as they are, and the result of write_file_safely is returned.
    return write_file_safely(file, std::as_bytes(std::span(text)));
}

}  // namespace core
