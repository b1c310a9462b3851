/*
 * Turns command numbers into a synthetic mouse. A press records the button, its modifiers and the
 * widget under the pointer, so later moves and the release go to that same widget as a drag would.
 * Each press first releases, so at most one button is ever held.
 */
#include "ui/keyboard_pointer.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include "core/commands.h"

namespace ui {
namespace {

// Builds the event at the pointer's current screen position, mapped into the target's own
// coordinates, and delivers it at once.
void send_mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                Qt::KeyboardModifiers modifiers) {
    const QPointF global = QCursor::pos();
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, held, modifiers);
    QApplication::sendEvent(target, &event);
}

}  // namespace

void KeyboardPointer::run(int command) {
    using namespace core::cmd;
    // Commands not listed here are ignored.
    if (command == mouse_left) move({-1, 0});
    else if (command == mouse_right) move({1, 0});
    else if (command == mouse_up) move({0, -1});
    else if (command == mouse_down) move({0, 1});
    else if (command == press_left_button) press(Qt::LeftButton, Qt::NoModifier);
    else if (command == press_right_button) press(Qt::RightButton, Qt::NoModifier);
    else if (command == press_left_button_shift) press(Qt::LeftButton, Qt::ShiftModifier);
    else if (command == press_right_button_shift) press(Qt::RightButton, Qt::ShiftModifier);
    else if (command == release_button) release();
}

void KeyboardPointer::move(QPoint step) {
    QCursor::setPos(QCursor::pos() + step);
    // A move event is sent only while a button is held, so the widget sees a drag; a free move
    // only shifts the cursor.
    if (pressed() && target_) send_mouse(target_, QEvent::MouseMove, Qt::NoButton, pressed_, modifiers_);
}

void KeyboardPointer::press(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    release();
    // With no widget under the pointer nothing is held afterwards, because release has already
    // cleared the state.
    target_ = QApplication::widgetAt(QCursor::pos());
    if (!target_) return;
    pressed_ = button;
    modifiers_ = modifiers;
    send_mouse(target_, QEvent::MouseButtonPress, button, button, modifiers);
}

void KeyboardPointer::release() {
    if (pressed() && target_) send_mouse(target_, QEvent::MouseButtonRelease, pressed_, Qt::NoButton, modifiers_);
    pressed_ = Qt::NoButton;
    target_ = nullptr;
}

}  // namespace ui
