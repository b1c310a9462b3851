/*
 * Carries out the Edit Elements pane's changes to the program's current element. Each command
 * takes the current editing state from the application, and edit applies one change to it and then
 * writes it back through write. write passes the sync point to the application and then stores the
 * element: the sound's own element (index -1) is kept by the application, while a mix element is
 * written to the engine. After a write that succeeds, an element that is playing is started again.
 * looping_ holds the loop choice of the last play that started, so that restart loops again if
 * that play looped.
 */
#include "ui/element_editor_commands.h"

#include <string>

#include "core/engine_setup.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/transport.h"
#include "core/value_checks.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/grid_pane.h"
#include "ui/main_window.h"
#include "ui/playback.h"
#include "ui/toolbar_pane.h"

namespace ui {
namespace {

// One step of a held button.
constexpr int limit_step_ms = 10;
constexpr int value_step = 1;

// Only the level and balance modes show an envelope. In waveform mode this gives none, so
// changeValue does nothing.
std::optional<core::EnvelopeKind> shown_envelope(core::DisplayMode mode) {
    if (mode == core::DisplayMode::level) return core::EnvelopeKind::level;
    if (mode == core::DisplayMode::balance) return core::EnvelopeKind::balance;
    return std::nullopt;
}

}  // namespace

// The application is the QObject parent, so this object is deleted with it.
ElementEditorCommands::ElementEditorCommands(Application& app) : QObject(&app), app_(app) {}

// The prompt starts from the limit's current value, shown in the time format from the settings.
// With no current element, or a cancelled prompt, nothing is changed.
void ElementEditorCommands::typeLimit(bool right) {
    auto editing = app_.currentEditing();
    if (!editing) return;
    const std::uint32_t now = right ? editing->right_limit() : editing->left_limit();
    const auto typed = app_.prompter().choose_time(right ? core::text::right_limit_title : core::text::left_limit_title,
                                                   core::time_format(app_.state().settings), now);
    if (!typed) return;
    edit([&](core::ElementEditing& e) { right ? e.set_right_limit(*typed) : e.set_left_limit(*typed); });
}

void ElementEditorCommands::typeFineOffset(bool end) {
    auto editing = app_.currentEditing();
    if (!editing) return;
    const std::uint32_t frequency = app_.state().settings.workfrq;
    const core::OffsetRange range = end ? core::fine_end_range(frequency) : core::fine_start_range(frequency);
    const std::int16_t now = end ? editing->element().fine_end : editing->element().fine_start;
    const std::string_view title = end ? core::text::right_offset_title : core::text::left_offset_title;
    // initial carries the text just typed into the next prompt. So a value that accept_number
    // rejects is shown again after the range message instead of being lost.
    for (std::string initial = std::to_string(now);;) {
        const auto typed = app_.prompter().ask_text(title, initial);
        if (!typed) return;
        const auto samples = core::accept_number(*typed, range.low, range.high);
        if (samples) {
            edit([&](core::ElementEditing& e) { end ? e.set_fine_end(*samples) : e.set_fine_start(*samples); });
            return;
        }
        app_.prompter().ask(core::text::value_range_text(range.low, range.high), core::Buttons::ok);
        initial = *typed;
    }
}

void ElementEditorCommands::click(const core::EditorClick& click) {
    // The mode is read before the edit, so the click is applied by the rules of the mode currently
    // shown.
    const core::DisplayMode mode = app_.elementView().mode;
    edit([&](core::ElementEditing& e) { core::apply_click(e, mode, click); });
}

void ElementEditorCommands::moveLimit(bool right, int direction, Step step) {
    edit(
        [&](core::ElementEditing& e) {
            // The limit is widened to 64 bits before the step is added, so moving a limit of 0
            // earlier gives -10 and not a wrapped unsigned value.
            const std::int64_t moved = std::int64_t{right ? e.right_limit() : e.left_limit()} +
                                       direction * limit_step_ms;
            right ? e.set_right_limit(moved) : e.set_left_limit(moved);
        },
        step);
}

void ElementEditorCommands::changeValue(int point, int direction, Step step) {
    const auto kind = shown_envelope(app_.elementView().mode);
    if (!kind) return;
    // Each call moves the value by one value_step in the given direction.
    edit([&](core::ElementEditing& e) { e.change_value(*kind, point, direction * value_step); }, step);
}

// The steps run in order: change, write, then restart. A write that fails leaves the playback as
// it was. A restart passes looping_ so that a looping play keeps looping.
void ElementEditorCommands::edit(const std::function<void(core::ElementEditing&)>& change, Step step) {
    auto editing = app_.currentEditing();
    if (!editing) return;
    change(*editing);
    if (!write(*editing, step)) return;
    if (app_.playback().elementPlaying()) play(looping_);
}

// The sync point is set before either branch, so it is set even when writing the mix element
// fails. Index -1 always succeeds. The first step of a mix element uses write_element and the
// later steps of a held button use rewrite_element. Only a write that succeeds remembers the
// element, redraws the grid and emits currentElementChanged.
bool ElementEditorCommands::write(const core::ElementEditing& editing, Step step) {
    const std::int32_t index = app_.currentElement();
    app_.setSyncPoint(editing.sync_point());
    if (index < 0) {
        app_.setTemplateElement(editing.element());
        return true;
    }
    const bool written = step == Step::first ? core::write_element(app_.prompter(), index, editing.element())
                                             : core::rewrite_element(app_.prompter(), index, editing.element());
    if (!written) return false;
    app_.rememberCurrentElement();
    app_.window().gridPane()->refresh();
    Q_EMIT app_.currentElementChanged(index);
    return true;
}

void ElementEditorCommands::play(bool loop) {
    const auto editing = app_.currentEditing();
    if (!editing) return;
    // Any current play is stopped first, so the element's play replaces it. A non-zero clock type
    // is toggled and shown on the toolbar.
    trvStopWave();
    core::Settings& settings = app_.state().settings;
    if (settings.clocktp != 0) {
        core::toggle_external_clock(settings);
        app_.window().toolbarPane()->showSyncState();
    }
    const std::uint32_t from = core::offset_in_element(editing->element(), editing->sync_point());
    // Play starts at the sync point's offset inside the element. A non-zero engine code is shown
    // as an error, and in that case looping_ keeps its old value.
    if (std::int32_t code = trvPlayWaveElemDirect(editing->element(), loop ? 1 : 0, from)) {
        core::show_engine_error(app_.prompter(), code);
        return;
    }
    looping_ = loop;
}

void ElementEditorCommands::stop() {
    // The wave is stopped only while the element itself plays, so other playback is not stopped
    // here.
    if (app_.playback().elementPlaying()) trvStopWave();
}

}  // namespace ui
