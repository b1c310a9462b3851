/*
 * Owns a platform window that receives the audio engine's notification messages and turns each one
 * into Qt signals. Every message is first emitted raw through notification and then, when its kind
 * is known, through a typed signal. The wake hook queues dispatchPending on this object's thread,
 * so messages are handled there. The destructor clears the hook before destroying the window.
 */
#include "ui/engine_messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "trvmix32.h"

namespace ui {

namespace win = platform::windows;

namespace {

// One entry of the array a sounds-changed message points to: an old sound handle and the handle
// that replaces it.
struct SoundPair {
    std::uint32_t old_sound;
    std::uint32_t new_sound;
};

// lparam is the array's address and wparam its length, and a null address gives an empty list. The
// pairs are copied out, so the signal does not keep the engine's pointer.
QVector<QPair<quint32, quint32>> sound_pairs(win::WParam count, win::LParam list) {
    QVector<QPair<quint32, quint32>> pairs;
    const auto* raw = reinterpret_cast<const SoundPair*>(list);
    for (win::WParam i = 0; raw && i < count; ++i) pairs.append({raw[i].old_sound, raw[i].new_sound});
    return pairs;
}

}  // namespace

EngineMessages::EngineMessages(QObject* parent) : QObject(parent) {
    window_ = win::create([this](win::Hwnd, std::uint32_t m, win::WParam w, win::LParam l) { return handle(m, w, l); },
                          "mvanaudiclass");
    // Messages arrive from the engine's threads; the wake hook only schedules
    // their dispatch on the thread that owns the window, this one.
    QPointer<QObject> receiver(this);
    // The QPointer makes the hook queue nothing once this object is gone.
    win::set_wake_hook([receiver] {
        if (receiver) QMetaObject::invokeMethod(receiver, &EngineMessages::dispatchPending, Qt::QueuedConnection);
    });
}

EngineMessages::~EngineMessages() {
    win::set_wake_hook(nullptr);
    win::destroy(window_);
}

void EngineMessages::dispatchPending() { win::dispatch_pending(); }

win::LParam EngineMessages::handle(std::uint32_t message, win::WParam wparam, win::LParam lparam) {
    Q_EMIT notification(message, wparam, lparam);
    switch (message) {
        // A non-zero wparam is passed as a flag, and lparam as the position.
        case trv_notify_position: Q_EMIT positionChanged(wparam != 0, static_cast<quint32>(lparam)); break;
        case trv_notify_play_ended: Q_EMIT playEnded(wparam != 0); break;
        case trv_notify_underrun: Q_EMIT underrun(); break;
        case trv_notify_sounds_changed: Q_EMIT soundsChanged(sound_pairs(wparam, lparam)); break;
        case trv_notify_render_started: Q_EMIT renderStarted(); break;
        case trv_notify_render_ended: Q_EMIT renderEnded(); break;
        case trv_notify_play_started: Q_EMIT playStarted(lparam != 0); break;
        case trv_notify_disk_write_error: Q_EMIT diskWriteError(static_cast<quint32>(wparam)); break;
        case trv_notify_levels: Q_EMIT levelsAvailable(); break;
        // These three kinds go out unchanged through one shared signal.
        case trv_notify_record_levels:
        case trv_notify_take_played:
        case trv_notify_vlan_mode: Q_EMIT recordNotification(message, wparam, lparam); break;
        default: break;
    }
    // Every message answers 0 to the window.
    return 0;
}

}  // namespace ui
