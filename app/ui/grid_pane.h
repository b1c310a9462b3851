#pragma once

// The grid pane below the toolbar: the drawing of the mix with its scroll
// bars, the zoom buttons, the go-to menu of the corner and the help line at
// the bottom where menu items and controls explain themselves.

#include <QWidget>

#include <cstdint>
#include <map>

#include "core/grid_geometry.h"
#include "core/program_state.h"

class QLabel;
class QMenu;
class QScrollBar;
class QToolButton;

namespace ui {

class GridView;
class WaveOverviews;

class GridPane : public QWidget {
    Q_OBJECT
public:
    // The pane's own buttons.
    static constexpr int zoom_out = 300;
    static constexpr int zoom_in = 301;
    static constexpr int rows_smaller = 302;
    static constexpr int rows_larger = 303;

    explicit GridPane(core::ProgramState& state, QWidget* parent = nullptr);
    ~GridPane() override;

    QLabel* helpLine() const { return help_; }
    GridView* view() const { return view_; }
    WaveOverviews& overviews() { return *overviews_; }
    QMenu* goToMenu() const { return go_to_; }
    // The right button's choice of the ten tools.
    QMenu* toolMenu() const { return tool_menu_; }
    QToolButton* button(int id) const;

public Q_SLOTS:
    void showHelp(const QString& text);
    // The go-to commands 520-528.
    void command(int command);
    // The mix or the layout changed: everything is drawn again.
    void refresh();
    void setPosition(quint32 ms);
    void followPlayback(quint32 ms);
    // The scale changed elsewhere (the zoom keys): drawn again as it is.
    void scaleChanged();
    void pressButton(int id);
    // A wind button of the toolbar held with Ctrl (core::WindButton).
    void scrollForWind(int windButton);
    // The pane's command 1000: the dialog of a track.
    void openTrackDialog(int track);
    // The position tool at a time: the current position, with Alt the sync
    // offset; the time as the display format can name it.
    void positionTool(quint32 ms, bool alt);
    void showToolMenu(QPoint global);

Q_SIGNALS:
    void commandReceived(int command);
    // The mix was drawn again after a change: lists of it read it again.
    void refreshed();
    // The user chose a new current position here.
    void positionChosen(quint32 ms);
    void trackDialogRequested(int track);
    // A tool chosen from the tool menu, as its command (300..309).
    void toolCommandRequested(int command);

private:
    void setScale(core::GridScale scale);
    void goTo(std::uint32_t ms);
    std::uint32_t selectionEdge(bool end) const;
    void onHeaderClicked(int track, Qt::MouseButton button);
    void onRulerClicked(quint32 ms, Qt::MouseButton button);
    void syncScrollBars();
    QToolButton* addButton(int id, const QString& text, const QString& help);

    core::ProgramState& state_;
    WaveOverviews* overviews_;
    GridView* view_;
    QScrollBar* time_bar_;
    QScrollBar* track_bar_;
    QMenu* go_to_;
    QMenu* tool_menu_;
    QLabel* help_;
    std::map<int, QToolButton*> buttons_;
};

}  // namespace ui
