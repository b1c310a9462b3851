// Rotary knob: the scale runs clockwise over the top for 270 degrees from the
// minimum at the lower left to the maximum at the lower right.

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

#include "drawing.h"
#include "kcl32.h"
#include "message_args.h"

namespace kcl {
namespace {

// Degrees per radian, a little above the exact value so that the compass
// directions truncate to whole degrees (-90 straight up, not -89).
constexpr double degrees_per_radian = 57.3;
// In screen coordinates y grows downward, so a larger angle turns clockwise; 3π/4 is the lower
// left and fraction 0.5 gives 3π/4 + 3π/4 = 3π/2, straight up.
constexpr double scale_start = 3 * std::numbers::pi / 4;  // lower left
constexpr double scale_sweep = 3 * std::numbers::pi / 2;  // 270 degrees

// The angle of the dead zone at the bottom snaps to the nearer end.
int snapOutOfDeadZone(int angle) {
    // Degrees come from atan2 on screen, so 90 is straight down and the dead zone is 45 to 135: 60
    // snaps to 45, the maximum end, and 100 snaps to 135, the minimum end.
    if (angle > 45 && angle <= 90) return 45;
    if (angle > 90 && angle < 135) return 135;
    return angle;
}

// An empty palette returns the bitmap unchanged. Otherwise the bitmap becomes 8-bit indexed in
// those colours and keeps the source's device pixel ratio, so its logical size stays the same.
QPixmap inColours(const QPixmap& bitmap, const QList<QRgb>& colours) {
    if (colours.isEmpty()) return bitmap;
    QImage mapped = bitmap.toImage().convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither);
    QPixmap shown = QPixmap::fromImage(mapped);
    shown.setDevicePixelRatio(bitmap.devicePixelRatio());
    return shown;
}

constexpr int arc_units = 16;  // QPainter arcs count in 1/16 degree

}  // namespace

Knob::Knob(QWidget* parent, int identifier, std::uint32_t style)
    : RangeControl(parent, identifier, style, knob_notifications,
                   {knob_message::paint_context, knob_message::paint_notifications}, SamePosition::refused) {}

// Dropping face_ makes face() repaint the cached face with the new colour.
void Knob::setFirstColour(const QColor& colour, bool redraw) {
    first_colour_ = colour;
    face_ = QPixmap();
    if (redraw) update();
}

void Knob::setSecondColour(const QColor& colour, bool redraw) {
    second_colour_ = colour;
    face_ = QPixmap();
    if (redraw) update();
}

// A null bitmap is refused and the old one is kept. A bitmap that is set replaces the painted face
// in draw().
Result Knob::setBitmap(const QPixmap& bitmap, bool redraw) {
    if (bitmap.isNull()) return Result::bad_argument;
    bitmap_ = bitmap;
    face_ = QPixmap();
    refreshShownBitmap();
    if (redraw) update();
    return Result::ok;
}

Result Knob::setColourTable(const QList<QRgb>& colours, bool redraw) {
    // An 8-bit indexed image holds at most 256 colours.
    if (colours.isEmpty() || colours.size() > 256) return Result::bad_argument;
    colour_table_ = colours;
    refreshShownBitmap();
    if (redraw) update();
    return Result::ok;
}

void Knob::refreshShownBitmap() {
    if (!bitmap_.isNull()) shown_bitmap_ = inColours(bitmap_, colour_table_);
}

QPointF Knob::centre() const { return {width() / 2.0, height() / 2.0}; }

double Knob::radius() const { return std::min(width(), height()) / 2.0; }

QPointF Knob::scalePoint(double fraction) const {
    const double angle = scale_start + scale_sweep * fraction;
    return centre() + radius() * QPointF(std::cos(angle), std::sin(angle));
}

// Example with minimum 0 and span 100: a point straight above gives -90 degrees, ((-90 - 135) %
// 360 + 360) % 360 = 135 degrees from the start, and 100 * 135 / 270 = 50, truncated. A reversed
// knob counts down from the maximum instead.
int Knob::positionAt(QPointF point) const {
    const QPointF offset = point - centre();
    const int angle = snapOutOfDeadZone(static_cast<int>(std::atan2(offset.y(), offset.x()) * degrees_per_radian));
    const int clockwise_from_start = ((angle - 135) % 360 + 360) % 360;
    const long long steps = span() * clockwise_from_start / 270;
    return clamped(isReversed() ? maximum() - steps : minimum() + steps);
}

// The arrows step by one in value whatever the reversal. Widening to long long keeps position() ±
// 1 from overflowing before clamped() limits it.
std::optional<int> Knob::positionForKey(int key) const {
    switch (key) {
        case Qt::Key_Home:
            return middle();
        case Qt::Key_PageUp:
            return maximum();
        case Qt::Key_PageDown:
            return minimum();
        case Qt::Key_Left:
            return clamped(static_cast<long long>(position()) - 1);
        case Qt::Key_Right:
            return clamped(static_cast<long long>(position()) + 1);
        default:
            return std::nullopt;
    }
}

