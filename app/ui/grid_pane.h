#pragma once

// The track grid below the toolbar: one row per track, the play cursor, and
// the help line at the bottom where menu items and controls explain
// themselves.

#include <QWidget>

class QLabel;

namespace ui {

class TrackRows;

class GridPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int tracks = 128;
    static constexpr int row_height = 18;
    static constexpr int header_width = 40;

    explicit GridPane(QWidget* parent = nullptr);
    QLabel* helpLine() const { return help_; }

public Q_SLOTS:
    void showHelp(const QString& text);
    void command(int command);

Q_SIGNALS:
    void commandReceived(int command);

private:
    TrackRows* rows_;
    QLabel* help_;
};

}  // namespace ui
