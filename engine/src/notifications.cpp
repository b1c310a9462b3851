/*
 * Sends a notification to the application window only when a window is registered and the
 * message's bit is set in the notification mask, delivering it by post, send or send-notify as the
 * caller chooses.
 */
#include "notifications.h"

#include "engine.h"
#include "platform/windows.h"

namespace trv {

bool notification_wanted(TrvNotification message) {
    const Engine& e = engine();
    return e.session.app_window && (e.settings.notify_mask & notify_mask_bit(message));
}

void notify_application(TrvNotification message, std::uintptr_t wparam, std::intptr_t lparam, Delivery how) {
    if (!notification_wanted(message)) return;
    const std::uint32_t window = engine().session.app_window;
    switch (how) {
        case Delivery::post: platform::windows::post(window, message, wparam, lparam); break;
        case Delivery::send: platform::windows::send(window, message, wparam, lparam); break;
        case Delivery::send_notify: platform::windows::send_notify(window, message, wparam, lparam); break;
    }
}

}  // namespace trv
