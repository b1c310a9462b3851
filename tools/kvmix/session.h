#pragma once

// What every kvmix command that works on a mix shares: the engine opened for
// the command's lifetime, error reports in the engine's words, and the
// application's settings of the 128 tracks.

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"
#include "core/track_settings.h"
#include "platform/ui_bridge.h"
#include "platform/windows.h"

namespace kvmix {

namespace win = platform::windows;

// Opens the engine with a window of this thread for its notifications and
// closes it again at the end of the scope.
class EngineSession {
public:
    enum class Effects { skip, load };

    explicit EngineSession(Effects effects, win::Procedure on_notification = ignore_notification);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // False when the engine did not open (already reported on stderr).
    explicit operator bool() const { return opened_; }

private:
    static win::LParam ignore_notification(win::Hwnd, std::uint32_t, win::WParam, win::LParam) { return 0; }

    win::Hwnd window_ = 0;
    bool opened_ = false;
};

// "kvmix: WHAT: the engine's text (code N)" on stderr; returns exit status 1.
int report_error(std::string_view what, std::int32_t code);

// Loads a mix file for the application's 128 tracks. A sound file that is
// not at its stored path is looked for by its name beside the mix file (a
// folder moved with its sounds); one that is not there either is reported on
// stderr and dropped with its elements. 0 or the engine's code; with -v
// what was loaded is told.
std::int32_t load_mix(const std::string& file, const Console& console);

// From here on SIGINT and SIGTERM no longer end the process at once (which
// would leave the engine's temporary files behind): the signal is noted, and
// the command stops at its next step and closes the engine as usual.
void catch_interruptions();
// The signal caught since, or 0.
int caught_signal();
// Says so and gives the shell's status for a command ended by the signal.
int interrupted_status(int signal);

// The terminal's UI bridge for a command's long engine operations: the
// progress bar is drawn when `live`, and a signal caught since
// catch_interruptions() cancels the operation at its next step.
class CommandBridge : public platform::ui::ConsoleBridge {
public:
    explicit CommandBridge(bool live) : ConsoleBridge(live) {}
    bool progress_poll_cancel() override { return caught_signal() != 0; }
};

// Installs a bridge for the command's run.
class InstalledBridge {
public:
    explicit InstalledBridge(std::shared_ptr<platform::ui::Bridge> bridge) : previous_(platform::ui::install(bridge)) {}
    ~InstalledBridge() { platform::ui::install(previous_); }
    InstalledBridge(const InstalledBridge&) = delete;
    InstalledBridge& operator=(const InstalledBridge&) = delete;

private:
    std::shared_ptr<platform::ui::Bridge> previous_;
};

using core::TrackSettings;

}  // namespace kvmix
