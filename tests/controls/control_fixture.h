#pragma once

// Helpers shared by the control tests: a shown, active dialog to host
// controls and a log of the notifications they send.

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include "kcl32.h"

namespace kcl_test {

struct Notification {
    int code;
    int identifier;
    kcl::Control* control;
};

class NotificationLog {
public:
    void watch(kcl::Control& control) {
        QObject::connect(&control, &kcl::Control::notified, &control,
                         [this](int code, int identifier, kcl::Control* sender) {
                             entries_.push_back({code, identifier, sender});
                         });
    }
    std::vector<int> codes() const {
        std::vector<int> result;
        for (const Notification& entry : entries_) result.push_back(entry.code);
        return result;
    }
    // The codes sent since the last call.
    std::vector<int> takeCodes() {
        std::vector<int> result = codes();
        entries_.clear();
        return result;
    }
    const std::vector<Notification>& entries() const { return entries_; }

private:
    std::vector<Notification> entries_;
};

// A dialog with one control in it and a line edit that can take the focus
// away from the control.
class Dialog {
public:
    Dialog() : window_(std::make_unique<QWidget>()) {
        window_->resize(320, 320);
        other_ = new QLineEdit(window_.get());  // owned by the window
        other_->setGeometry(250, 290, 60, 24);
    }

    template <typename ControlType>
    ControlType& add(QRect geometry, std::uint32_t style = 0, int identifier = 7) {
        auto* control = new ControlType(window_.get(), identifier, style);  // owned by the window
        control->setGeometry(geometry);
        log.watch(*control);
        return *control;
    }

    bool showActive() {
        window_->show();
        window_->activateWindow();
        return QTest::qWaitForWindowActive(window_.get());
    }

    QWidget& window() { return *window_; }
    QLineEdit& other() { return *other_; }

    NotificationLog log;

private:
    std::unique_ptr<QWidget> window_;
    QLineEdit* other_;
};

inline std::vector<int> codes(std::initializer_list<int> list) { return list; }

}  // namespace kcl_test
