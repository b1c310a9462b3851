/*
 * Draws the grid and turns mouse input into signals. paintEvent builds a GridPainter from the
 * geometry and ProgramState, then paints any drag outline on top. The geometry is rebuilt on each
 * call from the widget size, the zoom settings and the view's own left time, top track and row
 * height. A left press either emits toolClicked at once or starts a Drag of kind band, move or
 * edge; mouse moves update its end point inside the grid, and the release turns it into
 * bandDropped, moveDropped or edgeDropped. Hovering maps the tool under the mouse to a cursor and
 * a help text.
 */
#include "ui/grid_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "core/grid_ruler.h"
#include "core/element_edits.h"
#include "core/sounds.h"
#include "core/time_text.h"
#include "core/transport.h"
#include "trvmix32.h"
#include "ui/colour_ref.h"
#include "ui/wave_overviews.h"

namespace ui {
namespace {

using core::GridGeometry;

const QColor ruler_background(200, 200, 200);
const QColor corner_background(160, 160, 168);
const QColor header_background(72, 72, 84);
const QColor disabled_header_background(112, 112, 112);
const QColor row_background(44, 44, 52);
const QColor alternate_row_background(52, 52, 60);
const QColor row_line(28, 28, 34);
const QColor pattern_line(70, 70, 82);
const QColor locator_colour(0, 200, 200);
const QColor sync_mark_colour(255, 0, 255);
const QColor envelope_colour(255, 255, 255);
const std::array<QColor, 4> port_colours{QColor(0, 0, 128), QColor(0, 128, 0), QColor(255, 255, 0),
                                             QColor(128, 0, 0)};
constexpr std::array<char, 4> port_letters{'A', 'B', 'C', 'D'};
const std::array<QColor, 4> element_colours{QColor(70, 130, 180), QColor(60, 179, 113), QColor(220, 120, 60),
                                                QColor(200, 80, 160)};
// Display bits of settings.grdwave: waveform, level, balance and pattern decide what elements and
// the background show.
constexpr std::uint16_t show_waveform = 1;
constexpr std::uint16_t show_level = 2;
constexpr std::uint16_t show_balance = 4;
constexpr std::uint16_t show_pattern = 8;
// Follow bits of the same word: cursor_follow pages the view when the cursor leaves it, and
// grid_follow keeps the cursor centred.
constexpr std::uint16_t cursor_follow = 16;
constexpr std::uint16_t grid_follow = 32;
// The width of a header's level and balance bars, which values from 0 to unity fill in proportion.
constexpr int bar_width = 64;
constexpr int port_box = 12;
constexpr int unity = 128;
const QColor drag_colour(255, 255, 255);

Qt::CursorShape tool_cursor(std::uint16_t tool) {
    switch (tool) {
        case core::tool::position: return Qt::IBeamCursor;
        case core::tool::insert: return Qt::CrossCursor;
        case core::tool::edit: return Qt::PointingHandCursor;
        case core::tool::locator: return Qt::UpArrowCursor;
        case core::tool::eraser: return Qt::ForbiddenCursor;
        case core::tool::edit_select: return Qt::ArrowCursor;
        case core::tool::move: return Qt::SizeAllCursor;
        case core::tool::multiple_insert: return Qt::DragCopyCursor;
        case core::tool::scissors: return Qt::SplitHCursor;
        case core::tool::automation: return Qt::OpenHandCursor;
        // edit_select and move turn into these two near an element edge (see toolAt).
        case core::tool::start_edge:
        case core::tool::end_edge: return Qt::SizeHorCursor;
        default: return Qt::ArrowCursor;
    }
}

struct Visible {
    std::vector<TrvElemRecord>* elements;
    std::uint32_t left, right;
    int first_track, last_track;
};

// Enumeration callback that keeps elements whose track is in the visible rows and whose span
// overlaps left to right in time; the end is compared with >=, so an element ending exactly at the
// left edge is kept.
std::int32_t collect_visible(TrvElemRecord* element, std::int32_t, std::intptr_t user) {
    auto& v = *reinterpret_cast<Visible*>(user);
    const int track = element->track;
    const bool in_rows = track >= v.first_track && track < v.last_track;
    if (in_rows && element->start < v.right && core::timeline_end(*element) >= v.left) v.elements->push_back(*element);
    return 1;
}

// Draws one state of the view; lives for one paint.
class GridPainter {
public:
    // flags_ is copied from settings.grdwave once, so a single paint uses one set of display bits.
    GridPainter(QPainter& p, const GridGeometry& g, const core::ProgramState& state, WaveOverviews& overviews,
                std::uint32_t position)
            : p_(p), g_(g), state_(state), overviews_(overviews), position_(position),
              flags_(static_cast<std::uint16_t>(state.settings.grdwave)) {}

