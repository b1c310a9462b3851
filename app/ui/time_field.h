#pragma once

// A field of the toolbar that shows a time in the display format and takes
// a typed one: Enter hands over the time it reads, or the message for a
// text it cannot read; Escape shows the time again.

#include <QLineEdit>

#include <cstdint>

#include "core/time_text.h"

namespace ui {

class TimeField : public QLineEdit {
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

    void showTime(const core::TimeFormat& format, std::uint32_t ms);
    std::uint32_t time() const { return ms_; }

Q_SIGNALS:
    void timeEntered(quint32 ms);
    void unreadable(const QString& message);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void enter();
    void showAgain();

    core::TimeFormat format_;
    std::uint32_t ms_ = 0;
};

}  // namespace ui
