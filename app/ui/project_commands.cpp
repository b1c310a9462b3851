/*
 * Runs the File menu's project commands. Each command is registered in a CommandTable under its
 * command number, with one entry for each recent-project slot. Opening goes through applyFile,
 * which reads a project and applies it to the program state; openProject then records the file as
 * the open one. Saving first copies the settings' musical values and the working time into the
 * project parts, then writes them. Before new, open or a recent open replaces the project, the
 * project's save offer runs and then the mix's, and a cancel in either one stops the command.
 * working_since_ restarts on every reset, successful apply and save.
 */
#include "ui/project_commands.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "core/commands.h"
#include "core/effect_chains.h"
#include "core/listings.h"
#include "core/mix_files.h"
#include "core/project.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/file_commands.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using core::Button;
using core::Buttons;
using core::RecentList;

// A Qt file dialog filter: a description with its patterns in parentheses, and filters separated
// by ";;".
constexpr std::string_view project_filter = "Projects (*.KVP *.kvp);;All files (*)";
constexpr std::string_view default_project_name = "DEF.TVP";

// The tempo, beats and divisions the program's settings hold travel with
// the project.
void musical_to_settings(const core::MusicalSettings& musical, core::Settings& s) {
    // Each value is narrowed to the int16_t field the settings keep.
    s._tempo_ = static_cast<std::int16_t>(musical.tempo);
    s._bpm___ = static_cast<std::int16_t>(musical.beats_per_bar);
    s._bpmdiv = static_cast<std::int16_t>(musical.divisions_per_beat);
}

// The reverse of musical_to_settings. saveProject runs it just before capturing the project, so
// the file gets the tempo, beats and divisions the settings hold at save time.
void settings_to_musical(const core::Settings& s, core::MusicalSettings& musical) {
    musical.tempo = static_cast<std::uint16_t>(s._tempo_);
    musical.beats_per_bar = static_cast<std::uint16_t>(s._bpm___);
    musical.divisions_per_beat = static_cast<std::uint16_t>(s._bpmdiv);
}

}  // namespace

ProjectCommands::ProjectCommands(Application& app, FileCommands& files) : app_(app), files_(files) {
    using namespace core::cmd;
    // Each command number maps to a lambda; handles and run look commands up in this table.
    table_.add(new_project, [this] { newProject(); });
    table_.add(open_project, [this] { openProjectChosen(); });
    table_.add(save_project_as, [this] { saveProjectAs(); });
    table_.add(save_project, [this] { saveProjectCurrent(); });
    table_.add(project_list, [this] { listProject(); });
    // One entry per recent-projects slot, each lambda capturing its slot index; openRecent ignores
    // a slot that has no file.
    for (int i = 0; i < static_cast<int>(core::RecentFiles::max_entries); ++i)
        table_.add(core::RecentFiles::menu_command(RecentList::projects, i), [this, i] { openRecent(i); });
}

bool ProjectCommands::offerToSaveProject() {
    // An unchanged project needs no offer and counts as handled.
    if (!app_.state().project_changed) return true;
    const Button answer = app_.prompter().ask(core::text::project_changed, Buttons::yes_no_cancel);
    if (answer == Button::cancel) return false;
    if (answer == Button::no) return true;
    // Yes on a project that has no file yet goes through the save dialog, and a cancel there also
    // returns false.
    if (app_.state().project.path.empty()) return saveProjectAs();
    return saveProject(app_.state().project.path);
}

void ProjectCommands::listProject() {
    const core::ProgramState& state = app_.state();
    // The current effect chains, grouped by track, go into the listing beside the project, its
    // parts, the tracks, the mixer and the time format's code.
    const auto chains = core::chains_by_track(core::capture_effect_chains());
    const core::ProjectListing listing{state.project,   state.project_parts, state.tracks,
                                       state.mixer,     chains,              core::time_format(state.settings).code};
    files_.showListing(state.project, core::project_listing(listing));
}

void ProjectCommands::resetProject() {
    core::ProgramState& state = app_.state();
    // The parts and the changed flag are cleared, working time restarts, every effect chain is
    // emptied and the tracks are reset, all before projectReplaced is emitted.
    state.project = {};
    state.project_parts = {};
    state.project_changed = false;
    working_since_ = Clock::now();
    core::apply_effect_chains({});
    app_.resetTracks();
    Q_EMIT app_.projectReplaced();
}

void ProjectCommands::newProject() {
    // Nothing is touched unless the user confirms the erase and neither save offer is cancelled;
    // the project's offer runs before the mix's.
    if (app_.prompter().ask(core::text::erase_all, Buttons::yes_no) != Button::yes) return;
    if (!offerToSaveProject() || !files_.offerToSaveMix()) return;
    resetProject();
    files_.resetMix();
}

