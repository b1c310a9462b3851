#pragma once

// Plain-key accelerators (letters, digits, arrows, Ins, Home, End, ...) give
// way to a text field that has the focus: the field gets the key, the
// accelerator does not fire.

#include <QObject>

namespace ui {

class TextFieldKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
    static bool typesText(const QObject* widget);
};

}  // namespace ui
