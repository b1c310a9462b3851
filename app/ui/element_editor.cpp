/*
 * Builds the element editor pane: a row of display and playback buttons followed by the current
 * element's description, the wave area beside the list of registered sounds, and rows of limit,
 * envelope-point and winding buttons. Buttons are kept in buttons_ by control number. Most of them
 * hand their work to ElementEditorCommands. Zoom, view position, display mode and colour are
 * changed here, in the settings and the element view, and then refresh redraws the wave area from
 * them. A held button acts once when pressed and then repeats through the held_ timer until
 * released. showElement, showSounds, showPlayPosition and endPlayPosition update what is shown and
 * end in refresh.
 */
#include "ui/element_editor.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/grid_geometry.h"
#include "core/wave_view.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/colour_ref.h"
#include "ui/element_editor_commands.h"
#include "ui/element_wave_area.h"
#include "ui/hover_help.h"
#include "ui/playback.h"

namespace ui {
namespace {

// A held button acts at once, again after this pause, then at each tick.
constexpr int first_repeat_ms = 400;
// Example: a button held for one second acts at the press, again at 400 ms, then about ten more
// times at 60 ms intervals.
constexpr int repeat_ms = 60;
constexpr int sound_list_width = 180;
// Buttons of one size in rows from the pane's left edge: their places follow
// from the pane's own.
constexpr int button_height = 26;
// Fixed widths keep each row's buttons in the same places whatever the pane's width.
constexpr int top_button_width = 64;
constexpr int small_button_width = 44;
constexpr int typing_button_width = 96;
constexpr int spacing = 4;

using Step = ElementEditorCommands::Step;
// Converts the flag held steps receive: true for the press, false for each timer tick.
Step step_of(bool first) { return first ? Step::first : Step::repeat; }

}  // namespace

// area_, list_ and element_ are created without a parent and become children of the pane once
// buildControls puts them into its layouts.
ElementEditor::ElementEditor(Application& app, ElementEditorCommands& commands, WaveOverviews& overviews,
                             QWidget* parent)
        : QWidget(parent),
          app_(app),
          commands_(commands),
          sounds_(app.sounds()),
          area_(new ElementWaveArea(overviews)),
          list_(new QListWidget),
          element_(new QLabel),
          go_to_menu_(new QMenu(this)),
          help_(new HoverHelp(this)),
          held_(new QTimer(this)) {
    setObjectName("elementEditor");
    setFixedHeight(pane_height);
    list_->setObjectName("soundList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFixedWidth(sound_list_width);
    element_->setObjectName("currentElement");
    connect(help_, &HoverHelp::helpRequested, this, &ElementEditor::helpRequested);
    help_->watch(area_, tr("Left button: left limit, right button: right limit, Shift: sync point; in an envelope: "
                           "the inner points, Shift: the values"));
    help_->watch(list_, tr("The registered sounds: the one chosen is the current sound"));
    // The first timeout comes after first_repeat_ms, and later ones every repeat_ms. The check
    // skips a tick that arrives after a release has cleared held_step_.
    connect(held_, &QTimer::timeout, this, [this] {
        held_->setInterval(repeat_ms);
        if (held_step_) held_step_(false);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(spacing);
    buildControls(layout);

    // The list is filled before currentRowChanged is connected, so the first fill reports no
    // chosen sound.
    showSounds();
    // Rows follow the order of sounds_.entries(). Row -1 (nothing chosen) and rows past the
    // entries are ignored.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto& entries = sounds_.entries();
        if (row >= 0 && static_cast<std::size_t>(row) < entries.size())
            Q_EMIT soundChosen(entries[static_cast<std::size_t>(row)].sound);
    });
    connect(area_, &ElementWaveArea::clicked, &commands_, &ElementEditorCommands::click);
    const struct {
        const char* text;
        core::GoTo target;
    } targets[] = {{"Start", core::GoTo::start},
                   {"End", core::GoTo::end},
                   {"Left Limit", core::GoTo::left_limit},
                   {"Right Limit", core::GoTo::right_limit}};
    for (const auto& t : targets) {
        const core::GoTo target = t.target;
        // Each menu action captures its own target by value.
        go_to_menu_->addAction(tr(t.text), this, [this, target] { goTo(target); });
    }
}

void ElementEditor::buildControls(QVBoxLayout* layout) {
    // Lays the widgets out from the left. A last widget takes the remaining width; otherwise a
    // stretch fills it.
    const auto row = [&](std::initializer_list<QWidget*> widgets, QWidget* last = nullptr) {
        auto* line = new QHBoxLayout;
        line->setSpacing(spacing);
        for (QWidget* w : widgets) line->addWidget(w);
        if (last) line->addWidget(last, 1);
        else line->addStretch(1);
        layout->addLayout(line);
    };
    const auto mode = [this](core::DisplayMode m) { return [this, m] { setMode(m); }; };
    row({makeButton({wave, "WAVE", "Shows the waveform with the limits and the sync point", mode(core::DisplayMode::waveform)}),
         makeButton({level, "LEVEL", "Shows the level envelope", mode(core::DisplayMode::level)}),
         makeButton({balance, "BALANCE", "Shows the balance envelope", mode(core::DisplayMode::balance)}),
         makeButton({play, "PLAY", "Plays the element from its sync point", [this] { commands_.play(false); }}),
         makeButton({loop, "LOOP", "Plays the element again and again", [this] { commands_.play(true); }}),
         makeButton({stop, "STOP", "Stops the element", [this] { commands_.stop(); }}),
         makeButton({colour, "COLOR", "Chooses the colour of the waveform", [this] { chooseColour(); }}),
         makeButton({go_to, "Go To", "Centres the view on the start, the end or a limit",
                     [this] { go_to_menu_->popup(QCursor::pos()); }})},
        element_);
    for (int control : {wave, level, balance, play, loop, stop, colour, go_to})
        buttons_[control]->setFixedWidth(top_button_width);
    // Only the three display buttons are checkable. refresh keeps the one matching the view's mode
    // checked and clears the other two.
    for (int m : {wave, level, balance}) buttons_[m]->setCheckable(true);
    buttons_[wave]->setChecked(true);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(spacing);
    middle->addWidget(area_, 1);
    middle->addWidget(list_);
    layout->addLayout(middle, 1);

    // right picks the right limit; direction is -1 for earlier and 1 for later.
    const auto limit = [this](bool right, int direction) {
        return [this, right, direction](bool first) { commands_.moveLimit(right, direction, step_of(first)); };
    };
    row({makeButton({zoom_out, "HZ-", "Zooms the waveform out", [this] { zoom(false); }}),
         makeButton({zoom_in, "HZ+", "Zooms the waveform in", [this] { zoom(true); }}),
         makeButton({vertical_out, "VZ-", "Makes the waveform lower", [this] { zoomVertically(false); }}),
         makeButton({vertical_in, "VZ+", "Makes the waveform higher", [this] { zoomVertically(true); }}),
         makeHeldButton({left_earlier, "<-L", "Moves the left limit earlier", limit(false, -1)}),
         makeHeldButton({left_later, "L->", "Moves the left limit later", limit(false, 1)}),
         makeHeldButton({right_earlier, "<-R", "Moves the right limit earlier", limit(true, -1)}),
         makeHeldButton({right_later, "R->", "Moves the right limit later", limit(true, 1)}),
         makeButton({left_limit, "Left...", "Types the left limit", [this] { commands_.typeLimit(false); }}),
         makeButton({right_limit, "Right...", "Types the right limit", [this] { commands_.typeLimit(true); }}),
         makeButton({left_offset, "Left Offset...", "Types the left limit's offset in samples",
                     [this] { commands_.typeFineOffset(false); }}),
         makeButton({right_offset, "Right Offset...", "Types the right limit's offset in samples",
                     [this] { commands_.typeFineOffset(true); }})});
    for (int control : {zoom_out, zoom_in, vertical_out, vertical_in}) buttons_[control]->setFixedWidth(small_button_width);
    for (int control : {left_limit, right_limit, left_offset, right_offset})
        buttons_[control]->setFixedWidth(typing_button_width);

    // Four envelope points, each with a lower and a raise button. Their control numbers are
    // point_down plus the point and point_up plus the point; for example, point 2's raise button
    // is point_up + 2.
    static constexpr const char* down_texts[] = {"<-0", "<-1", "<-2", "<-3"};
    static constexpr const char* up_texts[] = {"0->", "1->", "2->", "3->"};
    auto* points = new QHBoxLayout;
    points->setSpacing(spacing);
    for (int point = 0; point < 4; ++point) {
        for (int direction : {-1, 1}) {
            const auto step = [this, point, direction](bool first) {
                commands_.changeValue(point, direction, step_of(first));
            };
            points->addWidget(makeHeldButton({(direction < 0 ? point_down : point_up) + point,
                                              direction < 0 ? down_texts[point] : up_texts[point],
                                              direction < 0 ? "Lowers the value of the envelope point"
                                                            : "Raises the value of the envelope point",
                                              step}));
        }
    }
    // Winding ignores the first or repeat flag, so the press and every tick wind alike.
    const auto winding = [this](core::WindButton b) { return [this, b](bool) { wind(b); }; };
    for (const HeldSpec& spec :
         {HeldSpec{fast_rewind, "<<<<", "Fast rewind (Ctrl: moves the view)", winding(core::WindButton::fast_rewind)},
          HeldSpec{rewind, "<<", "Rewind (Ctrl: moves the view)", winding(core::WindButton::rewind)},
          HeldSpec{forward, ">>", "Forward (Ctrl: moves the view)", winding(core::WindButton::forward)},
          HeldSpec{fast_forward, ">>>>", "Fast forward (Ctrl: moves the view)",
                   winding(core::WindButton::fast_forward)}})
        points->addWidget(makeHeldButton(spec));
    points->addStretch(1);
    layout->addLayout(points);
}

QWidget* ElementEditor::makeButton(const ButtonSpec& spec) {
    auto* button = new QPushButton(tr(spec.text));
    // The object name is elementEditor followed by the control number, so control 3 gives
    // elementEditor3. Without focus, a click leaves the keyboard focus where it was.
    button->setObjectName(QStringLiteral("elementEditor%1").arg(spec.control));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(button_height);
    connect(button, &QPushButton::clicked, this, spec.pressed);
    help_->watch(button, tr(spec.help));
    buttons_[spec.control] = button;
    return button;
}

// Acts on pressed rather than clicked and stores the step in held_step_ for the timer. Only the
// most recently pressed step repeats, and a release stops the timer.
QWidget* ElementEditor::makeHeldButton(const HeldSpec& spec) {
    auto* button = new QPushButton(tr(spec.text));
    button->setObjectName(QStringLiteral("elementEditor%1").arg(spec.control));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(small_button_width, button_height);
    // Copied so the connection does not depend on spec, which need not outlive this call.
    const std::function<void(bool)> step = spec.step;
    connect(button, &QPushButton::pressed, this, [this, step] {
        held_step_ = step;
        step(true);
        held_->start(first_repeat_ms);
    });
    connect(button, &QPushButton::released, this, [this] {
        held_->stop();
        held_step_ = nullptr;
    });
    help_->watch(button, tr(spec.help));
    buttons_[spec.control] = button;
    return button;
}

// Null for a control number no button was made for.
QAbstractButton* ElementEditor::button(int control) const {
    const auto found = buttons_.find(control);
    return found == buttons_.end() ? nullptr : found->second;
}

// The whole picture is gathered again from the application and settings on each call.
void ElementEditor::refresh() {
    const core::Settings& s = app_.state().settings;
    ElementWaveArea::Picture picture;
    picture.element = app_.currentRecord();
    picture.sync_point = app_.syncPoint();
    picture.view = app_.elementView();
    picture.zoom = core::WaveZoom::of(s.wavzoom, s.wavfact);
    picture.colour = rgb_of(s.wvcolor);
    picture.work_frequency = s.workfrq;
    picture.play_position = play_position_;
    area_->show(picture);
    // Relies on the modes being numbered in the order wave, level, balance from zero: a mode
    // numbered 1 checks button wave + 1.
    const int shown = static_cast<int>(picture.view.mode) + wave;
    if (QAbstractButton* b = button(shown)) b->setChecked(true);
    for (int m : {wave, level, balance})
        if (m != shown) buttons_[m]->setChecked(false);
}

void ElementEditor::showElement(qint32 element) {
    TrvElemRecord e{};
    // With a negative element, or when trvGetElemInfo fails, a text is shown in place of the
    // description; which text depends on whether the sound list has a template element.
    if (element < 0 || trvGetElemInfo(&e, element) != 0) {
        element_->setText(sounds_.template_element() ? tr("The element of the current sound") : tr("No sound selected"));
    }
    else {
        // Numbers are shown from 1: element 0 on track 2 reads as element 1 on track 3.
        element_->setText(tr("Mix element %1 on track %2, from %3 ms to %4 ms")
                              .arg(element + 1)
                              .arg(e.track + 1)
                              .arg(e.start)
                              .arg(core::timeline_end(e)));
    }
    // A new element's stretch comes into view when none of it shows.
    if (const auto record = app_.currentRecord()) {
        // Example: view start 1000 and span 500. An element whose stretch in the sound ends at 800
        // makes the view jump to its left limit. One starting at 1200 stays, because 1200 lies
        // within 1500.
        const std::uint32_t start = app_.elementView().start, span = viewSpan();
        if (record->end_in_sound < start || record->begin_in_sound > start + span) goTo(core::GoTo::left_limit);
    }
    refresh();
}

void ElementEditor::showSounds() {
    // Blocking the list's signals keeps clearing and refilling it from emitting soundChosen.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const core::SoundList::Entry& entry : sounds_.entries()) {
        const QString path = QString::fromStdString(entry.name);
        // The list shows only the file name; the tooltip holds the full path.
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list_);
        item->setToolTip(path);
    }
    const auto current = sounds_.current_index();
    // Row -1 clears the list's selection when there is no current sound.
    list_->setCurrentRow(current ? static_cast<int>(*current) : -1);
    refresh();
}

