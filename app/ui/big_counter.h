#pragma once

// A separate window showing the play position in large digits, readable from
// across the room.

#include <QWidget>

class QLabel;

namespace ui {

class BigCounter : public QWidget {
    Q_OBJECT
public:
    explicit BigCounter(QWidget* parent = nullptr);

public Q_SLOTS:
    void showPosition(const QString& position);

private:
    QLabel* digits_;
};

}  // namespace ui
