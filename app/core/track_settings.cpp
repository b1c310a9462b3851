#include "core/track_settings.h"

#include <cstdio>

#include "trvmix32.h"

namespace core {

TrackSettings TrackSettings::defaults() {
    TrackSettings tracks;
    tracks.volume.fill(128);
    tracks.balance.fill(64);
    tracks.enabled.fill(1);
    for (std::size_t track = 0; track < count; ++track) tracks.names[track] = default_name(track);
    return tracks;
}

std::string TrackSettings::default_name(std::size_t track) {
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "Track %03u", static_cast<unsigned>(track + 1));
    return name.data();
}

void TrackSettings::apply() const {
    trvSetTrackMap(port.data(), count);
    trvSetTrackVol(volume.data(), count);
    trvSetTrackPan(balance.data(), count);
    trvSetTrackEna(enabled.data(), count);
}

}  // namespace core