bool Knob::startDragAt(QPoint) {
    beginDrag();
    setFocus(Qt::MouseFocusReason);
    return true;
}

std::optional<int> Knob::dragPositionAt(QPoint point) { return positionAt(point); }

// The face is rebuilt only when it is missing or when the logical size or device pixel ratio has
// changed. The pixmap is sized in physical pixels, size times ratio.
const QPixmap& Knob::face() {
    const qreal ratio = devicePixelRatioF();
    if (face_.isNull() || face_.deviceIndependentSize() != QSizeF(size()) || face_.devicePixelRatio() != ratio) {
        face_ = QPixmap(size() * ratio);
        face_.setDevicePixelRatio(ratio);
        QPainter painter(&face_);
        drawFace(painter);
    }
    return face_;
}

// The disc drawn afterwards covers the middle of the lines and leaves ticks at every sixth of the
// scale. Fractions 0 and 4/6 lie opposite each other (135 and 315 degrees), as do 2/6 and 1; the
// horizontal line marks 1/6 and 5/6, and the half vertical line marks only 1/2.
void Knob::drawFace(QPainter& painter) const {
    painter.fillRect(rect(), colourFromBgr(0xC0C0C0));
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF middle_point = centre();
    painter.setPen(QPen(second_colour_, 1));
    painter.drawLine(scalePoint(0), scalePoint(4.0 / 6));
    painter.drawLine(scalePoint(2.0 / 6), scalePoint(1));
    painter.drawLine(QPointF(middle_point.x(), 0), middle_point);
    painter.drawLine(QPointF(0, middle_point.y()), QPointF(width(), middle_point.y()));

    const double r = radius();
    QRectF disc(middle_point - QPointF(r, r), QSizeF(2 * r, 2 * r));
    disc.adjust(4, 4, -4, -4);
    painter.setPen(kit().grey_pen);
    painter.setBrush(kit().grey_pen.color());
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    // Qt arcs start at 3 o'clock and run counterclockwise, so white from 45 to 225 degrees lights
    // the upper left of each ring and grey shades the lower right.
    for (int ring = 0; ring < 2; ++ring) {
        disc.adjust(1, 1, -1, -1);
        painter.setPen(kit().white_pen);
        painter.drawArc(disc, 45 * arc_units, 180 * arc_units);
        painter.setPen(kit().grey_pen);
        painter.drawArc(disc, 225 * arc_units, 180 * arc_units);
    }
    disc.adjust(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(first_colour_);
    painter.drawEllipse(disc);
}

void Knob::draw(QPainter& painter, const QRect&) {
    if (bitmap_.isNull()) {
        painter.drawPixmap(0, 0, face());
    } else {
        painter.drawPixmap(rect(), shown_bitmap_);
    }
    // This is 0 at the minimum and 1 at the maximum; a reversed knob mirrors it for the pointer.
    const double fraction = static_cast<double>(position() - minimum()) / static_cast<double>(span());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(hasFocus() ? kit().red_pen : QPen(second_colour_, kit().red_pen.widthF()));
    painter.drawLine(centre(), scalePoint(isReversed() ? 1 - fraction : fraction));
}

// first is the setters' redraw flag; second holds a BGR colour or the address of a pixmap or
// colour table. The getters answer the address of the knob's own member, or 0 when it is unset.
std::intptr_t Knob::message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) {
    using namespace detail;
    namespace m = knob_message;
    const auto bgr = static_cast<std::uint32_t>(second);
    switch (number) {
        case m::set_first_colour:
            setFirstColour(colourFromBgr(bgr), flag(first));
            return 0;
        case m::get_first_colour:
            return bgrFromColour(first_colour_);
        case m::set_second_colour:
            setSecondColour(colourFromBgr(bgr), flag(first));
            return 0;
        case m::get_second_colour:
            return bgrFromColour(second_colour_);
        case m::set_bitmap: {
            const auto* bitmap = pointer<const QPixmap>(second);
            return answer(bitmap ? setBitmap(*bitmap, flag(first)) : Result::bad_argument);
        }
        case m::get_bitmap:
            return pixmapAnswer(bitmap_);
        case m::set_colour_table: {
            const auto* colours = pointer<const QList<QRgb>>(second);
            return answer(colours ? setColourTable(*colours, flag(first)) : Result::bad_argument);
        }
        case m::get_colour_table:
            return colour_table_.isEmpty() ? 0 : fromPointer(&colour_table_);
        default:
            return RangeControl::message(number, first, second);
    }
}

}  // namespace kcl