    // Only what meets `dirty` is drawn: a moving cursor repaints a column.
    void paint(const QRect& dirty) {
        // Clipping to the dirty rectangle first keeps every later fill inside it, whatever each
        // part draws.
        p_.setClipRect(dirty);
        p_.fillRect(dirty, row_background);
        // The ticks are computed once and shared by the ruler and the pattern lines, so both stand
        // at the same x.
        const auto ticks = core::ruler_ticks(core::ruler_unit(state_.settings), g_);
        if (dirty.top() < GridGeometry::ruler_height) paintRuler(ticks);
        const auto rows = rowsMeeting(dirty);
        for (int track : rows) paintRowBackground(track);
        if (flags_ & show_pattern) paintPattern(ticks);
        if (dirty.left() < GridGeometry::header_width)
            for (int track : rows) paintHeader(track);
        paintElements(dirty);
        // The locators, cursor and sync mark come last so they lie over the elements.
        paintMarks();
    }

private:
    // The y just below the last visible row.
    int bottom() const { return g_.y_of(g_.top_track + g_.visible_tracks()); }

    std::vector<int> rowsMeeting(const QRect& dirty) const {
        std::vector<int> tracks;
        for (int track = g_.top_track; track < g_.top_track + g_.visible_tracks(); ++track) {
            const int y = g_.y_of(track);
            // A row meets the rectangle when its top is at or above the dirty bottom and its
            // bottom lies below the dirty top.
            if (y <= dirty.bottom() && y + g_.row_height > dirty.top()) tracks.push_back(track);
        }
        return tracks;
    }

    void paintRuler(const std::vector<core::RulerTick>& ticks) {
        p_.fillRect(0, 0, g_.width, GridGeometry::ruler_height, ruler_background);
        p_.fillRect(0, 0, GridGeometry::header_width, GridGeometry::ruler_height, corner_background);
        p_.setPen(Qt::black);
        p_.drawText(QRect(0, 0, GridGeometry::header_width, GridGeometry::ruler_height), Qt::AlignCenter,
                    QObject::tr("Go to"));
        const std::uint32_t code = core::time_format(state_.settings).code;
        for (const core::RulerTick& tick : ticks) {
            // Labelled ticks run the full ruler height; the others are 4 pixels long.
            const int length = tick.labelled ? GridGeometry::ruler_height : 4;
            p_.drawLine(tick.x, GridGeometry::ruler_height - length, tick.x, GridGeometry::ruler_height - 1);
            if (tick.labelled)
                p_.drawText(QPoint(tick.x + 2, GridGeometry::ruler_height - 6),
                            QString::fromStdString(core::time_text(code, tick.time)));
        }
    }

    void paintRowBackground(int track) {
        const int y = g_.y_of(track);
        // Odd and even rows alternate colour, and each row gets a dark line on its last pixel.
        p_.fillRect(GridGeometry::header_width, y, g_.width - GridGeometry::header_width, g_.row_height,
                    track % 2 ? alternate_row_background : row_background);
        p_.setPen(row_line);
        p_.drawLine(0, y + g_.row_height - 1, g_.width - 1, y + g_.row_height - 1);
    }

    void paintPattern(const std::vector<core::RulerTick>& ticks) {
        p_.setPen(pattern_line);
        for (const core::RulerTick& tick : ticks) p_.drawLine(tick.x, GridGeometry::ruler_height, tick.x, bottom() - 1);
    }

