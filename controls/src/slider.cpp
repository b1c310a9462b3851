// Linear slider: a thumb on a track, optionally with the position as text
// at the far end.

#include <QCursor>
#include <QFontMetrics>
#include <QPainter>

#include <cstring>

#include "drawing.h"
#include "kcl32.h"
#include "message_args.h"

namespace kcl {
namespace {

// Padding on each side of the value text box.
constexpr int text_margin = 2;
constexpr int groove_thickness = 4;
// The least default thumb length; an explicit length from the style values may be smaller.
constexpr int smallest_thumb = 6;

// Rounded quotient of non-negative numbers.
long long roundedDivision(long long numerator, long long denominator) {
    // Adds half the denominator before dividing, so 7 / 2 gives 4 and 5 / 4 gives 1.
    return (numerator + denominator / 2) / denominator;
}

// One %i or %d conversion, with optional flags "-+ 0" and a width of up to
// two digits; "%%" anywhere.
bool isIntegerFormat(const QString& format) {
    // This guards QString::asprintf, which gets exactly one int. "%+3d%%" passes, while "%d %d"
    // (two conversions), "%5.2f", "%123d" (three width digits) and a trailing "%" all fail. The
    // loop's own ++i steps past the conversion letter or past the second % of "%%".
    int conversions = 0;
    const qsizetype size = format.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (format[i] != u'%') continue;
        if (++i < size && format[i] == u'%') continue;
        while (i < size && QStringView(u"-+ 0").contains(format[i])) ++i;
        for (int digits = 0; i < size && digits < 2 && format[i].isDigit(); ++digits) ++i;
        if (i >= size || (format[i] != u'd' && format[i] != u'i')) return false;
        ++conversions;
    }
    return conversions == 1;
}

QPoint confinedTo(const QRect& area, QPoint point) {
    return {std::clamp(point.x(), area.left(), area.right()), std::clamp(point.y(), area.top(), area.bottom())};
}

// The style value each pair of messages sets and gets.
struct StyleValueMessages {
    std::uint32_t set;
    std::uint32_t get;
    std::size_t index;
};
// Lets message() answer all five set and get pairs in one loop instead of ten switch cases.
constexpr std::array<StyleValueMessages, 5> style_value_messages{{
    {slider_message::set_style_0, slider_message::get_style_0, 0},
    {slider_message::set_style_1, slider_message::get_style_1, 1},
    {slider_message::set_style_2, slider_message::get_style_2, 2},
    {slider_message::set_style_3, slider_message::get_style_3, 3},
    {slider_message::set_style_4, slider_message::get_style_4, 4},
}};

}  // namespace

// Reversal starts from the style bit and can later change through setReversed.
Slider::Slider(QWidget* parent, int identifier, std::uint32_t style)
    : RangeControl(parent, identifier, style, slider_notifications,
                   {slider_message::paint_context, slider_message::paint_notifications}, SamePosition::accepted),
      reversed_((style & style_reversed) != 0) {}

void Slider::setReversed(bool reversed, bool redraw) {
    reversed_ = reversed;
    if (redraw) update();
}

// An index out of range is refused and nothing changes; styleValue answers 0 for such an index.
Result Slider::setStyleValue(std::size_t index, std::uint32_t value, bool redraw) {
    if (index >= style_value_count) return Result::bad_argument;
    style_values_[index] = value;
    if (redraw) update();
    return Result::ok;
}

std::uint32_t Slider::styleValue(std::size_t index) const {
    return index < style_value_count ? style_values_[index] : 0;
}

void Slider::setStyleValues(std::span<const std::uint32_t, style_value_count> values, bool redraw) {
    std::copy(values.begin(), values.end(), style_values_.begin());
    if (redraw) update();
}

// Zero is allowed and draws no frame; negative widths are refused.
Result Slider::setBorderWidth(int width, bool redraw) {
    if (width < 0) return Result::bad_argument;
    border_width_ = width;
    if (redraw) update();
    return Result::ok;
}

