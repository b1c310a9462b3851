#include "session.h"

#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/modules.h"
#include "trvmix32.h"

namespace kvmix {

namespace {

constexpr std::uint32_t port_contexts = 4;
constexpr std::uint32_t all_channels = 65535;
constexpr std::size_t locate_buffer_bytes = 512;

// The engine's locate callback takes no context: the folder of the mix is
// handed over here for the time of one load.
thread_local std::filesystem::path folder_of_loading_mix;

class LoadingMix {
public:
    explicit LoadingMix(const std::string& file) {
        folder_of_loading_mix = std::filesystem::absolute(file).lexically_normal().parent_path();
    }
    ~LoadingMix() { folder_of_loading_mix.clear(); }
    LoadingMix(const LoadingMix&) = delete;
    LoadingMix& operator=(const LoadingMix&) = delete;
};

std::int32_t find_beside_mix_or_drop(char* name) {
    const std::filesystem::path beside = folder_of_loading_mix / std::filesystem::path(name).filename();
    std::error_code ec;
    if (!folder_of_loading_mix.empty() && std::filesystem::is_regular_file(beside, ec) &&
        beside.native().size() < locate_buffer_bytes) {
        std::snprintf(name, locate_buffer_bytes, "%s", beside.c_str());
        return 1;
    }
    std::fprintf(stderr, "kvmix: sound not found, its elements are dropped: %s\n", name);
    return 0;
}

std::atomic<int> signal_caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The effect plug-ins bring the control library and Qt with them. Like the
// application, a command that loads them keeps those loaded to the end of
// the process, so the plug-ins unloaded at close take none of Qt's state
// along; the other commands never load Qt.
void keep_controls_loaded() {
    static void* const controls = dlopen(
        (platform::modules::file_name(0).parent_path() / "libkcl32.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!controls) std::fprintf(stderr, "kvmix: the control library did not load: %s\n", dlerror());
}

}  // namespace

EngineSession::EngineSession(Effects effects, win::Procedure on_notification)
    : window_(win::create(std::move(on_notification), "kvmix")) {
    if (effects == Effects::load) keep_controls_loaded();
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
    LoadingMix loading(file);
    return trvLoad(file.c_str(), find_beside_mix_or_drop, TrackSettings::count, all_channels);
}

void catch_interruptions() {
    for (int signal : {SIGINT, SIGTERM}) std::signal(signal, [](int caught) { signal_caught = caught; });
}

int caught_signal() { return signal_caught; }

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
