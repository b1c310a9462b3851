#include "session.h"

#include <cstdio>
#include <string>

#include "trvmix32.h"

namespace kvmix {

namespace {

constexpr std::uint32_t port_contexts = 4;
constexpr std::uint32_t all_channels = 65535;

std::int32_t drop_missing_sound(char* name) {
    std::fprintf(stderr, "kvmix: sound not found, its elements are dropped: %s\n", name);
    return 0;
}

}  // namespace

EngineSession::EngineSession(Effects effects, win::Procedure on_notification)
    : window_(win::create(std::move(on_notification), "kvmix")) {
    TrvOpenRecord record{};
    record.language = 'E';
    std::int32_t code = trvOpen(window_, &record, effects == Effects::load ? 1 : 0, port_contexts);
    if (code != 0) {
        std::fprintf(stderr, "kvmix: the engine did not open: %s (code %d)\n",
                     std::string(trv::error_text(code)).c_str(), code);
        return;
    }
    opened_ = true;
}

EngineSession::~EngineSession() {
    if (opened_) trvClose();
    win::destroy(window_);
}

int report_error(std::string_view what, std::int32_t code) {
    std::fprintf(stderr, "kvmix: %.*s: %s (code %d)\n", static_cast<int>(what.size()), what.data(),
                 std::string(trv::error_text(code)).c_str(), code);
    return 1;
}

std::int32_t load_mix(const std::string& file) {
    return trvLoad(file.c_str(), drop_missing_sound, TrackSettings::count, all_channels);
}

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

}  // namespace kvmix
