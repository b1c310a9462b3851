#include "ui/time_field.h"

#include <QKeyEvent>

namespace ui {

TimeField::TimeField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::returnPressed, this, &TimeField::enter);
}

void TimeField::showTime(const core::TimeFormat& format, std::uint32_t ms) {
    format_ = format;
    ms_ = ms;
    if (!hasFocus() || !isModified()) showAgain();
}

void TimeField::showAgain() {
    setText(QString::fromStdString(core::time_text(format_.code, ms_)));
    setModified(false);
}

void TimeField::enter() {
    const std::string text = this->text().trimmed().toStdString();
    const auto ms = core::time_from_text(format_, text);
    if (!ms) {
        Q_EMIT unreadable(QString::fromStdString(core::unreadable_time_message(format_, text)));
        return;
    }
    setModified(false);
    Q_EMIT timeEntered(*ms);
}

// Escape is a key of the main window too; over typed text it is the
// field's.
bool TimeField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isModified() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TimeField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        showAgain();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Text typed and left without Enter is not taken; a message box over the
// window leaves it to be corrected.
void TimeField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const bool left = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (left && isModified()) showAgain();
}

}  // namespace ui
