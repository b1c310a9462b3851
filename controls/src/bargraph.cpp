// Level bar: a black field in a sunken frame; the bar is tiled in one pattern
// up to the limit and in another beyond it. The field lives in an off-screen
// image so that a new value only draws the strip between the old and the new
// bar end.

#include <QPainter>

#include "drawing.h"
#include "kcl32.h"
#include "message_args.h"

namespace kcl {
namespace {

// trackRect shrinks the widget rectangle by this on every side, so a level bar 100 pixels wide has
// a track 96 pixels wide.
constexpr int frame_inset = 2;  // the frame line and one black pixel

// Drops the remainder so the bar always ends on a whole segment; if bar_segment is 4, as
// barLength's multiple of 4 implies, a length of 37 becomes 36. Callers pass only lengths of zero
// and up.
int roundedDownToSegment(long long length) { return static_cast<int>(length - length % detail::bar_segment); }

}  // namespace

Bargraph::Bargraph(QWidget* parent, int identifier, std::uint32_t style)
    : Control(parent, identifier, style, bargraph_notifications,
              {bargraph_message::paint_context, bargraph_message::paint_notifications}) {}

// The value is clamped into the new range, but the limit is kept even when it now lies outside;
// barLength clamps it when the bar is drawn. The whole field is rebuilt at the next paint.
Result Bargraph::setRange(int minimum, int maximum) {
    if (minimum >= maximum) return Result::empty_range;
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = std::clamp(value_, minimum_, maximum_);
    redrawAll();
    return Result::ok;
}

Result Bargraph::setLimit(int limit) {
    if (limit < minimum_ || limit > maximum_) return Result::limit_out_of_range;
    limit_ = limit;
    redrawAll();
    return Result::ok;
}

// When the field is stale, the next paint rebuilds it whole and syncs drawn_value_, so only a
// repaint is queued. Otherwise only the pixels between the old and new bar ends change. With a
// 96-pixel track, range 0 to 128, and a value going from 64 to 96, the strip runs from 48 to 72. A
// change inside one segment gives equal lengths and draws nothing.
Result Bargraph::setValue(int value) {
    if (value == value_ || value < minimum_ || value > maximum_) return Result::refused;
    value_ = value;
    if (field_stale_) {
        update();
        return Result::ok;
    }
    const int from = barLength(drawn_value_);
    const int to = barLength(value_);
    // Updated even when the lengths match, so the next strip starts from the value now shown.
    drawn_value_ = value_;
    if (from != to) {
        const QRect strip = segment(std::min(from, to), std::max(from, to));
        // Paints straight into the off-screen field, outside any paint event; the window then
        // copies only the strip. Because drawBar blackens its clip first, shrinking and growing
        // are handled alike.
        QPainter painter(&field_);
        drawBar(painter, strip);
        update(strip);
    }
    return Result::ok;
}

// Only marks the field stale. With redraw false, the picture appears at the next paint, and
// setValue takes its stale path until then.
void Bargraph::setOffBitmap(const QPixmap& bitmap, bool redraw) {
    off_bitmap_ = bitmap;
    field_stale_ = true;
    if (redraw) update();
}

void Bargraph::setOnBitmap(const QPixmap& bitmap, bool redraw) {
    on_bitmap_ = bitmap;
    field_stale_ = true;
    if (redraw) update();
}

void Bargraph::rereadBitmapSizes() { redrawAll(); }

void Bargraph::redrawAll() {
    field_stale_ = true;
    update();
}

// With user pictures, the track is the picture's logical size anchored at the inner top-left and
// cut to the inner area. The on picture sets the size when both exist.
QRect Bargraph::trackRect() const {
    const QRect inner = rect().adjusted(frame_inset, frame_inset, -frame_inset, -frame_inset);
    if (!hasUserBitmaps()) return inner;
    const QPixmap& picture = on_bitmap_.isNull() ? off_bitmap_ : on_bitmap_;
    return QRect(inner.topLeft(), picture.deviceIndependentSize().toSize()).intersected(inner);
}

// Scales the clamped offset from the minimum over the range. long long keeps length times steps
// and maximum minus minimum from overflowing int. For a 96-pixel track, range 0 to 128 and value
// 100, this is 96·100/128 = 75, rounded down to 72 if segments are 4.
int Bargraph::barLength(int value) const {
    const QRect track = trackRect();
    const long long length = isVertical() ? track.height() : track.width();
    const long long steps = std::clamp(value, minimum_, maximum_) - static_cast<long long>(minimum_);
    return roundedDownToSegment(length * steps / (static_cast<long long>(maximum_) - minimum_));
}

// The part of the track from `from` to `to` pixels along the bar, which
// grows to the right, or upwards when vertical.
QRect Bargraph::segment(int from, int to) const {
    const QRect track = trackRect();
    // QRect's bottom is inclusive, so bottom()+1 is the first row below the track, and a segment
    // from 0 ends flush with the track's bottom edge.
    if (isVertical()) return QRect(track.left(), track.bottom() + 1 - to, track.width(), to - from);
    return QRect(track.left() + from, track.top(), to - from, track.height());
}

// The dirty rectangle is ignored because the painter already clips to the paint event's region.
// The field is rebuilt when it is stale, resized, or moved to a screen with another pixel ratio.
// It is allocated in device pixels and tagged with the ratio so it is drawn at logical size.
void Bargraph::draw(QPainter& painter, const QRect&) {
    const qreal ratio = devicePixelRatioF();
    if (field_stale_ || field_.deviceIndependentSize() != QSizeF(size()) || field_.devicePixelRatio() != ratio) {
        field_ = QPixmap(size() * ratio);
        field_.setDevicePixelRatio(ratio);
        QPainter field_painter(&field_);
        drawField(field_painter);
        field_stale_ = false;
        // The rebuilt field shows value_, so later strips are measured from it.
        drawn_value_ = value_;
    }
    painter.drawPixmap(0, 0, field_);
}

void Bargraph::drawField(QPainter& painter) const {
    painter.fillRect(rect(), Qt::black);
    detail::drawBevel(painter, rect(), QColor(0x80, 0x80, 0x80), Qt::white, 1);
    drawBar(painter, trackRect());
}

// save and restore keep this clip, and the brush origin set by drawTiles, from reaching the
// caller's painter. Without user pictures, tiles above the limit are drawn only when the bar
// passes the limit.
void Bargraph::drawBar(QPainter& painter, const QRect& clip) const {
    painter.save();
    painter.setClipRect(clip);
    const QRect track = trackRect();
    painter.fillRect(track, Qt::black);
    const int length = barLength(value_);
    if (hasUserBitmaps()) {
        if (!off_bitmap_.isNull()) painter.drawPixmap(track.topLeft(), off_bitmap_);
        // IntersectClip keeps the caller's strip while also stopping the on picture at the bar's
        // end.
        painter.setClipRect(segment(0, length), Qt::IntersectClip);
        if (!on_bitmap_.isNull()) painter.drawPixmap(track.topLeft(), on_bitmap_);
    } else {
        const int limit_length = barLength(limit_);
        const detail::BarTiles& tiles = isVertical() ? kit().vertical : kit().horizontal;
        drawTiles(painter, segment(0, std::min(length, limit_length)), tiles.below_limit);
        if (length > limit_length) drawTiles(painter, segment(limit_length, length), tiles.above_limit);
    }
    painter.restore();
}

// Tiles start at the bar's base so that every segment is lit the same way.
void Bargraph::drawTiles(QPainter& painter, const QRect& area, const QPixmap& tile) const {
    const QRect track = trackRect();
    painter.setBrushOrigin(isVertical() ? QPoint(track.left(), track.bottom() + 1) : track.topLeft());
    painter.fillRect(area, QBrush(tile));
}

// A second parameter that toInt cannot take is answered as the typed setter would refuse it.
// Picture messages always return 0. Other numbers fall through to the shared paint messages.
std::intptr_t Bargraph::message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) {
    using namespace detail;
    namespace m = bargraph_message;
    switch (number) {
        case m::set_range: {
            const auto [low, high] = unpackLowHigh(second);
            return answer(setRange(low, high));
        }
        case m::set_limit: {
            const std::optional<int> limit = toInt(second);
            return answer(limit ? setLimit(*limit) : Result::limit_out_of_range);
        }
        case m::set_value: {
            const std::optional<int> value = toInt(second);
            return answer(value ? setValue(*value) : Result::refused);
        }
        case m::reread_bitmaps:
            rereadBitmapSizes();
            return 0;
        case m::set_off_bitmap:
            setOffBitmap(pixmapOrNone(second), flag(first));
            return 0;
        case m::set_on_bitmap:
            setOnBitmap(pixmapOrNone(second), flag(first));
            return 0;
        default:
            return Control::message(number, first, second);
    }
}

}  // namespace kcl
