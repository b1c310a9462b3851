#pragma once

// The File menu: new, open and save of mixes and projects, sounds, exports,
// tracking, the video files, the recent files, the preferences and quitting,
// each with the save offers it owes the user's work.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/mix_export.h"
#include "core/program_state.h"
#include "core/recent_files.h"
#include "ui/command_table.h"

namespace ui {

class Application;
class ProjectCommands;

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(Application& app);
    ~FileCommands() override;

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
    void remember(core::RecentList list, const std::filesystem::path& file);
    // A mix or project now opened or saved as this file: its name for the
    // title, its folder for the next file dialog, its place in the recent list.
    void takeFile(core::OpenDocument& document, std::string& folder, core::RecentList list,
                  const std::filesystem::path& file);
    // The mix emptied and forgotten.
    void resetMix();
    // Writes the listing of a document (beside it when no file would be
    // overwritten, else in the temporary folder) and opens it in the
    // desktop's text viewer.
    void showListing(const core::OpenDocument& document, const std::string& text);
    ProjectCommands& projects() { return *projects_; }
    // Runs a render with its progress window; the engine's code, 26 when
    // stopped, which needs no message.
    std::int32_t rendering(std::string_view title, const std::function<std::int32_t()>& render);

Q_SIGNALS:
    void quitConfirmed();

private:
    void newMix();
    void openMixChosen();
    bool saveMixAs();
    void saveMixCurrent();
    void addSoundChosen();
    void suppressSound();
    void exportMix(bool selection);
    void tracking(bool selection);
    void insertMixInVideo();
    void extractSoundFromVideo();
    // A file to write; empty when cancelled or when it is one of the mix's
    // own files, which is refused with the engine's text.
    std::optional<std::filesystem::path> chooseTarget(std::string_view title, std::string_view filter,
                                                      const std::filesystem::path& start);
    bool reportFailure(std::int32_t code);
    // What the panes show after the mix was opened, replaced or lost sounds.
    void refreshMix();
    void listMix();
    void preferences();
    void quit();
    void openRecent(core::RecentList list, int index);

    Application& app_;
    std::unique_ptr<ProjectCommands> projects_;
    CommandTable table_;
    core::ExportOptions export_options_;
};

}  // namespace ui