    void paintHeader(int track) {
        const auto t = static_cast<std::size_t>(track);
        const bool enabled = state_.tracks.enabled[t] != 0;
        const GridView::HeaderParts parts = GridView::headerParts(g_, track);
        p_.fillRect(parts.header, enabled ? header_background : disabled_header_background);
        // A disabled track gets a hatch over its grey header.
        if (!enabled) p_.fillRect(parts.header, QBrush(QColor(80, 80, 80), Qt::BDiagPattern));
        p_.setPen(track == state_.active_track ? GridView::active_name_colour : GridView::name_colour);
        p_.drawText(parts.name, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(state_.tracks.names[t]));
        paintPort(parts.port, state_.tracks.port[t]);
        paintBar(parts.level, state_.tracks.volume[t],
                 enabled ? GridView::level_colour : GridView::disabled_bar_colour);
        paintBar(parts.balance, state_.tracks.balance[t],
                 enabled ? GridView::balance_colour : GridView::disabled_bar_colour);
    }

    void paintPort(const QRect& box, std::uint8_t port) {
        // Port values above 3 are drawn as the last port, D.
        const std::size_t p = std::min<std::size_t>(port, port_colours.size() - 1);
        p_.fillRect(box, port_colours[p]);
        // Black text on the third colour, yellow, and white text on the others.
        p_.setPen(p == 2 ? Qt::black : Qt::white);
        p_.drawText(box, Qt::AlignCenter, QString(QChar(port_letters[p])));
    }

    void paintBar(QRect frame, std::uint8_t value, const QColor& colour) {
        p_.fillRect(frame, QColor(24, 24, 24));
        // For example, a 64-pixel bar with value 64 fills 32 pixels; values above 128 fill it
        // completely.
        const int filled = frame.width() * std::min<int>(value, unity) / unity;
        p_.fillRect(QRect(frame.topLeft(), QSize(filled, frame.height())), colour);
    }

    void paintElements(const QRect& dirty) {
        std::vector<TrvElemRecord> elements;
        // Only elements meeting the visible rows and times are collected, and boxes outside the
        // dirty rectangle are then skipped.
        Visible visible{&elements, g_.left_time, g_.right_time(), g_.top_track, g_.top_track + g_.visible_tracks()};
        trvEnumElem(collect_visible, reinterpret_cast<std::intptr_t>(&visible));
        p_.save();
        // Intersected with the dirty clip, so elements never cover the ruler or the headers.
        p_.setClipRect(GridGeometry::header_width, GridGeometry::ruler_height, g_.width - GridGeometry::header_width,
                       bottom() - GridGeometry::ruler_height, Qt::IntersectClip);
        for (const TrvElemRecord& e : elements)
            if (const QRect box = GridView::elementRect(g_, e); box.intersects(dirty)) paintElement(e, box);
        p_.restore();
    }

    void paintElement(const TrvElemRecord& e, const QRect& box) {
        const QColor colour = GridView::elementColour(e.flags);
        // Locked elements get a darker fill under a dotted fill of their colour.
        if (e.flags & trv_flag_locked) {
            p_.fillRect(box, colour.darker(170));
            p_.fillRect(box, QBrush(colour, Qt::Dense4Pattern));
        }
        else
            p_.fillRect(box, colour);
        p_.setPen(Qt::black);
        p_.drawRect(box);
        // A shown level or balance envelope replaces the waveform and the name; the name is drawn
        // when the waveform is off or no overview of the sound is loaded.
        if (flags_ & show_level)
            paintEnvelope(e, box, {e.begin_in_sound, e.volume_time[0], e.volume_time[1], e.end_in_sound},
                          {e.volume_level[0], e.volume_level[1], e.volume_level[2], e.volume_level[3]});
        else if (flags_ & show_balance)
            paintEnvelope(e, box, {e.begin_in_sound, e.pan_time[0], e.pan_time[1], e.end_in_sound},
                          {e.pan_level[0], e.pan_level[1], e.pan_level[2], e.pan_level[3]});
        else if (!(flags_ & show_waveform) || !paintWaveform(e, box))
            paintName(e, box);
    }

    // The timeline x of a time inside the element's sound.
    std::int64_t xInSound(const TrvElemRecord& e, std::uint32_t sound_time) const {
        // Sound times before the element's begin count as the begin. stretch_ratio is in
        // thousandths: for example, 2000 with 500 ms into the sound puts x at 1000 ms after the
        // element's start.
        const std::uint64_t offset = sound_time > e.begin_in_sound ? sound_time - e.begin_in_sound : 0;
        return g_.x_of(static_cast<std::uint32_t>(e.start + offset * e.stretch_ratio / 1000));
    }

