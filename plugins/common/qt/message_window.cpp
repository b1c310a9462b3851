#include "message_window.h"

#include <QTimer>
#include <map>
#include <mutex>
#include <thread>

namespace fx::qt {
namespace {

struct Owner {
    DialogProcedure* procedure;
    MessageTarget* target;
    std::thread::id thread;
};

// The module's dialog windows by handle: what a window's own data would hold
// for its procedure. Made when the module loads, so it outlives the plug-in
// object and the dialogs that it destroys last.
class Owners {
public:
    void add(win::Hwnd window, const Owner& owner) {
        std::lock_guard lock(mutex_);
        owners_[window] = owner;
    }
    void remove(win::Hwnd window) {
        std::lock_guard lock(mutex_);
        owners_.erase(window);
    }
    // The dialog behind a window made with this procedure, when asked from
    // the dialog's thread.
    MessageTarget* find(win::Hwnd window, const DialogProcedure& procedure) const {
        std::lock_guard lock(mutex_);
        const auto found = owners_.find(window);
        if (found == owners_.end()) return nullptr;
        const Owner& owner = found->second;
        return owner.procedure == &procedure && owner.thread == std::this_thread::get_id() ? owner.target : nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::map<win::Hwnd, Owner> owners_;
};

Owners owners;

void deliver_waiting(win::Hwnd window) {
    win::Message waiting;
    while (win::peek(waiting, window)) win::dispatch(waiting);
}

}  // namespace

win::Hwnd parent_window_of(const Plugin& plugin) { return plugin.info() ? plugin.info()->parent_window : 0; }

MessageWindow::MessageWindow(DialogProcedure& procedure, std::string class_name, win::Hwnd parent,
                             MessageTarget& target)
    : handle_(win::create(procedure, std::move(class_name), parent)) {
    if (handle_) owners.add(handle_, {&procedure, &target, std::this_thread::get_id()});
}

// The dialog is going: its window takes no more messages.
MessageWindow::~MessageWindow() {
    owners.remove(handle_);
    win::destroy(handle_);
}

win::LParam MessageWindow::command(int control) const {
    return win::send(handle_, win::msg_command, static_cast<win::WParam>(control), 0);
}

void MessageWindow::post(QObject& context, std::uint32_t message, win::WParam first, win::LParam second) const {
    if (win::post(handle_, message, first, second))
        QTimer::singleShot(0, &context, [window = handle_] { deliver_waiting(window); });
}

}  // namespace fx::qt

namespace fx {

platform::windows::LParam deliver_dialog_message(DialogProcedure& procedure, platform::windows::Hwnd window,
                                                 std::uint32_t message, platform::windows::WParam first,
                                                 platform::windows::LParam second) {
    qt::MessageTarget* target = qt::owners.find(window, procedure);
    return target ? target->message(message, first, second) : 0;
}

}  // namespace fx
