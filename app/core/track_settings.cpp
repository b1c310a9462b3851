/*
 * Builds, edits and hands to the engine the per-track arrays. defaults gives the start state.
 * track and set_track move one track between the arrays and a TrackValues, with set_track bringing
 * values into range. apply passes the four byte arrays to the engine; the names stay in the
 * program.
 */
#include "core/track_settings.h"

#include <algorithm>
#include <cstdio>

#include "trvmix32.h"

namespace core {

TrackSettings TrackSettings::defaults() {
    TrackSettings tracks;
    tracks.volume.fill(128);
    tracks.balance.fill(64);
    tracks.enabled.fill(1);
    // Tracks are numbered from 1 with three digits: track 0 is "Track 001" and track 127 is "Track
    // 128".
    for (std::size_t track = 0; track < count; ++track) tracks.names[track] = default_name(track);
    return tracks;
}

std::string TrackSettings::default_name(std::size_t track) {
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "Track %03u", static_cast<unsigned>(track + 1));
    return name.data();
}

void TrackSettings::apply() const {
    // Each call passes all count entries of one array.
    trvSetTrackMap(port.data(), count);
    trvSetTrackVol(volume.data(), count);
    trvSetTrackPan(balance.data(), count);
    trvSetTrackEna(enabled.data(), count);
}

TrackValues TrackSettings::track(std::size_t track) const {
    return {names[track], port[track], volume[track], balance[track], enabled[track] != 0};
}

void TrackSettings::set_track(std::size_t track, const TrackValues& values) {
    // track must be below count.
    names[track] = values.name.substr(0, TrackValues::name_length);
    // ports - 1 is 3, so port 7 becomes port 3.
    port[track] = std::min(values.port, static_cast<std::uint8_t>(TrackValues::ports - 1));
    // A level of 200 becomes 128, and balance is capped at the same 128.
    volume[track] = std::min(values.volume, TrackValues::unity);
    balance[track] = std::min(values.balance, TrackValues::unity);
    enabled[track] = values.enabled ? 1 : 0;
}

}  // namespace core