    // A line through the four points (times inside the sound, levels 0 at
    // the bottom to 128 at the top).
    void paintEnvelope(const TrvElemRecord& e, const QRect& box, const std::array<std::uint32_t, 4>& at,
                       const std::array<std::uint8_t, 4>& levels) {
        // The points are the element's begin, its two envelope times and its end in the sound, so
        // the line spans the whole element.
        QPainterPath line;
        for (std::size_t i = 0; i < at.size(); ++i) {
            const QPointF point(static_cast<double>(xInSound(e, at[i])),
                                box.bottom() - static_cast<double>(levels[i]) * box.height() / unity);
            i ? line.lineTo(point) : line.moveTo(point);
        }
        p_.setPen(envelope_colour);
        p_.drawPath(line);
    }

    bool paintWaveform(const TrvElemRecord& e, const QRect& box) {
        const core::WaveOverview* overview = overviews_.find(e.sound);
        // false when no overview is loaded for the sound, and the caller then draws the name
        // instead.
        if (!overview) return false;
        p_.setPen(rgb_of(state_.settings.wvcolor));
        const double half = box.height() / 2.0;
        const int middle = box.top() + box.height() / 2;
        // Starts inside the frame and right of the headers; each pixel column draws one vertical
        // line.
        const int first = std::max(box.left() + 1, GridGeometry::header_width);
        // A zero ratio counts as unstretched.
        const double ratio = e.stretch_ratio ? e.stretch_ratio / 1000.0 : 1.0;
        for (int x = first; x < box.right(); ++x) {
            const auto from = static_cast<std::uint32_t>(g_.time_at(x));
            const auto to = static_cast<std::uint32_t>(g_.time_at(x + g_.scale.factor));
            const auto sound_at = [&](std::uint32_t t) {
                // Maps timeline time back to sound time: the offset from the element start divided
                // by the ratio, added to the begin in the sound.
                return e.begin_in_sound + static_cast<std::uint32_t>((t > e.start ? t - e.start : 0) / ratio);
            };
            const std::uint32_t first_ms = sound_at(from);
            // At least one millisecond is requested, so a column narrower than 1 ms still has a
            // range.
            const core::WaveOverview::Peak peak = overview->over(first_ms, std::max(sound_at(to), first_ms + 1));
            // Peaks are 16-bit sample values, and 32768 maps to half the box height above or below
            // the middle.
            p_.drawLine(x, middle - static_cast<int>(peak.high * half / 32768), x,
                        middle - static_cast<int>(peak.low * half / 32768));
        }
        return true;
    }

    void paintName(const TrvElemRecord& e, const QRect& box) {
        p_.setPen(Qt::white);
        p_.drawText(box.adjusted(3, 1, -2, 0), Qt::AlignLeft | Qt::AlignTop, nameOf(e));
    }

    // The element's own name, else the file name of its sound.
    QString nameOf(const TrvElemRecord& e) {
        // A name in user_data is read as Latin-1 and cut at its first zero, or at the field's size
        // when there is none.
        if (e.user_data[0]) {
            const char* text = reinterpret_cast<const char*>(e.user_data);
            return QString::fromLatin1(text, static_cast<qsizetype>(strnlen(text, sizeof e.user_data)));
        }
        // Looked up by sound number, so each sound's file name is read once per paint.
        auto [it, added] = sound_names_.try_emplace(std::uint32_t{e.sound});  // no reference into the packed record
        if (added)
            it->second = QString::fromStdString(std::filesystem::path(core::sound_name(e.sound)).filename().string());
        return it->second;
    }

    void paintMarks() {
        const int low = bottom() - 1;
        const std::uint32_t locators[2]{state_.settings.leftloc, state_.settings.righloc};
        for (std::uint32_t locator : locators) paintColumn(locator, locator_colour, 0, low);
        // The cursor comes after the locators, so it is on top where they meet.
        paintColumn(position_, GridView::cursor_colour, 0, low);
        const std::int64_t x = g_.x_of(state_.sync_offset);
        // The sync mark is a small downward triangle at the top of the ruler, drawn only when its
        // x falls in the grid.
        if (x >= GridGeometry::header_width && x < g_.width) {
            const auto at = static_cast<double>(x);
            const std::array<QPointF, 3> mark{{{at - 4, 0}, {at + 4, 0}, {at, 6}}};
            p_.setPen(Qt::NoPen);
            p_.setBrush(sync_mark_colour);
            p_.drawPolygon(mark.data(), static_cast<int>(mark.size()));
        }
    }

