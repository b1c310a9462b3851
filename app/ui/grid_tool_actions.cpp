/*
 * Connects the GridView's tool signals to edits of the mix. onClick dispatches on the current tool
 * in ProgramState, the core edit functions make the change through the application's prompter, and
 * changed refreshes the pane only when one of them reports a change. Times taken from the mouse
 * pass through shown before use. Alt selects either the program's position and active track or an
 * alternate form of a tool, and Real Time play mode alters inserts and bands.
 */
#include "ui/grid_tool_actions.h"

#include <algorithm>

#include "core/element_editing.h"
#include "core/element_edits.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/transport.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/grid_pane.h"
#include "ui/grid_view.h"

namespace ui {
namespace {

// Bits of settings.grdwave that mark the level and balance envelopes as shown in the grid.
constexpr std::int16_t level_display = 2;
constexpr std::int16_t balance_display = 4;
// The top of the envelope value range, reached at the top of a row.
constexpr int unity = 128;

}  // namespace

// Parented to the pane, so the actions live exactly as long as it does.
GridToolActions::GridToolActions(Application& app, GridPane& pane) : QObject(&pane), app_(app), pane_(pane) {
    GridView* view = pane.view();
    connect(view, &GridView::toolClicked, this, &GridToolActions::onClick);
    connect(view, &GridView::bandDropped, this, &GridToolActions::onBand);
    connect(view, &GridView::moveDropped, this, &GridToolActions::onMove);
    connect(view, &GridView::edgeDropped, this, &GridToolActions::onEdge);
    connect(view, &GridView::elementDoubleClicked, this, &GridToolActions::onDoubleClick);
}

void GridToolActions::onClick(const core::GridHit& hit, int heightInRow, Qt::KeyboardModifiers modifiers) {
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const core::ProgramState& state = app_.state();
    const auto time = static_cast<std::uint32_t>(hit.time);
    const auto track = static_cast<std::uint16_t>(hit.track);
    switch (state.tool) {
        case core::tool::position: pane_.positionTool(time, alt); break;
        case core::tool::insert:
            // Alt inserts at the program's position on the active track instead of at the clicked
            // point; Shift places the sound's sync point at the time.
            alt ? insert(app_.position(), state.active_track, shift) : insert(shown(time), track, shift);
            break;
        case core::tool::edit:
            if (hit.element != core::GridGeometry::none) pick(hit.element, alt);
            break;
        case core::tool::locator:
            // Alt with Shift sets an envelope value when an element with a shown envelope was hit,
            // and otherwise falls back to the locator; Alt alone picks the right locator.
            if (!(alt && shift && setEnvelopeValue(hit, heightInRow))) setLocator(shown(time), alt);
            break;
        case core::tool::eraser:
            if (hit.element != core::GridGeometry::none) changed(core::erase_element(app_.prompter(), hit.element));
            break;
        case core::tool::multiple_insert:
            alt ? insertRepeats(app_.position(), state.active_track) : insertRepeats(shown(time), track);
            break;
        case core::tool::scissors:
            // With Alt only the time goes to split_spanning; without Alt an element must have been
            // hit.
            if (alt)
                changed(core::split_spanning(app_.prompter(), time));
            else if (hit.element != core::GridGeometry::none)
                changed(core::split_element(app_.prompter(), hit.element, time));
            break;
        default: break;  // the automation tool waits for the automation events in the grid
    }
}

void GridToolActions::onBand(const core::Band& band, bool preview, Qt::KeyboardModifiers modifiers) {
    // In Real Time mode bit 0 marks what plays: no band changes it there.
    if (preview && realTime()) return;
    // Ctrl toggles, Shift adds and neither replaces; Ctrl wins when both are held.
    const core::BandMode mode = modifiers & Qt::ControlModifier ? core::BandMode::toggle
                                : modifiers & Qt::ShiftModifier ? core::BandMode::add
                                                                : core::BandMode::replace;
    // preview is the Alt state at the start of the band: it sets the real-time flag instead of the
    // selection.
    core::select_in_band(band, mode, preview ? trv_flag_real_time : trv_flag_selected);
    pane_.refresh();
}

void GridToolActions::onMove(const core::MovePlan& plan, bool evenLocked) {
    changed(core::move_elements(app_.prompter(), plan, evenLocked));
}

void GridToolActions::onEdge(const core::EdgeHit& edge, qint64 time) {
    changed(core::drag_edge(app_.prompter(), edge, time));
}

void GridToolActions::onDoubleClick(qint32 element) {
    // The callback selects only the shown element, opens it in the element editor and refreshes
    // the pane; afterwards a refresh follows only if fields were written.
    const bool written = core::edit_element_fields(app_.prompter(), element, [this](std::int32_t shown) {
        const std::int32_t only[] = {shown};
        core::select_exactly(only);
        app_.editElement(shown);
        pane_.refresh();
    });
    changed(written);
}

void GridToolActions::insert(std::uint32_t time, std::uint16_t track, bool at_sync_point) {
    // With Shift the element's sync point falls on the time, not its start.
    const std::uint32_t sync_back = at_sync_point ? app_.syncBack() : 0;
    changed(core::insert_element(app_.prompter(), app_.sounds(), time, track, sync_back, realTime()));
}

void GridToolActions::insertRepeats(std::uint32_t time, std::uint16_t track) {
    const auto element = app_.sounds().template_element();
    if (!element) {
        app_.prompter().ask(core::text::no_sound_selected, core::Buttons::ok);
        return;
    }
    // The length in display-format units, from start to timeline end; for example, a start of 2000
    // and an end of 5000 give 3000 before rounding.
    const std::uint32_t length = shown(core::timeline_end(*element) - std::int64_t{element->start});
    const auto settings =
        app_.prompter().choose_repeats(core::preset_settings(core::repeat_presets[0], length), length);
    if (!settings) return;
    core::RepeatSettings rounded = *settings;
    // The interval is rounded the same way as the times, so repeats fall on times the display can
    // name.
    rounded.interval = shown(settings->interval);
    changed(core::insert_repeats(app_.prompter(), app_.sounds(), time, track, rounded, realTime()));
}

void GridToolActions::setLocator(std::uint32_t time, bool right) {
    core::Settings& settings = app_.state().settings;
    core::Locators locators{settings.leftloc, settings.righloc};
    // Locators computes the new pair, and both values are written back from it.
    locators = right ? locators.with_right(time) : locators.with_left(time);
    settings.leftloc = locators.left;
    settings.righloc = locators.right;
    pane_.view()->update();
    Q_EMIT locatorsChanged();
}

bool GridToolActions::setEnvelopeValue(const core::GridHit& hit, int heightInRow) {
    const std::int16_t display = app_.state().settings.grdwave;
    if (hit.element == core::GridGeometry::none || !(display & (level_display | balance_display))) return false;
    const int rows = pane_.view()->rowHeight() - 1;
    // For example, a 33-pixel row gives 32, and a click 16 pixels up gives 128*16/32 = 64, half
    // way; results are clamped to 0..128.
    const auto value = static_cast<std::uint8_t>(std::clamp(unity * heightInRow / rows, 0, unity));
    // When the balance bit is set, the balance envelope gets the value; otherwise the level
    // envelope does.
    changed(core::set_envelope_value(app_.prompter(), hit.element, (display & balance_display) != 0,
                                     static_cast<std::uint32_t>(hit.time), value));
    return true;
}

void GridToolActions::pick(std::int32_t element, bool select) {
    if (select) {
        TrvElemRecord e{};
        // The selected flag is added only when the element's info was read, that is when the call
        // returns 0.
        if (trvGetElemInfo(&e, element) == 0)
            trvSetElemFlags(static_cast<std::uint16_t>(e.flags | trv_flag_selected), element);
    }
    app_.editElement(element);
    pane_.view()->update();
}

std::uint32_t GridToolActions::shown(std::int64_t time) const {
    return core::displayed_time(core::time_format(app_.state().settings).code, static_cast<std::uint32_t>(time));
}

bool GridToolActions::realTime() const { return app_.state().play_mode() == core::PlayMode::real_time; }

void GridToolActions::changed(bool done) {
    // An unchanged mix is not redrawn.
    if (done) pane_.refresh();
}

}  // namespace ui
