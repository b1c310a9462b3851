#pragma once

// The platform window every open dialog owns. Its procedure is one of the
// module's exported dialog procedures (fx_exports.h), which finds the dialog
// by the window's handle and hands it the message; so messages sent or
// posted to the handle — by the host, by TRVFXLOAD, or by the dialog's own
// buttons — all take the same way into the dialog.

#include <QObject>
#include <cstdint>
#include <string>

#include "fx_exports.h"
#include "platform/windows.h"

namespace fx::qt {

namespace win = platform::windows;

// Messages the dialogs answer besides the platform layer's own, numbered
// like those.
inline constexpr std::uint32_t paint_message = 0x000F;
inline constexpr std::uint32_t erase_background_message = 0x0014;
// The settings were loaded (first parameter 1): show the values again.
inline constexpr std::uint32_t reload_message = 1280;

// The value dialogs' commands; the other dialogs' commands are the numbers
// of their controls.
inline constexpr int ok_command = 1;
inline constexpr int cancel_command = 2;

// The control number a command message carries in its first parameter.
constexpr int command_control(win::WParam first) { return static_cast<int>(first & 0xFFFF); }

// The info block's parent window, under which the plug-in's dialogs open
// when no dialog of it owns them; 0 before TRVFXINIT.
win::Hwnd parent_window_of(const Plugin& plugin);

// A dialog's answer to the messages of its window.
class MessageTarget {
public:
    virtual win::LParam message(std::uint32_t message, win::WParam first, win::LParam second) = 0;

protected:
    ~MessageTarget() = default;
};

class MessageWindow {
public:
    // A window of the class under the parent window, owned by the calling
    // thread, whose procedure passes every message to the target.
    MessageWindow(DialogProcedure& procedure, std::string class_name, win::Hwnd parent, MessageTarget& target);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    win::Hwnd handle() const { return handle_; }
    // Sends the command with a control number through the procedure.
    win::LParam command(int control) const;
    // Posts to the window. The context's event loop then delivers what waits
    // for this window, so the message arrives also where nothing else serves
    // the thread's platform queue.
    void post(QObject& context, std::uint32_t message, win::WParam first, win::LParam second) const;

private:
    win::Hwnd handle_ = 0;
};

}  // namespace fx::qt
