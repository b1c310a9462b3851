// What knob, slider and level bar share: notifications, paint notifications,
// and for knob and slider the range, the position, dragging and keys.

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "drawing.h"
#include "kcl32.h"
#include "message_args.h"

namespace kcl {

// kit_ shares ownership of the drawing kit, so the kit lives at least as long as the control.
Control::Control(QWidget* parent, int identifier, std::uint32_t style, const NotificationCodes& codes,
                 const PaintMessages& paint_messages)
    : QWidget(parent),
      identifier_(identifier),
      style_(style),
      codes_(codes),
      paint_messages_(paint_messages),
      kit_(detail::acquireDrawingKit()) {
    // Every pixel is drawn by the control: no background to fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Control::~Control() = default;

// The context answer is null outside a paint notification. The notifications message reads only
// the first parameter and, like unknown numbers, returns 0.
std::intptr_t Control::message(std::uint32_t number, std::uintptr_t first, std::intptr_t) {
    if (number == paint_messages_.context) return detail::fromPointer(paint_context_);
    if (number == paint_messages_.notifications) setPaintNotifications(detail::flag(first));
    return 0;
}

// A member pointer lets one routine serve every event. A code of 0, such as the level bar's press
// and focus codes, emits nothing.
void Control::notify(int NotificationCodes::*event) {
    const int code = codes_.*event;
    if (code != 0) emit notified(code, identifier_, this);
}

// While notifications run, slots connected to notified can fetch this painter and draw under or
// over the control's own drawing. It is reset afterwards so no pointer to the finished painter
// stays reachable.
void Control::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!paint_notifications_) {
        draw(painter, event->rect());
        return;
    }
    paint_context_ = &painter;
    notify(&NotificationCodes::before_paint);
    draw(painter, event->rect());
    notify(&NotificationCodes::after_paint);
    paint_context_ = nullptr;
}

RangeControl::RangeControl(QWidget* parent, int identifier, std::uint32_t style, const NotificationCodes& codes,
                           const PaintMessages& paint_messages, SamePosition same_position)
    : Control(parent, identifier, style, codes, paint_messages), same_position_(same_position) {
    setFocusPolicy(Qt::TabFocus);  // clicks take the focus only where the control says so
}

// The position is clamped into the new range without any notification.
Result RangeControl::setRange(int minimum, int maximum, bool redraw) {
    if (minimum >= maximum) return Result::empty_range;
    minimum_ = minimum;
    maximum_ = maximum;
    position_ = clamped(position_);
    if (redraw) update();
    return Result::ok;
}

// Refusing while the user drags or holds a key keeps the program from fighting the user.
// same_position_ comes from the subclass: with position 10 and the refused mode, setPosition(10)
// is refused, while the accepted mode returns ok and repaints. Changes made by the program send no
// notification.
Result RangeControl::setPosition(int position, bool redraw) {
    const bool unchanged_refused = same_position_ == SamePosition::refused && position == position_;
    if (dragging_ || key_adjusting_ || position < minimum_ || position > maximum_ || unchanged_refused) {
        return Result::refused;
    }
    position_ = position;
    if (redraw) update();
    return Result::ok;
}

std::intptr_t RangeControl::message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) {
    using namespace detail;
    switch (number) {
        case message::set_range: {
            const auto [low, high] = unpackLowHigh(second);
            return answer(setRange(low, high, flag(first)));
        }
        case message::get_range:
            return packLowHigh(minimum_, maximum_);
        case message::set_position: {
            const std::optional<int> position = toInt(second);
            return answer(position ? setPosition(*position, flag(first)) : Result::refused);
        }
        case message::get_position:
            return position_;
        default:
            return Control::message(number, first, second);
    }
}

// Rounds up: range 0 to 128 gives 64, and range 0 to 5 gives 3. span is long long, so even the
// widest int range cannot overflow.
int RangeControl::middle() const { return clamped(minimum_ + (span() + 1) / 2); }

// Taking long long lets callers compute past the int range, such as a position plus a step, and
// clamp back.
int RangeControl::clamped(long long position) const {
    return static_cast<int>(std::clamp<long long>(position, minimum_, maximum_));
}

void RangeControl::beginDrag() {
    dragging_ = true;
    notify(&NotificationCodes::pressed);
}

void RangeControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !startDragAt(event->position().toPoint())) {
        Control::mousePressEvent(event);
    }
}

// Moves bypass setPosition's refusal and report changed on every accepted move, even when the
// position stays the same.
void RangeControl::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const std::optional<int> position = dragPositionAt(event->position().toPoint());
    if (!position) return;
    position_ = clamped(*position);
    update();
    notify(&NotificationCodes::changed);
}

void RangeControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) endAdjusting();
}

// Only the first, non-repeated press reports pressed and starts the adjustment. Auto-repeats just
// move and report changed, giving pressed, changed, and then changed for each repeat.
void RangeControl::keyPressEvent(QKeyEvent* event) {
    const std::optional<int> target = positionForKey(event->key());
    if (!target) {
        Control::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat()) {
        key_adjusting_ = true;
        notify(&NotificationCodes::pressed);
    }
    position_ = clamped(*target);
    update();
    notify(&NotificationCodes::changed);
}

// Repeat releases are skipped so a held key stays one adjustment. Releasing any handled key ends
// it, even when another handled key is still down.
void RangeControl::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat() || !key_adjusting_ || !positionForKey(event->key())) {
        Control::keyReleaseEvent(event);
        return;
    }
    endAdjusting();
}

// Both flags are cleared together, so released is sent once, whether a drag or a key ended.
void RangeControl::endAdjusting() {
    dragging_ = false;
    key_adjusting_ = false;
    notify(&NotificationCodes::released);
}

void RangeControl::focusInEvent(QFocusEvent* event) {
    Control::focusInEvent(event);
    update();
    notify(&NotificationCodes::focus_gained);
}

void RangeControl::focusOutEvent(QFocusEvent* event) {
    Control::focusOutEvent(event);
    // A key or button held while the focus leaves is never released here,
    // and would hold the position against the program for good.
    if (dragging_ || key_adjusting_) endAdjusting();
    update();
    notify(&NotificationCodes::focus_lost);
}

}  // namespace kcl
