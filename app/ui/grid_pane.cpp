/*
 * Builds the grid pane around a GridView and keeps the pane's other widgets in step with it. The
 * view announces moves and clicks by signals, and the pane turns them into scroll-bar updates,
 * go-to positions, track changes in ProgramState and the engine, and popups of the go-to and tool
 * menus. The scroll bars drive the view's left time and top track, and syncScrollBars writes the
 * view's geometry back into them with their signals blocked. Zoom lives in the settings, which the
 * view reads its scale from, so setScale writes there before redrawing.
 */
#include "ui/grid_pane.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <array>

#include "core/commands.h"
#include "core/time_text.h"
#include "core/transport.h"
#include "trvmix32.h"
#include "ui/grid_view.h"
#include "ui/wave_overviews.h"

namespace ui {
namespace {

using core::GridGeometry;

constexpr int pane_spacing = 3;
constexpr std::uint32_t scroll_unit = 10;  // ms per step of the time scroll bar
// Sentinel for the start of an empty SelectionSpan; command() also treats a trvBegOfTrackPos
// answer equal to it as time 0.
constexpr std::uint32_t no_elements = 0xFFFFFFFF;

struct GoToItem {
    int command;
    const char* text;
};
constexpr std::array<GoToItem, 7> go_to_items{{{core::cmd::go_start, "Start"},
                                               {core::cmd::go_end, "End"},
                                               {core::cmd::go_left_locator, "Left Locator"},
                                               {core::cmd::go_right_locator, "Right Locator"},
                                               {core::cmd::go_selection_start, "Selection Start"},
                                               {core::cmd::go_selection_end, "Selection End"},
                                               {core::cmd::go_zero, "Zero"}}};

struct SelectionSpan {
    std::uint32_t start = no_elements;
    std::uint32_t end = 0;
};

// Enumeration callback that receives the SelectionSpan's address as user. Only selected elements
// on a track below GridGeometry::tracks widen the span, which keeps the smallest start and the
// largest timeline end. It returns 1 for every element.
std::int32_t widen_to_selected(TrvElemRecord* e, std::int32_t, std::intptr_t user) {
    if (e->flags & trv_flag_selected && e->track < GridGeometry::tracks) {
        auto& span = *reinterpret_cast<SelectionSpan*>(user);
        const std::uint32_t start = e->start;
        span.start = std::min(span.start, start);
        span.end = std::max(span.end, core::timeline_end(*e));
    }
    return 1;
}

// A tool's name: its help text up to the colon.
QString tool_name(const core::GridTool& tool) {
    return QString::fromUtf8(tool.help.data(), static_cast<qsizetype>(tool.help.size())).section(':', 0, 0);
}

// Shows a help text while the mouse is over a widget.
class HelpOnHover : public QObject {
public:
    // Parented to the pane, so each filter is deleted with it; every button gets its own filter
    // carrying that button's text.
    HelpOnHover(GridPane* pane, QString text) : QObject(pane), pane_(pane), text_(std::move(text)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter) pane_->showHelp(text_);
        if (event->type() == QEvent::Leave) pane_->showHelp({});
        // The event is passed on unfiltered, so the watched button still sees its enter and leave.
        return QObject::eventFilter(watched, event);
    }

private:
    GridPane* pane_;
    QString text_;
};

}  // namespace