    void paintColumn(std::uint32_t time, const QColor& colour, int top, int low) {
        const std::int64_t x = g_.x_of(time);
        // Marks outside the grid columns, including any under the headers, are skipped.
        if (x < GridGeometry::header_width || x >= g_.width) return;
        p_.setPen(colour);
        p_.drawLine(static_cast<int>(x), top, static_cast<int>(x), low);
    }

    QPainter& p_;
    const GridGeometry& g_;
    const core::ProgramState& state_;
    WaveOverviews& overviews_;
    std::uint32_t position_;
    std::uint16_t flags_;
    std::map<std::uint32_t, QString> sound_names_;
};

}  // namespace

const QColor GridView::name_colour(255, 255, 255);
const QColor GridView::active_name_colour(255, 0, 0);
const QColor GridView::level_colour(0, 200, 0);
const QColor GridView::balance_colour(0, 150, 255);
const QColor GridView::disabled_bar_colour(150, 150, 150);
const QColor GridView::cursor_colour(255, 255, 0);

QColor GridView::elementColour(std::uint16_t flags) {
    // The real-time and selected flags together pick one of the four colours; an element with
    // neither flag gets the first.
    return element_colours[flags & (trv_flag_real_time | trv_flag_selected)];
}

GridView::HeaderParts GridView::headerParts(const core::GridGeometry& g, int track) {
    // One pixel shorter than the row, so the row line stays visible.
    const QRect header(0, g.y_of(track), GridGeometry::header_width, g.row_height - 1);
    const int bar_y = header.bottom() - 9;
    // The name area leaves room for the port box on the right; the level and balance bars are 3
    // pixels high, 9 and 4 pixels above the header's bottom.
    return {header, header.adjusted(3, 1, -port_box - 4, 0),
            QRect(header.right() - port_box - 2, header.top() + 2, port_box, port_box), QRect(3, bar_y, bar_width, 3),
            QRect(3, bar_y + 5, bar_width, 3)};
}

QRect GridView::elementRect(const core::GridGeometry& g, const TrvElemRecord& e) {
    // Clamped to the grid's columns; right is kept at least equal to left, so an element off the
    // left edge gives an empty box rather than an inverted one.
    const std::int64_t left = std::max<std::int64_t>(g.x_of(e.start), GridGeometry::header_width - 1);
    const std::int64_t right = std::min<std::int64_t>(g.x_of(core::timeline_end(e)), g.width);
    const int y = g.y_of(e.track);
    // Inset from the row by one pixel at the top and two at the bottom, above the row line.
    return QRect(QPoint(static_cast<int>(left), y + 1),
                 QPoint(static_cast<int>(std::max(left, right)), y + g.row_height - 3));
}

GridView::GridView(core::ProgramState& state, WaveOverviews& overviews, QWidget* parent)
        : QWidget(parent), state_(state), overviews_(overviews) {
    setObjectName("gridView");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // the cursor and help follow the tool under the mouse
    // Room for the header plus 40 pixels of grid, and for the ruler plus the largest row.
    setMinimumSize(GridGeometry::header_width + 40, GridGeometry::ruler_height + core::RowHeight::largest);
    QFont small = font();
    small.setPixelSize(10);
    small.setStyleStrategy(QFont::NoAntialias);  // crisp at this size
    setFont(small);
    // Wave overviews that finish loading repaint the whole view.
    connect(&overviews_, &WaveOverviews::ready, this, qOverload<>(&QWidget::update));
}

core::GridGeometry GridView::gridGeometry() const {
    const core::GridScale scale =
        core::GridScale{state_.settings.grdzoom, state_.settings.grdfact}.checked();
    return {width(), height(), scale, row_height_, left_time_, top_track_};
}

void GridView::setLeftTime(std::uint32_t ms) {
    // An unchanged value ends here, so viewMoved fires only on a real move.
    if (ms == left_time_) return;
    left_time_ = ms;
    update();
    Q_EMIT viewMoved();
}

void GridView::setTopTrack(int track) {
    track = std::clamp(track, 0, GridGeometry::tracks - 1);
    if (track == top_track_) return;
    top_track_ = track;
    update();
    Q_EMIT viewMoved();
}

void GridView::setRowHeight(int pixels) {
    // Unlike the other setters, this one emits viewMoved even when the height is unchanged.
    row_height_ = std::clamp(pixels, core::RowHeight::smallest, core::RowHeight::largest);
    update();
    Q_EMIT viewMoved();
}

void GridView::setPosition(std::uint32_t ms) {
    const core::GridGeometry g = gridGeometry();
    // Both the old and the new cursor column are invalidated, so only those narrow strips repaint.
    updateCursorColumn(position_);
    position_ = ms;
    // A position outside the visible span recentres the view on it.
    if (ms < g.left_time || ms >= g.right_time())
        setLeftTime(g.centred_on(ms));
    updateCursorColumn(ms);
}

void GridView::followPlayback(std::uint32_t ms) {
    const std::uint16_t flags = displayFlags();
    // With neither follow bit set, the time is only stored and nothing repaints.
    if (!(flags & (cursor_follow | grid_follow))) {
        position_ = ms;
        return;
    }
    const core::GridGeometry g = gridGeometry();
    updateCursorColumn(position_);
    position_ = ms;
    // grid_follow recentres on every call; cursor_follow moves the left edge to the time only once
    // the time leaves the view, a page at a time.
    if (flags & grid_follow)
        setLeftTime(g.centred_on(ms));
    else if (ms < g.left_time || ms >= g.right_time())
        setLeftTime(ms);
    updateCursorColumn(ms);
}

void GridView::updateCursorColumn(std::uint32_t ms) {
    const std::int64_t x = gridGeometry().x_of(ms);
    // A strip 3 pixels wide around x covers the 1-pixel line.
    if (x >= GridGeometry::header_width && x < width()) update(static_cast<int>(x) - 1, 0, 3, height());
}

core::GridHit GridView::hitAt(QPoint point) const { return core::hit_test(gridGeometry(), point.x(), point.y()); }

void GridView::paintGrid(QPainter& painter, const QRect& dirty) const {
    painter.setFont(font());
    // A null rectangle means the whole widget.
    GridPainter(painter, gridGeometry(), state_, overviews_, position_).paint(dirty.isNull() ? rect() : dirty);
}

void GridView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintGrid(painter, event->rect());
    paintDrag(painter);
}

