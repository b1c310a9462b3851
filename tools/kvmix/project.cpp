// kvmix and project files: the listing and the mix made ready to render.

#include "project.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "core/effect_chains.h"
#include "core/project.h"
#include "json.h"
#include "session.h"

namespace kvmix {
namespace {

namespace fs = std::filesystem;
using core::ProjectFile;

// Reads the project through core::read_project, whose result holds either the file or a
// ProjectFileError. On an error it prints "kvmix: FILE: message" to stderr and returns nullopt, so
// callers only have to return exit status 1.
std::optional<ProjectFile> read_reported(const std::string& file) {
    auto read = core::read_project(file);
    if (auto* error = std::get_if<core::ProjectFileError>(&read)) {
        std::fprintf(stderr, "kvmix: %s: %s\n", file.c_str(), error->message.c_str());
        return std::nullopt;
    }
    return std::get<ProjectFile>(std::move(read));
}

// A project without an effect chains section and one whose chains do not parse give the same empty
// list, with no message. Only a successful parse returns its chains.
std::vector<core::EffectChain> chains_of(const ProjectFile& project) {
    if (!project.effect_chains) return {};
    auto parsed = core::parse_effect_chains(*project.effect_chains);
    if (auto* chains = std::get_if<std::vector<core::EffectChain>>(&parsed)) return *chains;
    return {};
}

// The tracks whose settings are not the defaults.
std::vector<std::size_t> changed_tracks(const core::TrackSettings& tracks) {
    // A fresh defaults() is the reference. A track counts as changed when any one of its port,
    // volume, balance, enabled flag or name differs from it.
    const core::TrackSettings defaults = core::TrackSettings::defaults();
    std::vector<std::size_t> changed;
    // Tracks are indexed from 0 to count - 1, and both listings show these zero-based indexes,
    // unlike mix numbers.
    for (std::size_t t = 0; t < core::TrackSettings::count; ++t)
        if (tracks.port[t] != defaults.port[t] || tracks.volume[t] != defaults.volume[t] ||
            tracks.balance[t] != defaults.balance[t] || tracks.enabled[t] != defaults.enabled[t] ||
            tracks.names[t] != defaults.names[t])
            changed.push_back(t);
    return changed;
}

// Holds everything both listings show, so print_listing and write_listing work from the same
// derived data. `missing` holds zero-based indexes into `mixes`.
struct Listing {
    std::vector<core::ProjectMix> mixes;
    std::vector<std::size_t> missing;
    // Starting from the defaults means a project without a tracks section lists no changed tracks.
    core::TrackSettings tracks = core::TrackSettings::defaults();
    std::vector<core::TrackChain> chains;
    std::vector<core::Marker> markers;

