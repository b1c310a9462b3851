#pragma once

// The transport and tool strip between the lower pane and the grid: the
// wind buttons (repeating while held), stop, play, loop play and the record
// window, the clock and sync-send switches, the ten grid tools, the
// locator and position fields, the play mode, the automation switches, the
// SOLO lamp and the shuttle. Playing itself is not done here: the play
// buttons ask for it and show what they are told.

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>

#include "core/program_state.h"
#include "core/transport.h"

class QButtonGroup;
class QLabel;
class QToolButton;

namespace ui {

class TimeField;

class ToolbarPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int pane_height = 64;
    // Identifiers of the controls that have no command of their own.
    static constexpr int automation_button = 605;
    static constexpr int automation_kind_button = 607;
    static constexpr int shuttle_backward = 610;
    static constexpr int shuttle_forward = 611;
    static constexpr int shuttle_slower = 612;
    static constexpr int shuttle_faster = 613;
    // A held wind button steps at this period (ms); pressed by its key, it
    // lets go when no key repeat came for release_wait ms.
    static constexpr int repeat_period = 100;
    static constexpr int release_wait = 1000;

    explicit ToolbarPane(core::ProgramState& state, QWidget* parent = nullptr);
    ~ToolbarPane() override;

    QToolButton* button(int id) const;
    TimeField* leftLocatorField() const { return left_; }
    TimeField* rightLocatorField() const { return right_; }
    TimeField* positionField() const { return position_; }
    bool soloLit() const { return solo_lit_; }
    const core::Shuttle& shuttle() const { return shuttle_; }
    std::optional<core::WindButton> heldButton() const { return held_; }

public Q_SLOTS:
    // The commands the router forwards: transport, clock, sync, tools.
    void command(int command);
    void showPlayMode(int mode);
    // The clock and sync-send buttons as the settings have them.
    void showSyncState();
    // The current position; all three fields are shown anew in the display
    // format of the moment.
    void showPosition(quint32 ms);
    void showPlayState(bool playing, bool looping);
    void setSolo(bool on);
    // The shuttle from elsewhere (the MIDI remote): a button held or let go,
    // a step of the knob.
    void pressShuttle(int direction, bool down);
    void stepShuttle(int delta);
    void releaseWind();
    // The internal commands 14-16 put the focus into a time field.
    void focusField(int command);
    // The locators as the settings hold them now.
    void showLocators();

Q_SIGNALS:
    void commandReceived(int command);
    void playRequested();
    void loopPlayRequested();
    void stopRequested();
    void recordWindowRequested();
    // A command the program runs (the play modes).
    void commandRequested(int command);
    // The user moved the current position here.
    void positionChosen(quint32 ms);
    // A wind button held with Ctrl: the grid scrolls by its step.
    void gridScrollRequested(int windButton);
    void locatorsChanged();
    void toolChanged(int tool);
    void automationChanged(bool on, bool balance);
    void shuttleChanged(int direction, int speed);
    void messageRequested(const QString& text);
    void helpRequested(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* addButton(int id, const QString& text, const QString& help, bool checkable = false);
    QWidget* buildTransport();
    QWidget* buildModes();
    QWidget* buildSwitches();
    QWidget* buildTools();
    QWidget* buildFields();
    void pressWind(core::WindButton wind, bool byKey);
    void windStep();
    void selectTool(const core::GridTool& tool);
    void toggleSync(bool externalClock);
    void enterLocator(bool right, quint32 ms);
    void showShuttle();

    core::ProgramState& state_;
    std::map<int, QToolButton*> buttons_;
    QButtonGroup* tools_;
    TimeField* left_;
    TimeField* right_;
    TimeField* position_;
    QLabel* solo_;
    QLabel* shuttle_speed_;
    std::uint32_t position_ms_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool solo_lit_ = false;
    core::Shuttle shuttle_;
    std::optional<core::WindButton> held_;
    bool held_by_key_ = false;
    QTimer repeat_;
    QTimer key_release_;
};

}  // namespace ui