void GridView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const core::GridGeometry g = gridGeometry();
    const bool in_header = at.x() < GridGeometry::header_width;
    if (at.y() < GridGeometry::ruler_height) {
        // A left click on the corner opens the go-to menu; any button on the ruler right of the
        // headers passes on the time.
        if (in_header && event->button() == Qt::LeftButton)
            Q_EMIT cornerClicked(event->globalPosition().toPoint());
        else if (!in_header)
            Q_EMIT rulerClicked(static_cast<quint32>(g.time_at(at.x())), event->button());
        return;
    }
    const int track = g.track_at(at.y());
    // Clicks below the last track do nothing.
    if (track == GridGeometry::none) return;
    if (in_header)
        Q_EMIT headerClicked(track, event->button());
    else
        pressInGrid(event, hitAt(at));
}

void GridView::pressInGrid(QMouseEvent* event, const core::GridHit& hit) {
    if (event->button() == Qt::RightButton) {
        // A right click anywhere in the grid asks for the tool menu, whatever the tool.
        Q_EMIT toolMenuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    const bool alt = event->modifiers() & Qt::AltModifier;
    const std::uint16_t tool = toolAt(at);
    // Reset first, so a press that starts no drag leaves kind none and its release does nothing.
    drag_ = Drag{};
    drag_.from = drag_.to = at;
    drag_.alt = alt;
    if (tool == core::tool::start_edge || tool == core::tool::end_edge) {
        // A snapshot of all elements for the drag; the edge found indexes into it, as edgeTime and
        // paintDrag expect.
        drag_.elements = core::read_elements();
        const auto edge = core::edge_near(drag_.elements, hit.track, static_cast<std::uint32_t>(hit.time),
                                          msPerPixels(edge_pixels));
        if (!edge) return;
        drag_.kind = Drag::Kind::edge;
        drag_.edge = *edge;
    }
    else if (tool == core::tool::edit_select) {
        drag_.kind = Drag::Kind::band;
    }
    else if (tool == core::tool::move) {
        if (hit.element == GridGeometry::none) return;
        drag_.kind = Drag::Kind::move;
        drag_.elements = core::read_elements();
        drag_.anchor = hit.element;
    }
    else {
        const core::GridGeometry g = gridGeometry();
        // Pixels above the row's last pixel, 0 at the bottom; for example, a click 5 pixels above
        // that pixel gives 5.
        const int height = g.y_of(hit.track) + g.row_height - 1 - at.y();
        Q_EMIT toolClicked(hit, height, event->modifiers());
    }
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (drag_.kind == Drag::Kind::none) {
        // Without a drag, moving the mouse only updates the cursor and the help.
        showToolAt(at);
        return;
    }
    // The end point is kept inside the grid, so the rows and times read from it stay valid.
    drag_.to = confined(at);
    update();
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_.kind == Drag::Kind::none) return;
    drag_.to = confined(event->position().toPoint());
    drop(event->modifiers());
}

