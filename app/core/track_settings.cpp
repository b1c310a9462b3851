#include "core/track_settings.h"

#include "trvmix32.h"

namespace core {

TrackSettings TrackSettings::defaults() {
    TrackSettings tracks;
    tracks.volume.fill(128);
    tracks.balance.fill(64);
    tracks.enabled.fill(1);
    return tracks;
}

void TrackSettings::apply() const {
    trvSetTrackMap(port.data(), count);
    trvSetTrackVol(volume.data(), count);
    trvSetTrackPan(balance.data(), count);
    trvSetTrackEna(enabled.data(), count);
}

}  // namespace core
