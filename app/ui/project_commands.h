#pragma once

// The project commands of the File menu: new, open, save as and save, the
// recent projects, with the save offers they owe the user's work, and the
// default project loaded at start.

#include <chrono>
#include <filesystem>

#include "ui/command_table.h"

namespace ui {

class Application;
class FileCommands;

class ProjectCommands {
public:
    ProjectCommands(Application& app, FileCommands& files);

    bool handles(int command) const { return table_.contains(command); }
    void run(int command) { table_.run(command); }

    // True when the project is saved or the user does not want it saved;
    // false when the user cancelled.
    bool offerToSaveProject();
    // Reads and applies the project; an interactive open tells what fails
    // and which listed mixes are missing. The open project becomes it.
    bool openProject(const std::filesystem::path& file);
    bool saveProject(const std::filesystem::path& file);
    // DEF.TVP beside the program, else beside the settings file, applied as
    // the start of a new project that has no file yet; false when none.
    bool loadDefaultProject();

private:
    void newProject();
    void openProjectChosen();
    bool saveProjectAs();
    void saveProjectCurrent();
    void openRecent(int index);
    void listProject();
    // Back to an empty project: every track and effect chain at its default.
    void resetProject();
    // Applies a read file; false with the reason shown when `interactive`.
    bool applyFile(const std::filesystem::path& file, bool interactive);
    // The working time the project keeps grows by the time since it was
    // opened, saved or begun.
    void addWorkingTime();

    using Clock = std::chrono::steady_clock;
    Clock::time_point working_since_ = Clock::now();
    Application& app_;
    FileCommands& files_;
    CommandTable table_;
};

}  // namespace ui