void GridView::drop(Qt::KeyboardModifiers modifiers) {
    // The drag is cleared before any signal goes out, so a repaint inside a slot draws no outline
    // and a new press starts clean.
    const Drag done = std::move(drag_);
    drag_ = Drag{};
    update();
    const core::GridGeometry g = gridGeometry();
    switch (done.kind) {
        case Drag::Kind::band: {
            const core::Band band{g.track_at(done.from.y()), g.track_at(done.to.y()),
                                  static_cast<std::uint32_t>(g.time_at(done.from.x())),
                                  static_cast<std::uint32_t>(g.time_at(done.to.x()))};
            Q_EMIT bandDropped(band, done.alt, modifiers);
            break;
        }
        // evenLocked is true when Alt was held at the press or at the release.
        case Drag::Kind::move: Q_EMIT moveDropped(movePlan(done), done.alt || (modifiers & Qt::AltModifier)); break;
        case Drag::Kind::edge: Q_EMIT edgeDropped(done.edge, edgeTime(done)); break;
        case Drag::Kind::none: break;
    }
}

QPoint GridView::confined(QPoint point) const {
    const core::GridGeometry g = gridGeometry();
    const int last_row = g.top_track + std::max(g.visible_tracks(), 1) - 1;
    const int bottom = std::min(g.y_of(last_row) + g.row_height, height()) - 1;
    // x is clamped to the width and y to the bottom of the last visible row or of the view; the
    // max keeps each range valid when the view is smaller than the headers or the ruler.
    return {std::clamp(point.x(), GridGeometry::header_width, std::max(width() - 1, GridGeometry::header_width)),
            std::clamp(point.y(), GridGeometry::ruler_height, std::max(bottom, GridGeometry::ruler_height))};
}

std::uint32_t GridView::msPerPixels(int pixels) const {
    const core::GridScale scale = gridGeometry().scale;
    // For example, 4 pixels at zoom 2 and factor 1 give 4*10*2/1 = 80 ms.
    return static_cast<std::uint32_t>(pixels * 10 * scale.zoom / scale.factor);
}

core::MovePlan GridView::movePlan(const Drag& drag) const {
    const core::GridGeometry g = gridGeometry();
    // The deltas are taken from where the drag began, so the plan is recomputed from the snapshot
    // each time.
    const std::int64_t time_delta = g.time_at(drag.to.x()) - g.time_at(drag.from.x());
    const int track_delta = g.track_at(drag.to.y()) - g.track_at(drag.from.y());
    return core::plan_move(drag.elements, drag.anchor, time_delta, track_delta, msPerPixels(snap_pixels));
}

// The edge follows the mouse from where it was caught.
qint64 GridView::edgeTime(const Drag& drag) const {
    const core::GridGeometry g = gridGeometry();
    const TrvElemRecord& e = drag.elements[static_cast<std::size_t>(drag.edge.element)];
    const std::int64_t caught = drag.edge.edge == core::Edge::start ? std::int64_t{e.start} : core::timeline_end(e);
    // Negative results are clamped to 0 ms before snapping.
    const std::int64_t time = std::max<std::int64_t>(caught + g.time_at(drag.to.x()) - g.time_at(drag.from.x()), 0);
    // The dragged element is left out of the snap targets, so it does not snap to itself.
    const std::int32_t ignored[] = {drag.edge.element};
    return core::snapped_time(drag.elements, e.track, static_cast<std::uint32_t>(time), msPerPixels(snap_pixels),
                              ignored);
}

