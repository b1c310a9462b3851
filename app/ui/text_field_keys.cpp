/*
 * An event filter that lets text widgets keep plain keys that would otherwise fire shortcuts. Qt
 * sends ShortcutOverride before it matches shortcuts. Accepting that event for a text widget makes
 * Qt deliver the key to the widget as an ordinary key press.
 */
#include "ui/text_field_keys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {
namespace {

bool is_plain_key(const QKeyEvent& key) {
    // Keys held with Control, Alt or Meta still go to shortcuts; Shift alone does not count as a
    // modifier here.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const int k = key.key();
    const bool function_key = k >= Qt::Key_F1 && k <= Qt::Key_F35;
    // Function keys, Escape, Tab and Backtab are left to shortcuts and focus moves even inside a
    // text field.
    return !function_key && k != Qt::Key_Escape && k != Qt::Key_Tab && k != Qt::Key_Backtab;
}

}  // namespace

bool TextFieldKeys::typesText(const QObject* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    // A combo box that is not editable takes no typed text, so its keys still reach shortcuts.
    return combo && combo->isEditable();
}

bool TextFieldKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && typesText(watched) &&
        is_plain_key(*static_cast<QKeyEvent*>(event))) {
        event->accept();  // the key goes to the field as an ordinary key press
        // Returning true ends handling of this override event; every other event passes through.
        return true;
    }
    return false;
}

}  // namespace ui
