#pragma once

// The transport and tool strip between the lower pane and the grid. For now it
// shows the play mode and the position; commands forwarded to it (transport,
// clock, tools) are announced for the parts that act on them.

#include <QWidget>

class QLabel;

namespace ui {

class ToolbarPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int pane_height = 48;
    explicit ToolbarPane(QWidget* parent = nullptr);

public Q_SLOTS:
    void showMode(const QString& mode);
    void showPosition(const QString& position);
    void command(int command);

Q_SIGNALS:
    void commandReceived(int command);

private:
    QLabel* mode_;
    QLabel* position_;
};

}  // namespace ui