// The view follows the element while it plays, unless Ctrl is held or an
// envelope is shown.
void ElementEditor::showPlayPosition(quint32 timeline_ms) {
    const auto e = app_.currentRecord();
    // Times before the element's start are ignored, and the previous play position is kept.
    if (!e || timeline_ms < e->start) return;
    const std::uint32_t in_sound = core::sound_time_at(*e, timeline_ms);
    play_position_ = in_sound;
    const core::ElementView& view = app_.elementView();
    const bool follow = view.mode == core::DisplayMode::waveform &&
                        !(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    // Example: view start 2000 and span 1000. A play position of 3100 falls outside, so the view
    // now starts at 3100, within the sound's length.
    if (follow && (in_sound < view.start || in_sound >= view.start + viewSpan())) moveViewTo(in_sound);
    refresh();
}

void ElementEditor::endPlayPosition() {
    // Without a play position, the picture carries no play marker.
    play_position_.reset();
    refresh();
}

void ElementEditor::setMode(core::DisplayMode mode) {
    app_.elementView().mode = mode;
    refresh();
}

std::uint32_t ElementEditor::viewSpan() const {
    const core::Settings& s = app_.state().settings;
    // At least one pixel wide, so an area of zero width still yields a span.
    return core::WaveZoom::of(s.wavzoom, s.wavfact).span(std::max(area_->width(), 1));
}

// Clamped to the sound's length. With no current element the length is 0, so the view starts at 0.
void ElementEditor::moveViewTo(std::uint32_t start) {
    const auto e = app_.currentRecord();
    const std::uint32_t length = e ? core::sound_length_of(e->sound) : 0;
    app_.elementView().start = std::min(start, length);
    refresh();
}

void ElementEditor::zoom(bool in) {
    core::Settings& s = app_.state().settings;
    const core::WaveZoom now = core::WaveZoom::of(s.wavzoom, s.wavfact);
    const core::WaveZoom next = in ? now.in() : now.out();
    // The time in the middle of the view stays there.
    const std::int64_t middle = std::int64_t{app_.elementView().start} + now.span(area_->width()) / 2;
    s.wavzoom = static_cast<std::int16_t>(next.divider);
    s.wavfact = static_cast<std::int16_t>(next.multiplier);
    // Example: start 1000, old span 800, new span 400. The middle is 1400, so the new start is
    // 1200. The signed arithmetic clamps to 0 rather than wrapping when the new span is wider near
    // the start.
    moveViewTo(static_cast<std::uint32_t>(std::max<std::int64_t>(middle - next.span(area_->width()) / 2, 0)));
}

void ElementEditor::zoomVertically(bool in) {
    int& vertical = app_.elementView().vertical;
    // Doubles or halves within 1 .. max_vertical; halving 1 gives 0, which is clamped back to 1.
    vertical = std::clamp(in ? vertical * 2 : vertical / 2, 1, core::ElementView::max_vertical);
    refresh();
}

void ElementEditor::wind(core::WindButton b) {
    // With Ctrl held, only the view scrolls, by a step from the zoom divider and the span.
    // Otherwise the position moves by a step based on the grid zoom.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
        const core::Settings& s = app_.state().settings;
        const int zoom = core::WaveZoom::of(s.wavzoom, s.wavfact).divider;
        moveViewTo(core::moved_time(app_.elementView().start, core::scroll_step(b, zoom, viewSpan())));
        return;
    }
    app_.goTo(core::moved_time(app_.position(), core::position_step(b, app_.state().settings.grdzoom)));
}

void ElementEditor::goTo(core::GoTo target) {
    // Does nothing when no element is being edited.
    if (const auto editing = app_.currentEditing()) moveViewTo(editing->view_start(target, viewSpan()));
}

void ElementEditor::chooseColour() {
    core::Settings& s = app_.state().settings;
    // A cancelled dialog leaves the colour and the picture as they were.
    if (const auto chosen = app_.prompter().choose_colour(s.wvcolor)) {
        s.wvcolor = *chosen;
        refresh();
    }
}

}  // namespace ui