bool ProjectCommands::applyFile(const fs::path& file, bool interactive) {
    // Playback is stopped with trvStopWave before the file is read.
    trvStopWave();
    auto read = core::read_project(file);
    std::optional<std::string> error;
    // A read failure and an apply failure share one error path below.
    if (auto* failed = std::get_if<core::ProjectFileError>(&read)) error = failed->message;
    core::ProgramState& state = app_.state();
    // The project parts are built in this local and moved into the state only on success, so a
    // failed open keeps the current parts.
    core::Project parts;
    if (!error) {
        error = core::apply_project(std::get<core::ProjectFile>(read), {parts, state.tracks, state.mixer});
    }
    if (error) {
        // Without interactive the failure is silent; loadDefaultProject calls it that way.
        if (interactive) app_.prompter().ask(*error, Buttons::ok);
        return false;
    }
    state.project_parts = std::move(parts);
    // The applied musical values replace the settings' tempo, beats and divisions, and the project
    // counts as unchanged with a fresh working-time start.
    musical_to_settings(state.project_parts.musical, state.settings);
    state.project_changed = false;
    working_since_ = Clock::now();
    Q_EMIT app_.projectReplaced();
    // One message for each listed mix whose file is missing, shown after projectReplaced has been
    // emitted.
    if (interactive)
        for (std::size_t missing : core::missing_mixes(state.project_parts.mixes))
            app_.prompter().ask(core::text::mix_not_found_text(state.project_parts.mixes[missing].path), Buttons::ok);
    return true;
}

bool ProjectCommands::openProject(const fs::path& file) {
    if (!applyFile(file, true)) return false;
    core::ProgramState& state = app_.state();
    // applyFile does not set the project's path. takeFile is given the project, the project folder
    // setting, the projects recent list and the file.
    files_.takeFile(state.project, state.settings.prjpath, RecentList::projects, file);
    app_.refreshTitle();
    return true;
}

bool ProjectCommands::loadDefaultProject() {
    const core::ProgramState& state = app_.state();
    // The folder from default_project_path is tried before the settings file's folder. Only the
    // first existing regular file is applied, and its result is returned even when it fails,
    // without trying the other. With the error_code overload a failing check does not throw and
    // counts as not found. Nothing here sets the project's path, so the project still has no file.
    for (const fs::path& file : {core::default_project_path(state.program_dir),
                                 state.settings_file.parent_path() / default_project_name}) {
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) return applyFile(file, false);
    }
    return false;
}

void ProjectCommands::openProjectChosen() {
    if (!offerToSaveProject() || !files_.offerToSaveMix()) return;
    auto file = app_.prompter().choose_file(false, core::text::open_project_title, project_filter,
                                            app_.state().settings.prjpath);
    if (file) openProject(*file);
}

bool ProjectCommands::saveProject(const fs::path& file) {
    core::ProgramState& state = app_.state();
    // The settings' musical values and the working time go into the project parts first, so the
    // captured file holds them.
    settings_to_musical(state.settings, state.project_parts.musical);
    addWorkingTime();
    // A backup is asked for only when so_bak0 is set and the file is the project's current one,
    // never on a save under a new name.
    const bool backup = state.settings.so_bak0 && file == state.project.path;
    if (!core::write_project(file, core::capture_project(state.project_parts, state.tracks, state.mixer), backup)) {
        // On failure the project stays marked changed and is not recorded as the open file.
        app_.prompter().ask(core::text::disk_write_error, Buttons::ok);
        return false;
    }
    state.project_changed = false;
    files_.takeFile(state.project, state.settings.prjpath, RecentList::projects, file);
    app_.refreshTitle();
    return true;
}

bool ProjectCommands::saveProjectAs() {
    auto file = app_.prompter().choose_file(true, core::text::save_project_as_title, project_filter,
                                            app_.state().settings.prjpath);
    // A cancelled save dialog gives false without writing anything.
    return file && saveProject(*file);
}

void ProjectCommands::saveProjectCurrent() {
    // A project that has no file yet goes to the save dialog.
    if (app_.state().project.path.empty())
        saveProjectAs();
    else
        saveProject(app_.state().project.path);
}

void ProjectCommands::addWorkingTime() {
    const auto now = Clock::now();
    const auto worked = std::chrono::duration_cast<std::chrono::milliseconds>(now - working_since_).count();
    std::uint32_t& total = app_.state().project_parts.musical.working_ms;
    // The sum is done in int64_t and then clamped. Example: a total of 4,294,000,000 ms plus
    // 1,000,000 ms worked gives 4,295,000,000, which is above UINT32_MAX (4,294,967,295), so the
    // total stops at UINT32_MAX instead of wrapping.
    total = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{total} + worked, UINT32_MAX));
    // Restarting the clock here keeps the next save from counting the same interval again.
    working_since_ = now;
}

void ProjectCommands::openRecent(int index) {
    const auto& entries = app_.state().recent.entries(RecentList::projects);
    // An index past the list or an empty slot does nothing.
    if (static_cast<std::size_t>(index) >= entries.size() || entries[static_cast<std::size_t>(index)].empty()) return;
    // The path is copied before the save offers, because a save records its file in the projects
    // recent list through takeFile and may change these entries.
    const fs::path file = entries[static_cast<std::size_t>(index)];
    if (offerToSaveProject() && files_.offerToSaveMix()) openProject(file);
}

}  // namespace ui