GridPane::GridPane(core::ProgramState& state, QWidget* parent)
        : QWidget(parent),
          state_(state),
          overviews_(new WaveOverviews(this)),
          view_(new GridView(state, *overviews_)),
          time_bar_(new QScrollBar(Qt::Horizontal)),
          track_bar_(new QScrollBar(Qt::Vertical)),
          go_to_(new QMenu(this)),
          tool_menu_(new QMenu(this)),
          help_(new QLabel) {
    setObjectName("gridPane");
    setFocusPolicy(Qt::StrongFocus);
    time_bar_->setObjectName("gridScrollBar");
    track_bar_->setObjectName("trackScrollBar");
    go_to_->setObjectName("goToMenu");
    help_->setObjectName("helpLine");
    help_->setFrameShape(QFrame::Panel);
    help_->setFrameShadow(QFrame::Sunken);
    // One text line plus six pixels, so the help line keeps its height even while it is empty.
    help_->setMinimumHeight(help_->fontMetrics().height() + 6);
    for (const GoToItem& item : go_to_items)
        go_to_->addAction(tr(item.text), this, [this, command = item.command] { this->command(command); });
    tool_menu_->setObjectName("toolMenu");
    for (const core::GridTool& tool : core::grid_tools) {
        // Tool commands follow the tool codes: the first tool maps to cmd::tool_position and each
        // later code to the next command. The action's data keeps the tool code, so showToolMenu
        // can check the tool in use.
        const int command = core::cmd::tool_position + tool.code - core::first_tool;
        QAction* action =
            tool_menu_->addAction(tool_name(tool), this, [this, command] { Q_EMIT toolCommandRequested(command); });
        action->setCheckable(true);
        action->setData(tool.code);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(pane_spacing);
    bottom->addWidget(time_bar_, 1);
    bottom->addWidget(addButton(zoom_out, "HZ-", tr("Zoom out: more time in view")));
    bottom->addWidget(addButton(zoom_in, "HZ+", tr("Zoom in: less time in view")));
    bottom->addWidget(addButton(rows_smaller, "VZ-", tr("Smaller track rows")));
    bottom->addWidget(addButton(rows_larger, "VZ+", tr("Larger track rows")));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(pane_spacing);
    layout->addWidget(view_, 0, 0);
    layout->addWidget(track_bar_, 0, 1);
    layout->addLayout(bottom, 1, 0, 1, 2);
    layout->addWidget(help_, 2, 0, 1, 2);
    layout->setRowStretch(0, 1);

    // The view emits viewMoved on changes of left time, top track or row height and on resize, so
    // each of these resyncs the bars.
    connect(view_, &GridView::viewMoved, this, &GridPane::syncScrollBars);
    connect(view_, &GridView::cornerClicked, this, [this](QPoint at) { go_to_->popup(at); });
    connect(view_, &GridView::headerClicked, this, &GridPane::onHeaderClicked);
    connect(view_, &GridView::headerDoubleClicked, this, &GridPane::openTrackDialog);
    connect(view_, &GridView::rulerClicked, this, &GridPane::onRulerClicked);
    connect(view_, &GridView::toolMenuRequested, this, &GridPane::showToolMenu);
    connect(view_, &GridView::toolHelp, this, &GridPane::showHelp);
    // A bar value counts scroll units; for example, a value of 250 puts the left edge at 2500 ms,
    // so times finer than 10 ms are out of the bar's reach.
    connect(time_bar_, &QScrollBar::valueChanged, this,
            [this](int value) { view_->setLeftTime(static_cast<std::uint32_t>(value) * scroll_unit); });
    // setTopTrack clamps the track and ignores an unchanged value.
    connect(track_bar_, &QScrollBar::valueChanged, view_, &GridView::setTopTrack);
}

GridPane::~GridPane() = default;

QToolButton* GridPane::addButton(int id, const QString& text, const QString& help) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("gridButton%1").arg(id));
    button->setText(text);
    // Holding a button down repeats its click, zooming or resizing step after step.
    button->setAutoRepeat(true);
    button->installEventFilter(new HelpOnHover(this, help));
    // Every button ends in pressButton with its id, the same slot that outside callers use.
    connect(button, &QToolButton::clicked, this, [this, id] { pressButton(id); });
    buttons_[id] = button;
    return button;
}

QToolButton* GridPane::button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void GridPane::showHelp(const QString& text) { help_->setText(text); }

void GridPane::pressButton(int id) {
    const core::GridScale scale = view_->gridGeometry().scale;
    switch (id) {
        case zoom_out: setScale(scale.zoomed_out()); break;
        case zoom_in: setScale(scale.zoomed_in()); break;
        case rows_smaller: view_->setRowHeight(core::RowHeight::smaller(view_->rowHeight())); break;
        case rows_larger: view_->setRowHeight(core::RowHeight::larger(view_->rowHeight())); break;
        default: break;
    }
}

// GridView::gridGeometry builds its scale from these two settings, so storing them here is what
// zooms the view.
void GridPane::setScale(core::GridScale scale) {
    state_.settings.grdzoom = static_cast<std::int16_t>(scale.zoom);
    state_.settings.grdfact = static_cast<std::int16_t>(scale.factor);
    // Centred on the position at the new scale.
    view_->setLeftTime(view_->gridGeometry().centred_on(view_->position()));
    // Redraws and resyncs the bars, whose range and page step depend on the visible span at the
    // new scale.
    scaleChanged();
}

void GridPane::scaleChanged() {
    view_->update();
    syncScrollBars();
}

void GridPane::command(int command) {
    // Emitted for every command, including those the switch ignores.
    Q_EMIT commandReceived(command);
    const core::GridGeometry g = view_->gridGeometry();
    switch (command) {
        case core::cmd::go_start: {
            const std::uint32_t first = trvBegOfTrackPos();
            goTo(first == no_elements ? 0 : first);
            break;
        }
        case core::cmd::go_end: goTo(trvEndOfTrackPos()); break;
        case core::cmd::go_left_locator: goTo(state_.settings.leftloc); break;
        case core::cmd::go_right_locator: goTo(state_.settings.righloc); break;
        // These two commands go to the edges of the span now visible.
        case core::cmd::go_left_limit: goTo(g.left_time); break;
        case core::cmd::go_right_limit: goTo(g.right_time()); break;
        case core::cmd::go_selection_start: goTo(selectionEdge(false)); break;
        case core::cmd::go_selection_end: goTo(selectionEdge(true)); break;
        case core::cmd::go_zero: goTo(0); break;
        default: break;
    }
}