// The old text settings stay when the format is not a single integer conversion or the font has no
// positive height, because layout() and drawValueText() both rely on these.
Result Slider::setValueText(const ValueText& value_text, bool redraw) {
    if (!isIntegerFormat(value_text.format) || QFontMetrics(value_text.font).height() <= 0) {
        return Result::text_not_measurable;
    }
    value_text_ = value_text;
    if (redraw) update();
    return Result::ok;
}

void Slider::setThumbBitmap(const QPixmap& bitmap, bool redraw) {
    thumb_bitmap_ = bitmap;
    if (redraw) update();
}

void Slider::setTrackBitmap(const QPixmap& bitmap, bool redraw) {
    track_bitmap_ = bitmap;
    if (redraw) update();
}

QString Slider::formattedPosition(int value) const {
    return QString::asprintf(value_text_.format.toUtf8().constData(), value);
}

// Splits the area inside the border into the track and, with style_value_text, a text box at the
// far end. A horizontal box is as wide as the wider of the formatted minimum and maximum plus
// margins: widths 20 and 26 give 26 + 4 = 30, right-aligned. A vertical box is the font height
// plus 4, placed at the bottom. What remains is the track, or an empty rectangle when border and
// text leave nothing.
Slider::Layout Slider::layout() const {
    Layout result;
    QRect inner = rect().adjusted(border_width_, border_width_, -border_width_, -border_width_);
    if (style() & style_value_text) {
        const QFontMetrics metrics(value_text_.font);
        if (isHorizontal()) {
            const int widest = std::max(metrics.horizontalAdvance(formattedPosition(minimum())),
                                        metrics.horizontalAdvance(formattedPosition(maximum())));
            result.text = QRect(inner.right() + 1 - widest - 2 * text_margin, inner.top(), widest + 2 * text_margin,
                                inner.height());
            inner.setRight(result.text.left() - 1);
        } else {
            const int tall = metrics.height() + 2 * text_margin;
            result.text = QRect(inner.left(), inner.bottom() + 1 - tall, inner.width(), tall);
            inner.setBottom(result.text.top() - 1);
        }
    }
    result.track = inner.isValid() ? inner : QRect(inner.topLeft(), QSize(0, 0));
    result.length = isHorizontal() ? result.track.width() : result.track.height();
    const int thickness = isHorizontal() ? result.track.height() : result.track.width();
    // A nonzero value chooses the thumb length. Otherwise the length is half the track's thickness
    // but at least smallest_thumb, so thickness 20 gives 10 and thickness 8 gives 6. The result is
    // never longer than the track.
    const std::uint32_t chosen = style_values_[5];
    const long long wanted = chosen > 0 ? chosen : std::max(thickness / 2, smallest_thumb);
    result.thumb_length = static_cast<int>(std::min<long long>(wanted, result.length));
    return result;
}

int Slider::thumbOffset(const Layout& layout) const {
    // Steps are counted from the start end of the track, the top or left, which holds the maximum
    // when reversed. Example with range 0 to 100, position 25 and travel 80: 25 * 80 / 100 = 20
    // pixels.
    const long long steps = reversed_ ? maximum() - position() : position() - static_cast<long long>(minimum());
    return static_cast<int>(roundedDivision(steps * layout.travel(), span()));
}

QRect Slider::thumbRect() const { return thumbRect(layout()); }

QRect Slider::thumbRect(const Layout& layout) const {
    const int offset = thumbOffset(layout);
    const QRect& track = layout.track;
    return isHorizontal() ? QRect(track.left() + offset, track.top(), layout.thumb_length, track.height())
                          : QRect(track.left(), track.top() + offset, track.width(), layout.thumb_length);
}

QPoint Slider::thumbCentre(const Layout& layout) const {
    const int along = thumbOffset(layout) + layout.thumb_length / 2;
    const QRect& track = layout.track;
    return isHorizontal() ? QPoint(track.left() + along, track.center().y())
                          : QPoint(track.center().x(), track.top() + along);
}

