/*
 * Runs the Options menu. The constructor fills a CommandTable that maps each command id to a
 * lambda, and handles() and run() go through that table. Each handler changes
 * app_.state().settings, often tells the engine too, then calls refreshMenus(). refreshMenus()
 * redraws check marks and program names from the settings alone. Option dialogs are built on
 * demand by accepted<Dialog>(). External programs and the sound editor each keep their own
 * QProcess in programs_.
 */
#include "ui/option_commands.h"

#include <QProcess>

#include "core/commands.h"
#include "core/engine_setup.h"
#include "core/sounds.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/value_checks.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/clock_out_dialog.h"
#include "ui/directories_dialog.h"
#include "ui/file_backups_dialog.h"
#include "ui/file_commands.h"
#include "ui/internal_clock_dialog.h"
#include "ui/locking_time_dialog.h"
#include "ui/main_window.h"
#include "ui/ports_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/time_code_dialog.h"
#include "ui/time_format_dialog.h"
#include "ui/time_input_dialog.h"

namespace ui {
namespace {

using core::Button;
using core::Buttons;

// The sound editor's process sits after the eight external-program slots, at the last index of
// programs_.
constexpr std::size_t sound_editor_slot = 8;
// Indexed by a command's offset from frequency_32000. refreshMenus() uses the same order for its
// check marks.
constexpr std::array<std::int32_t, 3> work_frequencies{32000, 44100, 48000};

}  // namespace

OptionCommands::OptionCommands(Application& app) : app_(app) {
    using namespace core::cmd;
    // Command show_waveforms + i toggles bit 1 << i of grdwave. For example, the third command
    // toggles flag 4.
    const std::array<std::int16_t, 5> view_flags{1, 2, 4, 8, 16};
    for (std::size_t i = 0; i < view_flags.size(); ++i)
        table_.add(show_waveforms + static_cast<int>(i), [this, f = view_flags[i]] { toggleDisplay(f); });
    // Grid follow is bit 32 of the same grdwave word as the view flags.
    table_.add(grid_follow, [this] { toggleDisplay(32); });
    table_.add(inputs_outputs, [this] {
        // Play is stopped before the ports can be changed.
        trvStopPlayAny();
        accepted<PortsDialog>();
    });
    table_.add(directories, [this] {
        // The menus are rebuilt afterwards, since the external program entries come from the
        // settings.
        if (accepted<DirectoriesDialog>()) refreshMenus();
    });
    table_.add(time_code, [this] {
        if (accepted<TimeCodeDialog>()) timeFormatChanged();
    });
    table_.add(format, [this] {
        if (accepted<TimeFormatDialog>()) timeFormatChanged();
    });
    table_.add(midi_out_clock, [this] { accepted<ClockOutDialog>(); });
    table_.add(sync_offset, [this] { askSyncOffset(); });
    table_.add(locking_time, [this] { accepted<LockingTimeDialog>(); });
    table_.add(internal_clock, [this] { accepted<InternalClockDialog>(); });
    table_.add(file_backups, [this] {
        if (accepted<FileBackupsDialog>()) app_.startAutoSave();
    });
    table_.add(project_comments, [this] { editProjectComment(); });
    table_.add(undo_levels, [this] { askUndoLevels(); });
    table_.add(update_frequency, [this] { askUpdatePeriod(); });
    table_.add(sound_editor, [this] { runSoundEditor(); });
    for (int slot = 0; slot < 8; ++slot) table_.add(external_program_first + slot, [this, slot] { runExternalProgram(slot); });
    // State 0 or 1 clears spacebr and picks the space bar's target. State 2 sets spacebr.
    for (int state = 0; state < 3; ++state) table_.add(space_play_mix + state, [this, state] { setSpaceBar(state); });
    for (int i = 0; i < 3; ++i) {
        table_.add(frequency_32000 + i, [this, i] { setWorkFrequency(work_frequencies[static_cast<std::size_t>(i)]); });
        table_.add(mode_mix + i, [this, i] { setPlayMode(i); });
    }
}

OptionCommands::~OptionCommands() = default;

// True only for ids added by the constructor.
bool OptionCommands::handles(int command) const { return table_.contains(command); }

void OptionCommands::run(int command) { table_.run(command); }

void OptionCommands::refreshMenus() {
    using namespace core::cmd;
    MainWindow& w = app_.window();
    const core::Settings& s = app_.state().settings;
    const std::array<std::int16_t, 5> view_flags{1, 2, 4, 8, 16};
    for (std::size_t i = 0; i < view_flags.size(); ++i)
        w.setCommandChecked(show_waveforms + static_cast<int>(i), (s.grdwave & view_flags[i]) != 0);
    w.setCommandChecked(grid_follow, (s.grdwave & 32) != 0);
    for (int i = 0; i < 3; ++i) {
        w.setCommandChecked(mode_mix + i, s.preview == i);
        w.setCommandChecked(frequency_32000 + i, s.workfrq == work_frequencies[static_cast<std::size_t>(i)]);
    }
    // spacebr takes precedence. For example, spacebr 0 with space_plays_element true gives 1, and
    // spacebr set gives 2 whatever the target.
    const int space_state = s.spacebr ? 2 : (app_.state().space_plays_element ? 1 : 0);
    for (int state = 0; state < 3; ++state) w.setCommandChecked(space_play_mix + state, space_state == state);
    for (int slot = 0; slot < 8; ++slot) {
        const std::string& path = s.exepth[static_cast<std::size_t>(slot)];
        // A slot counts only below exepthn and with a path. It then shows just the file name, so a
        // path ending in "ed.exe" reads "ed.exe". Otherwise it shows "---" and is disabled.
        const bool used = slot < s.exepthn && !path.empty();
        w.setCommandText(external_program_first + slot,
                         used ? QString::fromStdString(std::filesystem::path(path).filename().string())
                              : QStringLiteral("---"));
        w.setCommandEnabled(external_program_first + slot, used);
    }
}

template <class Dialog>
bool OptionCommands::accepted() {
    // The dialog runs modally and is destroyed on return. Its apply step, if any, has already run
    // when exec() returns.
    Dialog dialog(app_);
    return dialog.exec() == QDialog::Accepted;
}

void OptionCommands::timeFormatChanged() {
    // The position is shown again so the counters use the new format.
    app_.showPosition(app_.position());
    Q_EMIT displayChanged();
}

void OptionCommands::editProjectComment() {
    core::ProgramState& state = app_.state();
    const auto comment = app_.prompter().edit_comment(core::text::project_comments_title, state.project_parts.comment);
    // A cancel or unchanged text leaves project_changed untouched.
    if (!comment || *comment == state.project_parts.comment) return;
    state.project_parts.comment = *comment;
    state.project_changed = true;
}

void OptionCommands::askSyncOffset() {
    core::ProgramState& state = app_.state();
    TimeInputDialog dialog(app_.prompter(), tr("Sync Offset"), core::time_format(state.settings), state.sync_offset,
                           &app_.window());
    if (dialog.exec() != QDialog::Accepted) return;
    // The engine receives the same value that is stored in the state.
    state.sync_offset = dialog.milliseconds();
    trvSetSyncOffset(state.sync_offset);
    Q_EMIT displayChanged();
}

void OptionCommands::toggleDisplay(std::int16_t flag) {
    core::Settings& s = app_.state().settings;
    // The new flag word comes from core::toggle_display_flag, not from a plain XOR here.
    s.grdwave = core::toggle_display_flag(s.grdwave, flag);
    refreshMenus();
    Q_EMIT displayChanged();
}

void OptionCommands::setPlayMode(int mode) {
    app_.state().settings.preview = static_cast<std::int16_t>(mode);
    // Mode 0 sets the engine's play status off. Modes 1 and 2 set it on.
    trvSetPlayStatus(mode != 0);
    refreshMenus();
    app_.refreshTitle();
}

void OptionCommands::setWorkFrequency(std::int32_t hertz) {
    // Each step can stop the change: the user's NO, declining the save offer, or an engine error.
    // The settings and the mix are touched only after the engine accepts the new frequency.
    if (app_.prompter().ask(core::text::change_work_frequency, Buttons::yes_no) != Button::yes) return;
    if (!app_.files().offerToSaveMix()) return;
    if (std::int32_t code = trvSetBaseWorkFreq(hertz); code != 0) {
        core::show_engine_error(app_.prompter(), code);
        return;
    }
    app_.state().settings.workfrq = static_cast<std::uint16_t>(hertz);
    // The engine is cleared, the mix state emptied, and the Project pane shown, so nothing of the
    // old mix remains at the new rate.
    trvClear();
    app_.state().mix = {};
    refreshMenus();
    app_.refreshTitle();
    Q_EMIT app_.mixReplaced();
    app_.router().run(core::cmd::pane_project);
}

void OptionCommands::setSpaceBar(int state) {
    core::Settings& s = app_.state().settings;
    s.spacebr = static_cast<std::int16_t>(state == 2);
    // State 2 leaves the remembered target alone, so switching back to 0 or 1 sets it fresh.
    if (state < 2) app_.state().space_plays_element = state == 1;
    refreshMenus();
}

void OptionCommands::toggleSpaceTarget() {
    // Flips only the target. Whether the space bar is taken at all stays as spacebr says.
    app_.state().space_plays_element = !app_.state().space_plays_element;
    refreshMenus();
}

// Loops until a number in range is given or the prompt is cancelled. A rejected entry is offered
// again so it can be corrected.
std::optional<int> OptionCommands::askNumber(std::string_view title, int shown, int low, int high) {
    std::string text = std::to_string(shown);
    for (;;) {
        auto answer = app_.prompter().ask_text(title, text);
        if (!answer) return std::nullopt;
        if (auto value = core::accept_number(*answer, low, high)) return value;
        app_.prompter().ask(core::text::not_allowed_value, Buttons::ok);
        text = *answer;
    }
}

void OptionCommands::askUndoLevels() {
    core::Settings& s = app_.state().settings;
    // undolev is shown one lower than stored. For example, undolev 10 shows 9, and typing 9 asks
    // the engine for 10.
    auto levels = askNumber(core::text::undo_levels_title, s.undolev - 1, core::undo_levels_range.low, core::undo_levels_range.high);
    if (!levels) return;
    const auto wanted = static_cast<std::uint32_t>(*levels + 1);
    // The engine returns the level it set. If that differs from the one asked for, the settings
    // keep their old level.
    if (trvSetUndoLevel(wanted) != wanted) {
        app_.prompter().ask(core::engine_error_text(4), Buttons::ok);
        return;
    }
    s.undolev = static_cast<std::int16_t>(wanted);
}

void OptionCommands::askUpdatePeriod() {
    core::Settings& s = app_.state().settings;
    auto period = askNumber(core::text::update_frequency_title, s.updfreq, core::update_frequency_range.low,
                            core::update_frequency_range.high);
    if (!period) return;
    s.updfreq = static_cast<std::int16_t>(*period);
    // Only the update-frequency rows of the settings file are written.
    write_settings_rows(app_, core::rows_update_frequency);
    Q_EMIT updatePeriodChanged(*period);
}

bool OptionCommands::startProgram(QProcess& process, const std::string& program) {
    // A program already running from this slot is not started twice.
    if (process.state() != QProcess::NotRunning) {
        app_.prompter().ask(core::text::program_in_use, Buttons::ok);
        return false;
    }
    QStringList arguments;
    // The selected sound's name is passed as the only argument, and only when a sound is selected
    // (nonzero).
    if (std::uint32_t sound = app_.selectedSound()) arguments << QString::fromStdString(core::sound_name(sound));
    process.start(QString::fromStdString(program), arguments);
    if (!process.waitForStarted()) {
        app_.prompter().ask(core::engine_error_text(15), Buttons::ok);
        return false;
    }
    return true;
}

void OptionCommands::runExternalProgram(int slot) {
    const std::string& program = app_.state().settings.exepth[static_cast<std::size_t>(slot)];
    if (program.empty()) return;
    auto& process = programs_[static_cast<std::size_t>(slot)];
    // The QProcess is created on first use and kept, so a later start can see whether it still
    // runs.
    if (!process) process = std::make_unique<QProcess>();
    startProgram(*process, program);
}

void OptionCommands::runSoundEditor() {
    const std::string& editor = app_.state().settings.edtpath;
    if (editor.empty()) return;
    auto& process = programs_[sound_editor_slot];
    if (!process) process = std::make_unique<QProcess>();
    startProgram(*process, editor);
}

}  // namespace ui