    // A linear search of `missing`, made once per mix while listing.
    bool is_missing(std::size_t mix) const { return std::ranges::find(missing, mix) != missing.end(); }
};

// Each optional section of the project that is absent becomes an empty value.
Listing listing_of(const ProjectFile& project) {
    Listing l;
    l.mixes = project.mixes.value_or(std::vector<core::ProjectMix>{});
    // This must follow the assignment above: missing_mixes works on the list already defaulted to
    // empty.
    l.missing = core::missing_mixes(l.mixes);
    if (project.tracks) l.tracks = *project.tracks;
    // Parsed chains are regrouped per track before listing.
    l.chains = core::chains_by_track(chains_of(project));
    l.markers = project.markers.value_or(std::vector<core::Marker>{});
    return l;
}

// Separates the names with ", ", so {"A", "B", "C"} gives "A, B, C". An empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void print_listing(const std::string& file, const Listing& l) {
    std::printf("Project %s: %zu mixes, %zu markers\n", file.c_str(), l.mixes.size(), l.markers.size());
    std::printf("Mixes:\n  %-4s %-7s %-9s %s\n", "#", "events", "", "file / comment");
    // Mixes are shown numbered from 1 (i + 1), while is_missing is asked with the zero-based i.
    for (std::size_t i = 0; i < l.mixes.size(); ++i) {
        const core::ProjectMix& mix = l.mixes[i];
        std::printf("  %-4zu %-7zu %-9s %s\n", i + 1, mix.events.size(), l.is_missing(i) ? "missing" : "",
                    mix.path.c_str());
        // A mix's comment goes on its own line, under the file column.
        if (!mix.comment.empty()) std::printf("  %-4s %-7s %-9s %s\n", "", "", "", mix.comment.c_str());
    }
    std::printf("Tracks:\n  %-5s %-10s %-6s %-5s %-7s %s\n", "#", "name", "output", "level", "balance", "enabled");
    for (std::size_t t : changed_tracks(l.tracks))
        std::printf("  %-5zu %-10s %-6u %-5u %-7u %s\n", t, l.tracks.names[t].c_str(), unsigned{l.tracks.port[t]},
                    unsigned{l.tracks.volume[t]}, unsigned{l.tracks.balance[t]}, l.tracks.enabled[t] ? "yes" : "no");
    std::printf("Effect chains:\n");
    for (const core::TrackChain& chain : l.chains) std::printf("  track %zu: %s\n", chain.track, joined(chain.effects).c_str());
    std::printf("Markers:\n  %-10s %-10s %-4s %s\n", "position", "name", "key", "comment");
    for (const core::Marker& m : l.markers)
        std::printf("  %-10u %-10s %-4s %s\n", m.position, m.name.c_str(),
                    m.key ? ("F" + std::to_string(m.key)).c_str() : "", m.comment.c_str());
}

// Writes the same four sections as print_listing as one JSON object on stdout. Every
// begin_object/begin_array in the chained calls must be matched by its end call in the same order.
void write_listing(const std::string& file, const Listing& l) {
    JsonWriter json;
    json.begin_object().key("project").string(file).key("mixes").begin_array();
    for (std::size_t i = 0; i < l.mixes.size(); ++i) {
        // The mix number starts at 1 here too, as in the text listing.
        json.begin_object().key("number").number(static_cast<std::int64_t>(i + 1)).key("file").string(l.mixes[i].path);
        json.key("comment").string(l.mixes[i].comment).key("missing").boolean(l.is_missing(i));
        json.key("automation_events").number(static_cast<std::int64_t>(l.mixes[i].events.size())).end_object();
    }
    json.end_array().key("tracks").begin_array();
    for (std::size_t t : changed_tracks(l.tracks)) {
        json.begin_object().key("track").number(static_cast<std::int64_t>(t)).key("name").string(l.tracks.names[t]);
        json.key("output").number(l.tracks.port[t]).key("level").number(l.tracks.volume[t]);
        // The enabled field is a number, turned into a JSON boolean by != 0.
        json.key("balance").number(l.tracks.balance[t]).key("enabled").boolean(l.tracks.enabled[t] != 0).end_object();
    }
    json.end_array().key("effect_chains").begin_array();
    for (const core::TrackChain& chain : l.chains) {
        json.begin_object().key("track").number(static_cast<std::int64_t>(chain.track)).key("effects").begin_array();
        for (const std::string& name : chain.effects) json.string(name);
        json.end_array().end_object();
    }
    json.end_array().key("markers").begin_array();
    for (const core::Marker& m : l.markers) {
        // The key is written as its raw number, 0 when there is none, rather than the text
        // listing's "F" form.
        json.begin_object().key("name").string(m.name).key("key").number(m.key).key("position_ms").number(m.position);
        json.key("comment").string(m.comment).end_object();
    }
    json.end_array().end_object();
    std::printf("%s\n", json.text().c_str());
}

}  // namespace

bool is_project_file(const fs::path& file) {
    std::string ext = file.extension().string();
    // The extension is uppercased before comparing, so "a.kvp" and "A.Kvp" both match. A path with
    // no extension gives "" and does not match.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext == ".KVP";
}

// Returns 1 when the file could not be read (already reported), otherwise 0 after printing either
// form.
int show_project_info(const std::string& file, bool json) {
    const auto project = read_reported(file);
    if (!project) return 1;
    const Listing listing = listing_of(*project);
    json ? write_listing(file, listing) : print_listing(file, listing);
    return 0;
}

int load_project_mix(const std::string& file, std::uint32_t number, const Console& console) {
    const auto read = read_reported(file);
    if (!read) return 1;
    const std::vector<core::ProjectMix> mixes = read->mixes.value_or(std::vector<core::ProjectMix>{});
    // Numbers start at 1: for a project listing 3 mixes, 1 to 3 are accepted, and 0 or 4 are
    // refused with the count in the message.
    if (number == 0 || number > mixes.size()) {
        std::fprintf(stderr, "kvmix: %s: the project has no mix %u (it lists %zu)\n", file.c_str(), number,
                     mixes.size());
        return 1;
    }
    const core::ProjectMix& mix = mixes[number - 1];
    // The mix file is loaded into the engine before the project is applied; a load failure is
    // reported by report_error, which returns 1.
    if (std::int32_t code = load_mix(mix.path, console)) return report_error(mix.path, code);
    core::Project project;
    core::TrackSettings tracks = core::TrackSettings::defaults();
    core::MixerLayout mixer;
    // apply_project fills the project, the track settings and the mixer layout from the read file,
    // and returns error text when it fails.
    if (auto error = core::apply_project(*read, {project, tracks, mixer})) {
        std::fprintf(stderr, "kvmix: %s: %s\n", file.c_str(), error->c_str());
        return 1;
    }
    // Only the automation events of the chosen mix are installed, after the project's settings are
    // in place.
    core::install_automation(nullptr, mix.events, true);
    console.detail("%s: mix %u of %zu, %zu automation events\n", file.c_str(), number, mixes.size(),
                   mix.events.size());
    return 0;
}

}  // namespace kvmix