// The inverse of thumbOffset. The point is taken as the thumb's centre, so half the thumb is
// subtracted before clamping to the travel. Example with track left 10, thumb 10, travel 80 and
// range 0 to 100: x = 55 gives 45 - 5 = 40, and round(100 * 40 / 80) = 50. With no travel the
// position stays.
int Slider::positionAt(const Layout& layout, QPoint point) const {
    const int travel = layout.travel();
    if (travel == 0) return position();
    const int from_start = isHorizontal() ? point.x() - layout.track.left() : point.y() - layout.track.top();
    const long long offset = std::clamp(from_start - layout.thumb_length / 2, 0, travel);
    const long long steps = roundedDivision(span() * offset, travel);
    return clamped(reversed_ ? maximum() - steps : minimum() + steps);
}

// far_end differs from reversed_ exactly when the maximum is meant, so a reversed slider swaps
// which end holds the maximum.
int Slider::endPosition(bool far_end) const { return far_end != reversed_ ? maximum() : minimum(); }

// A positive direction moves the thumb toward the far end, which lowers the value when reversed.
// The long long sum cannot overflow before clamped() limits it.
int Slider::steppedToward(int direction) const {
    return clamped(static_cast<long long>(position()) + (reversed_ ? -direction : direction));
}

// Page Up goes to the top of a vertical slider and to the right end of a
// horizontal one; arrows move the thumb the way they point.
std::optional<int> Slider::positionForKey(int key) const {
    const bool horizontal = isHorizontal();
    switch (key) {
        case Qt::Key_Home:
            return middle();
        case Qt::Key_PageUp:
            return endPosition(horizontal);
        case Qt::Key_PageDown:
            return endPosition(!horizontal);
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Arrows across the slider's axis are left unhandled.
            if (!horizontal) return std::nullopt;
            return steppedToward(key == Qt::Key_Right ? 1 : -1);
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (horizontal) return std::nullopt;
            return steppedToward(key == Qt::Key_Down ? 1 : -1);
        default:
            return std::nullopt;
    }
}

// Only a press on the thumb starts a drag. The cursor jumps to the thumb's centre, which is
// recorded as the last drag point, so the first move maps back to the current position instead of
// jumping by the grab offset.
bool Slider::startDragAt(QPoint point) {
    const Layout current = layout();
    if (!thumbRect(current).contains(point)) return false;
    setFocus(Qt::MouseFocusReason);
    last_drag_point_ = thumbCentre(current);
    QCursor::setPos(mapToGlobal(last_drag_point_));
    beginDrag();
    return true;
}

// The cursor stays on the track while dragging: when it leaves, it is put
// back at the nearest point of the track.
std::optional<int> Slider::dragPositionAt(QPoint point) {
    const Layout current = layout();
    const QPoint confined = confinedTo(current.track, point);
    // Confining uses the whole track, including its ends beyond the thumb's travel; positionAt
    // clamps those ends to the end positions.
    if (confined != point) QCursor::setPos(mapToGlobal(confined));
    // Moving the cursor comes back as a move to where it already is.
    if (confined == last_drag_point_) return std::nullopt;
    last_drag_point_ = confined;
    return positionAt(current, confined);
}

// Order matters: each step paints over the last, going from background and frame to track, thumb
// and text.
void Slider::draw(QPainter& painter, const QRect&) {
    const Layout current = layout();
    painter.fillRect(rect(), styleColour(0));
    detail::drawBevel(painter, rect(), styleColour(1), styleColour(2), border_width_);
    drawTrack(painter, current);
    drawThumb(painter, current);
    if (style() & style_value_text) drawValueText(painter, current);
}

void Slider::drawTrack(QPainter& painter, const Layout& layout) const {
    if (!track_bitmap_.isNull()) {
        painter.drawPixmap(layout.track, track_bitmap_);
        return;
    }
    const QRect& track = layout.track;
    const int half_thumb = layout.thumb_length / 2;
    // The groove starts half a thumb in and runs for the travel's length, so it spans exactly the
    // path of the thumb's centre; it is centred across the track.
    const QRect groove = isHorizontal() ? QRect(track.left() + half_thumb, track.center().y() - groove_thickness / 2,
                                                layout.travel(), groove_thickness)
                                        : QRect(track.center().x() - groove_thickness / 2, track.top() + half_thumb,
                                                groove_thickness, layout.travel());
    painter.fillRect(groove, styleColour(3));
}

