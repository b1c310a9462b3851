#pragma once

// The Options menu: display flags, play mode, work frequency, space bar,
// undo levels, update frequency, external programs and the option dialogs,
// each writing its own settings.

#include <QObject>

#include <array>
#include <memory>

#include "ui/command_table.h"

class QProcess;

namespace ui {

class Application;

class OptionCommands : public QObject {
    Q_OBJECT
public:
    explicit OptionCommands(Application& app);
    ~OptionCommands() override;

    bool handles(int command) const;
    void run(int command);
    // Check marks and external program names from the settings.
    void refreshMenus();
    void toggleSpaceTarget();

Q_SIGNALS:
    // The display flags, zoom, time format or sync offset changed: the grid
    // draws again.
    void displayChanged();
    // Counters and meters refresh at this period (ms).
    void updatePeriodChanged(int ms);

private:
    void toggleDisplay(std::int16_t flag);
    void setPlayMode(int mode);
    void setWorkFrequency(std::int32_t hertz);
    void setSpaceBar(int state);
    void askUndoLevels();
    void askUpdatePeriod();
    void askSyncOffset();
    void editProjectComment();
    // Counters show the position in the new format; the grid draws again.
    void timeFormatChanged();
    // Opens an option dialog on the main window; true when it was left with OK.
    template <class Dialog>
    bool accepted();
    void runExternalProgram(int slot);
    void runSoundEditor();
    bool startProgram(QProcess& process, const std::string& program);
    // Asks for a number in [low, high] until one is given; false on cancel.
    std::optional<int> askNumber(std::string_view title, int shown, int low, int high);

    Application& app_;
    CommandTable table_;
    std::array<std::unique_ptr<QProcess>, 9> programs_;  // eight external programs and the sound editor
};

}  // namespace ui