// Outlines of where the elements go, or the band's rectangle.
void GridView::paintDrag(QPainter& painter) const {
    if (drag_.kind == Drag::Kind::none) return;
    const core::GridGeometry g = gridGeometry();
    painter.save();
    painter.setClipRect(GridGeometry::header_width, GridGeometry::ruler_height, width() - GridGeometry::header_width,
                        height() - GridGeometry::ruler_height);
    painter.setPen(QPen(drag_colour, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    if (drag_.kind == Drag::Kind::band) {
        // Normalized, so a drag up or to the left still draws.
        painter.drawRect(QRect(drag_.from, drag_.to).normalized());
    }
    else if (drag_.kind == Drag::Kind::move) {
        const core::MovePlan plan = movePlan(drag_);
        // Each planned element is outlined where the plan moves it.
        for (std::int32_t i : plan.elements)
            painter.drawRect(elementRect(g, core::moved(drag_.elements[static_cast<std::size_t>(i)], plan)));
    }
    else {
        const TrvElemRecord& e = drag_.elements[static_cast<std::size_t>(drag_.edge.element)];
        painter.drawRect(elementRect(g, core::edge_dragged(e, drag_.edge.edge, edgeTime(drag_))));
    }
    painter.restore();
}

std::uint16_t GridView::toolAt(QPoint point) const {
    const std::uint16_t tool = state_.tool;
    // Only edit_select and move change near an element's edge.
    if (tool != core::tool::edit_select && tool != core::tool::move) return tool;
    const core::GridHit hit = hitAt(point);
    if (hit.time == GridGeometry::none || hit.track == GridGeometry::none) return tool;
    const auto edge = core::edge_near(core::read_elements(), hit.track, static_cast<std::uint32_t>(hit.time),
                                      msPerPixels(edge_pixels));
    if (!edge) return tool;
    return edge->edge == core::Edge::start ? core::tool::start_edge : core::tool::end_edge;
}

void GridView::showTool() { showToolAt(mapFromGlobal(QCursor::pos())); }

void GridView::showToolAt(QPoint point) {
    const bool in_grid =
        point.x() >= GridGeometry::header_width && gridGeometry().track_at(point.y()) != GridGeometry::none;
    // 0 stands for no tool outside the grid.
    const std::uint16_t tool = in_grid ? toolAt(point) : 0;
    setCursor(in_grid ? tool_cursor(tool) : Qt::ArrowCursor);
    // The cursor is set on every move, but help is emitted only when the tool under the mouse
    // changes.
    if (tool == shown_tool_) return;
    shown_tool_ = tool;
    const std::string_view help = core::tool_help(tool);
    Q_EMIT toolHelp(QString::fromUtf8(help.data(), static_cast<qsizetype>(help.size())));
}

void GridView::leaveEvent(QEvent*) {
    // shown_tool_ 0 means the help is already cleared, so it is cleared only once on leave.
    if (shown_tool_ == 0) return;
    shown_tool_ = 0;
    Q_EMIT toolHelp({});
}

// A double click is not two clicks: a right double click must not switch a
// track off and on again.
void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton) return;
    const core::GridHit hit = hitAt(at);
    // A double click on a header opens the track dialog; in the grid only the edit tool opens an
    // element.
    if (at.x() < GridGeometry::header_width) {
        if (const int track = gridGeometry().track_at(at.y()); track != GridGeometry::none)
            Q_EMIT headerDoubleClicked(track);
    }
    else if (state_.tool == core::tool::edit && hit.element != GridGeometry::none)
        Q_EMIT elementDoubleClicked(hit.element);
}

void GridView::wheelEvent(QWheelEvent* event) {
    // One notch is 120: for example, a delta of +240 moves the top track up by two, and partial
    // notches under 120 are dropped.
    const int rows = event->angleDelta().y() / 120;
    if (rows) setTopTrack(top_track_ - rows);
}

// The pane resyncs its scroll bars on viewMoved, since a resize changes the visible span and the
// number of rows.
void GridView::resizeEvent(QResizeEvent*) { Q_EMIT viewMoved(); }

}  // namespace ui
