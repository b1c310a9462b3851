/*
 * Drives the engine's single progress window. trvInitProgress closes any open window, creates the
 * dialog and sends it the init message with the total. Each later step goes through
 * advance_progress, which polls for a cancel, recomputes the percentage and repaints the bar only
 * when the percentage changes. The dialog procedure resets the counts, turns the cancel command
 * into keep_going false, and lets the UI bridge draw the bar. Messages it does not handle itself
 * go on to the application's dialog procedure when one is set. ProgressWindow pairs init and end
 * with the lifetime of a scope.
 */
#include <algorithm>

#include "engine.h"
#include "platform/modules.h"
#include "platform/ui_bridge.h"
#include "platform/windows.h"
#include "progress_window.h"

namespace trv {
namespace {

namespace win = platform::windows;

constexpr std::uintptr_t cancel_button = 2;
constexpr std::uintptr_t bar_control = 100;

platform::ui::ProgressState progress_state(const Progress& p) {
    return {p.total_given, p.done, p.percent, p.cancel_allowed, "", p.text};
}

std::intptr_t pass_to_application(std::uint32_t window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
    // The procedure is looked up from the open record on every message; when none is set, the
    // message gets 0.
    auto procedure =
        platform::procedures::as<std::remove_pointer_t<TrvDialogProc>>(engine().session.open_record.dialog_procedure);
    return procedure ? procedure(window, message, wparam, lparam) : 0;
}

void repaint_bar(const Progress& p) { win::send(p.window, win::msg_draw_item, bar_control, 0); }

}  // namespace
}  // namespace trv

using namespace trv;

std::int32_t trvInitProgress(std::uint32_t total, std::intptr_t caption, std::int32_t allow_cancel, const char* text) {
    Engine& e = engine();
    // Ending first means a second init replaces the open window instead of stacking a new one.
    trvEndProgress();
    Progress& p = e.progress;
    p.caption = caption;
    p.cancel_allowed = allow_cancel != 0;
    p.text = text ? text : "";
    p.total_given = total;
    p.keep_going = true;
    p.window = win::create(
        [](win::Hwnd w, std::uint32_t m, win::WParam wp, win::LParam lp) { return trvProgressDlgProc(w, m, wp, lp); },
        "trvProgress", e.session.app_window);
    // When the window cannot be created this returns 0, but keep_going is already true, so later
    // steps still report 1.
    if (!p.window) return 0;
    // The total travels in lparam; the procedure swaps lparam for the caption before passing the
    // message on.
    win::send(p.window, win::msg_init_dialog, 0, static_cast<std::intptr_t>(total));
    platform::ui::bridge()->progress_show(progress_state(p));
    repaint_bar(p);
    return 1;
}

namespace trv {

// Counts one step, or sets the count when a value is given.
std::int32_t advance_progress(std::optional<std::uint32_t> done) {
    Progress& p = engine().progress;
    // Without a window, steps are not counted and only the cancel state is returned.
    if (!p.window) return p.keep_going ? 1 : 0;
    if (p.cancel_allowed) {
        // Pending messages are dispatched so a cancel click can arrive during a long loop. A
        // cancel seen by the bridge is sent as the cancel command, so it takes the same path as
        // the button.
        win::dispatch_pending();
        if (platform::ui::bridge()->progress_poll_cancel()) win::send(p.window, win::msg_command, cancel_button, 0);
    }
    p.done = done.value_or(p.done + 1);
    // The product is computed in 64 bits so it cannot overflow, and the result is capped at 100
    // once done passes total. For example, done 3 of total 7 gives 300 / 7 = 42.
    auto percent = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{p.done} * 100 / p.total, 100));
    if (percent != p.percent) {
        p.percent = percent;
        repaint_bar(p);
    }
    return p.keep_going ? 1 : 0;
}

}  // namespace trv

std::int32_t trvUpdateProgress(void) { return advance_progress(std::nullopt); }

namespace trv {

ProgressWindow::ProgressWindow(std::uint64_t total, std::intptr_t caption, const char* text, bool cancellable) {
    // A total above 32 bits is clamped to 0xFFFFFFFF.
    trvInitProgress(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF)), caption, cancellable ? 1 : 0,
                    text);
}

ProgressWindow::~ProgressWindow() { trvEndProgress(); }

void ProgressWindow::step(std::uint64_t steps) {
    // Each step is a separate update, so a large count polls for a cancel and may repaint many
    // times.
    for (std::uint64_t i = 0; i < steps; ++i) trvUpdateProgress();
}

}  // namespace trv

void trvEndProgress(void) {
    Progress& p = engine().progress;
    // Does nothing when no window is open, which lets trvInitProgress call it unconditionally.
    if (!p.window) return;
    win::destroy(p.window);
    p.window = 0;
    platform::ui::bridge()->progress_close();
}

std::intptr_t trvProgressDlgProc(std::uint32_t window, std::uint32_t message, std::uintptr_t wparam,
                                 std::intptr_t lparam) {
    Progress& p = engine().progress;
    switch (message) {
        case win::msg_init_dialog:
            // A total of 0 becomes 1 here, so advance_progress never divides by zero, while
            // total_given keeps the 0.
            p.total = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(lparam));
            p.done = 0;
            p.percent = 0;
            lparam = p.caption;
            break;
        case win::msg_command:
            if (wparam == cancel_button) p.keep_going = false;
            break;
        case win::msg_draw_item:
            if (wparam == bar_control) {
                platform::ui::bridge()->progress_update(progress_state(p));
                return 1;
            }
            break;
    }
    return pass_to_application(window, message, wparam, lparam);
}
