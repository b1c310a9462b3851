#pragma once

// The File menu: new, open and save of mixes and projects, sounds, the recent
// files, the preferences and quitting, each with the save offers it owes the
// user's work.

#include <QObject>

#include <filesystem>

#include "core/recent_files.h"
#include "ui/command_table.h"

namespace ui {

class Application;

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(Application& app);

    bool handles(int command) const;
    void run(int command);

    // True when the mix is saved or the user does not want it saved; false
    // when the user cancelled.
    bool offerToSaveMix();
    bool openMix(const std::filesystem::path& file);
    bool saveMix(const std::filesystem::path& file);
    bool addSound(const std::filesystem::path& file);
    // A file named on the command line or by a second start: a project or a
    // mix, after the save offers.
    void openDocument(const std::filesystem::path& file);
    // One dropped file; true when it was a project or a mix that opened, which
    // ends the drop.
    bool openDropped(const std::filesystem::path& file);
    void refreshRecentMenus();

Q_SIGNALS:
    void quitConfirmed();

private:
    void newProject();
    void newMix();
    void openMixChosen();
    void saveMixAs();
    void saveMixCurrent();
    void addSoundChosen();
    void preferences();
    void quit();
    void openRecent(core::RecentList list, int index);
    void remember(core::RecentList list, const std::filesystem::path& file);
    void resetMix();

    Application& app_;
    CommandTable table_;
};

}  // namespace ui
