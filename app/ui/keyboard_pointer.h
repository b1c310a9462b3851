#pragma once

// The mouse without a mouse: Alt+arrows move the pointer one pixel, Alt+PgUp
// and Alt+PgDn press the left or right button at the pointer (with Shift
// held too when asked), Esc lets the pressed button go.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ui {

class KeyboardPointer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void run(int command);
    bool pressed() const { return pressed_ != Qt::NoButton; }

private:
    void move(QPoint step);
    void press(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void release();

    QPointer<QWidget> target_;
    Qt::MouseButton pressed_ = Qt::NoButton;
    Qt::KeyboardModifiers modifiers_;
};

}  // namespace ui
