#pragma once

// The engine reports to a window of the platform layer; this object owns that
// window, runs its message queue inside Qt's event loop and turns each
// notification into a signal.

#include <QObject>
#include <QVector>

#include <cstdint>
#include <utility>

#include "platform/windows.h"

namespace ui {

class EngineMessages : public QObject {
    Q_OBJECT
public:
    explicit EngineMessages(QObject* parent = nullptr);
    ~EngineMessages() override;
    EngineMessages(const EngineMessages&) = delete;
    EngineMessages& operator=(const EngineMessages&) = delete;

    platform::windows::Hwnd window() const { return window_; }
    // Runs every message waiting for this thread's windows.
    static void dispatchPending();

Q_SIGNALS:
    // Every notification as it came, before the signal that names it.
    void notification(quint32 message, quintptr wparam, qintptr lparam);
    void positionChanged(bool element, quint32 ms);
    void playEnded(bool element);
    void underrun();
    // (old sound, new sound) pairs: the engine has registered the new files
    // and moved the elements already.
    void soundsChanged(QVector<QPair<quint32, quint32>> pairs);
    void renderStarted();
    void renderEnded();
    void playStarted(bool looping);
    void diskWriteError(quint32 input);
    // Notifications for the record window, passed on as they came.
    void recordNotification(quint32 message, quintptr wparam, qintptr lparam);
    void levelsAvailable();

private:
    platform::windows::LParam handle(std::uint32_t message, platform::windows::WParam wparam,
                                     platform::windows::LParam lparam);
    platform::windows::Hwnd window_ = 0;
};

}  // namespace ui