// Without selected elements the position stays.
std::uint32_t GridPane::selectionEdge(bool end) const {
    SelectionSpan span;
    // Walks every element, with the span's address passed as the user value.
    trvEnumElem(widen_to_selected, reinterpret_cast<std::intptr_t>(&span));
    if (span.start == no_elements) return view_->position();
    return end ? span.end : span.start;
}

void GridPane::goTo(std::uint32_t ms) {
    // The view moves its cursor and recentres if the time is off screen; positionChosen then tells
    // the rest of the program.
    view_->setPosition(ms);
    Q_EMIT positionChosen(ms);
}

void GridPane::scrollForWind(int windButton) {
    const core::GridGeometry g = view_->gridGeometry();
    // The step comes from the wind button, the zoom and the visible span; only the left edge
    // moves, and the position stays.
    const auto step = core::scroll_step(static_cast<core::WindButton>(windButton), g.scale.zoom, g.visible_span());
    view_->setLeftTime(core::moved_time(g.left_time, step));
}

void GridPane::openTrackDialog(int track) { Q_EMIT trackDialogRequested(track); }

void GridPane::setPosition(quint32 ms) { view_->setPosition(ms); }
void GridPane::followPlayback(quint32 ms) { view_->followPlayback(ms); }

void GridPane::refresh() {
    // Overviews of sounds that are no longer registered are dropped before the redraw.
    overviews_->forgetUnregistered();
    view_->update();
    syncScrollBars();
    Q_EMIT refreshed();
}

void GridPane::onHeaderClicked(int track, Qt::MouseButton button) {
    const auto t = static_cast<std::size_t>(track);
    if (button == Qt::LeftButton) {
        // A left click makes the track active, and its header name is then drawn in the active
        // colour.
        state_.active_track = static_cast<std::uint16_t>(track);
    }
    else if (button == Qt::RightButton) {
        // A right click flips the track's enabled byte, hands the whole array to the engine and
        // marks the project as changed.
        state_.tracks.enabled[t] = state_.tracks.enabled[t] ? 0 : 1;
        trvSetTrackEna(state_.tracks.enabled.data(), core::TrackSettings::count);
        state_.project_changed = true;
    }
    view_->update();
}

void GridPane::onRulerClicked(quint32 ms, Qt::MouseButton button) {
    // Other buttons on the ruler do nothing; the right button acts like Alt.
    if (button == Qt::LeftButton || button == Qt::RightButton) positionTool(ms, button == Qt::RightButton);
}

void GridPane::positionTool(quint32 ms, bool alt) {
    // The clicked time is first reduced to what the display format can name, so the position or
    // sync offset matches the ruler's text.
    const std::uint32_t shown = core::displayed_time(core::time_format(state_.settings).code, ms);
    if (!alt) {
        goTo(shown);
        return;
    }
    // With Alt the sync offset is set in both the state and the engine, and the view draws it as a
    // mark at the top of the ruler.
    state_.sync_offset = shown;
    trvSetSyncOffset(shown);
    view_->update();
}

void GridPane::showToolMenu(QPoint global) {
    // Checks the action whose data equals the current tool code, so the menu shows the tool in
    // use.
    for (QAction* action : tool_menu_->actions()) action->setChecked(action->data().toInt() == state_.tool);
    tool_menu_->popup(global);
}

void GridPane::syncScrollBars() {
    const core::GridGeometry g = view_->gridGeometry();
    // The range reaches the furthest of the last element's end, the right locator, the position
    // and the view's right edge, so each of them can be scrolled to; for example, 95,000 ms gives
    // a range of 0 to 9500.
    const std::uint32_t end =
        std::max({trvEndOfTrackPos(), state_.settings.righloc, view_->position(), g.right_time()});
    // Signals are blocked so that setting range and value does not call setLeftTime or setTopTrack
    // back; a value rounded to whole scroll units would otherwise shift the view.
    const QSignalBlocker time_quiet(time_bar_);
    time_bar_->setRange(0, static_cast<int>(end / scroll_unit));
    // One page is the visible span, at least 1, and a single step is a tenth of a page, also at
    // least 1.
    time_bar_->setPageStep(std::max(static_cast<int>(g.visible_span() / scroll_unit), 1));
    time_bar_->setSingleStep(std::max(time_bar_->pageStep() / 10, 1));
    time_bar_->setValue(static_cast<int>(g.left_time / scroll_unit));
    // Only whole rows count; for example, 280 pixels below the ruler with 20-pixel rows give 14,
    // and the count is at least 1 when the view is shorter than a row.
    const int whole_rows = std::max((g.height - GridGeometry::ruler_height) / g.row_height, 1);
    const QSignalBlocker track_quiet(track_bar_);
    // The top value leaves the last whole page of tracks in view and is never below 0.
    track_bar_->setRange(0, std::max(GridGeometry::tracks - whole_rows, 0));
    track_bar_->setPageStep(whole_rows);
    track_bar_->setValue(g.top_track);
}

}  // namespace ui