void Slider::drawThumb(QPainter& painter, const Layout& layout) const {
    const QRect thumb = thumbRect(layout);
    if (!thumb_bitmap_.isNull()) {
        painter.drawPixmap(thumb, thumb_bitmap_);
        return;
    }
    painter.fillRect(thumb, styleColour(4));
    // Uses the frame's colours in swapped order, so the thumb's bevel is lit and shaded opposite
    // to the outer frame.
    detail::drawBevel(painter, thumb, styleColour(2), styleColour(1), 2);
    const QPoint centre = thumbCentre(layout);
    // The centre line is red while focused; otherwise it takes the groove colour at the same
    // width.
    painter.setPen(hasFocus() ? kit().red_pen : QPen(styleColour(3), kit().red_pen.widthF()));
    if (isHorizontal()) {
        painter.drawLine(QPointF(centre.x(), thumb.top() + 3), QPointF(centre.x(), thumb.bottom() - 2));
    } else {
        painter.drawLine(QPointF(thumb.left() + 3, centre.y()), QPointF(thumb.right() - 2, centre.y()));
    }
}

void Slider::drawValueText(QPainter& painter, const Layout& layout) const {
    painter.fillRect(layout.text, value_text_.background);
    painter.setFont(value_text_.font);
    painter.setPen(value_text_.text);
    painter.drawText(layout.text, Qt::AlignCenter, formattedPosition(position()));
}

// first is the setters' redraw flag and second the value or an address. The five style pairs are
// matched before the switch, and their getters answer the raw value. The block setter reads
// sizeof(StyleValues) bytes from its address; the block getter writes them only when first equals
// that size. A bitmap setter given 0 clears the bitmap, which brings back the painted thumb or
// track.
std::intptr_t Slider::message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) {
    using namespace detail;
    namespace m = slider_message;
    const auto value = static_cast<std::uint32_t>(second);
    for (const StyleValueMessages& pair : style_value_messages) {
        if (number == pair.set) return answer(setStyleValue(pair.index, value, flag(first)));
        if (number == pair.get) return style_values_[pair.index];
    }
    switch (number) {
        case m::set_reversed:
            setReversed(second != 0, flag(first));
            return 0;
        case m::get_reversed:
            return reversed_ ? 1 : 0;
        case m::set_border_width: {
            // Values outside int are refused here, and negative ones by setBorderWidth.
            const std::optional<int> width = toInt(second);
            return answer(width ? setBorderWidth(*width, flag(first)) : Result::bad_argument);
        }
        case m::get_border_width:
            return border_width_;
        case m::set_style_block: {
            const auto* block = pointer<const std::byte>(second);
            if (!block) return answer(Result::bad_argument);
            StyleValues values;
            std::memcpy(values.data(), block, sizeof values);
            setStyleValues(values, flag(first));
            return 0;
        }
        case m::get_style_block: {
            auto* block = pointer<std::byte>(second);
            if (!block || first != sizeof(StyleValues)) return answer(Result::bad_argument);
            std::memcpy(block, style_values_.data(), sizeof(StyleValues));
            return 0;
        }
        case m::set_value_text: {
            const auto* value_text = pointer<const ValueText>(second);
            return answer(value_text ? setValueText(*value_text, flag(first)) : Result::bad_argument);
        }
        case m::get_value_text: {
            auto* destination = pointer<ValueText>(second);
            if (!destination) return answer(Result::bad_argument);
            *destination = value_text_;
            return 0;
        }
        case m::set_thumb_bitmap:
            setThumbBitmap(pixmapOrNone(second), flag(first));
            return 0;
        case m::set_track_bitmap:
            setTrackBitmap(pixmapOrNone(second), flag(first));
            return 0;
        case m::get_thumb_bitmap:
            return pixmapAnswer(thumb_bitmap_);
        case m::get_track_bitmap:
            return pixmapAnswer(track_bitmap_);
        default:
            return RangeControl::message(number, first, second);
    }
}

}  // namespace kcl
