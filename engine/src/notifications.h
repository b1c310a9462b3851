#pragma once

// Notifications to the application window.

#include <cstdint>

#include "trvmix32.h"

namespace trv {

// Posts, sends or notifies the application window when the message's bit of
// the notification mask is set.
enum class Delivery { post, send, send_notify };
bool notification_wanted(TrvNotification message);
void notify_application(TrvNotification message, std::uintptr_t wparam, std::intptr_t lparam, Delivery how);

// The bit of the notification mask that lets a notification through.
constexpr std::uint32_t notify_mask_bit(TrvNotification message) { return 1u << (message - trv_notify_position); }

}  // namespace trv
