/*
 * Opens and closes the mix engine around a notification window, loads mix files while reporting
 * dropped sounds, and turns engine codes into stderr messages and exit statuses. EngineSession
 * must be checked for success before use. Its destructor closes the engine only if trvOpen
 * succeeded, and always destroys the window. catch_interruptions stores SIGINT or SIGTERM in an
 * atomic that the record and render loops poll through caught_signal.
 */
#include "session.h"

#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/mix_files.h"
#include "mix_building.h"
#include "platform/modules.h"
#include "trvmix32.h"

namespace kvmix {

namespace {

constexpr std::uint32_t port_contexts = 4;
// 0 means no signal yet; otherwise it holds the last signal number stored.
std::atomic<int> signal_caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The effect plug-ins bring the control library and Qt with them. Like the
// application, a command that loads them keeps those loaded to the end of
// the process, so the plug-ins unloaded at close take none of Qt's state
// along; the other commands never load Qt.
void keep_controls_loaded() {
    namespace modules = platform::modules;
    // Static, so the library is opened at most once per process; RTLD_NODELETE keeps it mapped
    // after any dlclose. The program's folder is tried before the installed library folder.
    static void* const controls = [] {
        const auto open_kept = [](const std::filesystem::path& file) {
            return dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE);
        };
        const auto program_folder = modules::file_name(0).parent_path();
        void* beside = open_kept(program_folder / "libkcl32.so");
        return beside ? beside : open_kept(modules::installed_library_folder(program_folder) / "libkcl32.so");
    }();
    // Because `controls` is static, this message repeats on every call once the load has failed.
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
    // `opened_` stays false on failure, so the destructor skips trvClose.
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

std::int32_t load_mix(const std::string& file, const Console& console) {
    const std::int32_t code =
        core::load_mix(file, TrackSettings::count, [](const std::string& name) -> std::optional<std::filesystem::path> {
            std::fprintf(stderr, "kvmix: sound not found, its elements are dropped: %s\n", name.c_str());
            return std::nullopt;
        });
    if (code == 0) console.detail("%s: %s\n", file.c_str(), mix_summary().c_str());
    return code;
}

void catch_interruptions() {
    // The handler only stores the signal number.
    for (int signal : {SIGINT, SIGTERM}) std::signal(signal, [](int caught) { signal_caught = caught; });
}

int caught_signal() { return signal_caught; }

int interrupted_status(int signal) {
    std::fprintf(stderr, "kvmix: interrupted\n");
    // For example, SIGINT (2) gives 130.
    return 128 + signal;
}

}  // namespace kvmix
