#pragma once

// The control library: a rotary knob, a linear slider and a level bar that
// the application's mixer and the effect plug-ins' dialogs place like
// ordinary controls.
//
// kclInit registers the three classes by name in a process-wide registry, so
// that any module of the process can create them by name, and builds the
// drawing objects the controls share; kclExit releases those objects when
// its use count falls back to zero.
//
// Each control offers typed methods and one numbered message entry that
// answers the same operations, with 32-bit colours in 0x00BBGGRR order and
// pointers carried in the second parameter. Notifications reach the parent
// through the control's `notified` signal with a code and the control's
// identifier.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#if defined(KCL_BUILD)
#define KCL_API extern "C" __attribute__((visibility("default")))
#else
#define KCL_API extern "C"
#endif
// Classes keep default visibility on both sides so that their type
// information and meta-objects are one and the same in every module.
#define KCL_CLASS_API __attribute__((visibility("default")))

// Returns 1, or 0 when the drawing objects cannot be built (no QApplication
// runs in the process). Every successful call adds one to the use count.
KCL_API std::int32_t kclInit(void);
// Subtracts one from the use count; at zero the shared drawing objects go.
KCL_API void kclExit(void);
KCL_API std::int32_t kclVersion(void);

class QPainter;

namespace kcl {

inline constexpr std::int32_t version = 523;

inline constexpr std::string_view knob_class = "mvanknob32";
inline constexpr std::string_view slider_class = "mvanslider32";
inline constexpr std::string_view bargraph_class = "mvanbargraph32";

// Results of the setters and of the message entry.
enum class Result : int {
    ok = 0,
    empty_range = 1,  // minimum >= maximum
    refused = 2,      // position or value: dragging, key held, out of range or unchanged
    limit_out_of_range = 3,
    text_not_measurable = 4,  // value-text format or font unusable
    bad_argument = 5,         // not a bitmap or colour table, null pointer, wrong block size
};

// Message numbers. Knob and slider share the first four.
namespace message {
inline constexpr std::uint32_t user = 0x400;
inline constexpr std::uint32_t set_range = user + 0x00;  // first: redraw; second: low 16 min, high 16 max
inline constexpr std::uint32_t get_range = user + 0x01;
inline constexpr std::uint32_t set_position = user + 0x02;  // first: redraw; second: position
inline constexpr std::uint32_t get_position = user + 0x03;
}  // namespace message

namespace knob_message {
inline constexpr std::uint32_t set_first_colour = 0x404;  // first: redraw; second: 0x00BBGGRR
inline constexpr std::uint32_t get_first_colour = 0x405;
inline constexpr std::uint32_t set_second_colour = 0x406;
inline constexpr std::uint32_t get_second_colour = 0x407;
inline constexpr std::uint32_t set_bitmap = 0x408;           // second: const QPixmap*
inline constexpr std::uint32_t get_bitmap = 0x409;           // const QPixmap*, 0 when none
inline constexpr std::uint32_t set_colour_table = 0x40A;     // second: const QList<QRgb>*
inline constexpr std::uint32_t get_colour_table = 0x40B;     // const QList<QRgb>*, 0 when none
inline constexpr std::uint32_t paint_context = 0x40C;        // QPainter* during a paint notification
inline constexpr std::uint32_t paint_notifications = 0x40D;  // first: on or off
}  // namespace knob_message

namespace slider_message {
inline constexpr std::uint32_t set_reversed = 0x406;  // first: redraw; second: flag
inline constexpr std::uint32_t get_reversed = 0x407;
inline constexpr std::uint32_t set_style_0 = 0x408;
inline constexpr std::uint32_t get_style_0 = 0x409;
inline constexpr std::uint32_t set_style_3 = 0x40A;
inline constexpr std::uint32_t get_style_3 = 0x40B;
inline constexpr std::uint32_t set_style_4 = 0x40C;
inline constexpr std::uint32_t get_style_4 = 0x40D;
inline constexpr std::uint32_t set_style_1 = 0x40E;
inline constexpr std::uint32_t get_style_1 = 0x40F;
inline constexpr std::uint32_t set_style_2 = 0x410;
inline constexpr std::uint32_t get_style_2 = 0x411;
inline constexpr std::uint32_t set_border_width = 0x412;
inline constexpr std::uint32_t get_border_width = 0x413;
inline constexpr std::uint32_t set_style_block = 0x414;   // second: 24-byte block of six values
inline constexpr std::uint32_t get_style_block = 0x415;   // first: block size (24); second: destination
inline constexpr std::uint32_t set_value_text = 0x416;    // second: const Slider::ValueText*
inline constexpr std::uint32_t get_value_text = 0x417;    // second: Slider::ValueText* destination
inline constexpr std::uint32_t set_thumb_bitmap = 0x418;  // second: const QPixmap*, 0 removes
inline constexpr std::uint32_t get_thumb_bitmap = 0x419;
inline constexpr std::uint32_t set_track_bitmap = 0x41A;  // second: const QPixmap*, 0 removes
inline constexpr std::uint32_t get_track_bitmap = 0x41B;
inline constexpr std::uint32_t paint_context = 0x41C;
inline constexpr std::uint32_t paint_notifications = 0x41D;
}  // namespace slider_message

namespace bargraph_message {
inline constexpr std::uint32_t set_range = 0x400;  // second: low 16 min, high 16 max
inline constexpr std::uint32_t set_limit = 0x401;  // second: limit
inline constexpr std::uint32_t set_value = 0x402;  // second: value
inline constexpr std::uint32_t reread_bitmaps = 0x403;
inline constexpr std::uint32_t set_off_bitmap = 0x404;  // first: redraw; second: const QPixmap*, 0 removes
inline constexpr std::uint32_t set_on_bitmap = 0x405;
inline constexpr std::uint32_t paint_context = 0x406;
inline constexpr std::uint32_t paint_notifications = 0x407;
}  // namespace bargraph_message

// Notification codes of one class; 0 for events the class never reports.
struct NotificationCodes {
    int changed;   // position changed while dragging or per key press
    int released;  // mouse button or key up
    int focus_gained;
    int focus_lost;
    int pressed;       // mouse button down or first key press
    int before_paint;  // when paint notifications are on
    int after_paint;
};
inline constexpr NotificationCodes knob_notifications{30, 31, 32, 33, 34, 35, 36};
inline constexpr NotificationCodes slider_notifications{40, 41, 42, 43, 44, 45, 46};
inline constexpr NotificationCodes bargraph_notifications{0, 0, 0, 0, 0, 50, 51};

// The numbers of a class's two paint-notification messages.
struct PaintMessages {
    std::uint32_t context;
    std::uint32_t notifications;
};

// 0x00BBGGRR values as the messages carry them.
inline QColor colourFromBgr(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
inline std::uint32_t bgrFromColour(const QColor& colour) {
    return std::uint32_t(colour.red()) | (std::uint32_t(colour.green()) << 8) | (std::uint32_t(colour.blue()) << 16);
}

namespace detail {
struct DrawingKit;
}

// What every control shares: identifier, window style bits, notifications
// and paint notifications.
class KCL_CLASS_API Control : public QWidget {
    Q_OBJECT
public:
    ~Control() override;

    int identifier() const { return identifier_; }
    std::uint32_t style() const { return style_; }

    // Answers the class's message numbers over its typed methods; 0 for a
    // number the class does not know.
    virtual std::intptr_t message(std::uint32_t number, std::uintptr_t first, std::intptr_t second);

    void setPaintNotifications(bool on) { paint_notifications_ = on; }
    bool paintNotifications() const { return paint_notifications_; }
    // The painter in use while a before/after paint notification is sent,
    // else null.
    QPainter* paintContext() const { return paint_context_; }

signals:
    void notified(int code, int identifier, kcl::Control* control);

protected:
    Control(QWidget* parent, int identifier, std::uint32_t style, const NotificationCodes& codes,
            const PaintMessages& paint_messages);

    void notify(int NotificationCodes::*event);
    const detail::DrawingKit& kit() const { return *kit_; }

    void paintEvent(QPaintEvent* event) final;
    virtual void draw(QPainter& painter, const QRect& dirty) = 0;

private:
    int identifier_;
    std::uint32_t style_;
    NotificationCodes codes_;
    PaintMessages paint_messages_;
    std::shared_ptr<const detail::DrawingKit> kit_;
    bool paint_notifications_ = false;
    QPainter* paint_context_ = nullptr;
};

// Range, position, dragging and the keyboard, shared by knob and slider.
class KCL_CLASS_API RangeControl : public Control {
    Q_OBJECT
public:
    Result setRange(int minimum, int maximum, bool redraw = true);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // Refused while the user drags or holds a key, and out of range.
    Result setPosition(int position, bool redraw = true);
    int position() const { return position_; }
    bool isDragging() const { return dragging_; }
    bool isKeyAdjusting() const { return key_adjusting_; }

    std::intptr_t message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) override;

protected:
    enum class SamePosition { accepted, refused };
    RangeControl(QWidget* parent, int identifier, std::uint32_t style, const NotificationCodes& codes,
                 const PaintMessages& paint_messages, SamePosition same_position);

    // The position a key leads to, or nothing when the key is not handled.
    virtual std::optional<int> positionForKey(int key) const = 0;
    int middle() const;
    int clamped(long long position) const;
    long long span() const { return static_cast<long long>(maximum_) - minimum_; }

    // A left-button press at a point: starts dragging (beginDrag) or
    // declines (false).
    virtual bool startDragAt(QPoint point) = 0;
    // The position a move while dragging leads to, or nothing to ignore it.
    virtual std::optional<int> dragPositionAt(QPoint point) = 0;
    void beginDrag();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void endAdjusting();

    int minimum_ = 0;
    int maximum_ = 128;
    int position_ = 0;
    SamePosition same_position_;
    bool dragging_ = false;
    bool key_adjusting_ = false;
};

class KCL_CLASS_API Knob final : public RangeControl {
    Q_OBJECT
public:
    static constexpr std::uint32_t style_reversed = 1u << 1;

    explicit Knob(QWidget* parent = nullptr, int identifier = 0, std::uint32_t style = 0);

    bool isReversed() const { return (style() & style_reversed) != 0; }
    void setFirstColour(const QColor& colour, bool redraw = true);
    QColor firstColour() const { return first_colour_; }
    void setSecondColour(const QColor& colour, bool redraw = true);
    QColor secondColour() const { return second_colour_; }
    // A picture that replaces the drawn face, stretched over the control; a
    // null pixmap is refused.
    Result setBitmap(const QPixmap& bitmap, bool redraw = true);
    const QPixmap& bitmap() const { return bitmap_; }
    // Colours the user bitmap is shown in (1 to 256 entries, else refused).
    Result setColourTable(const QList<QRgb>& colours, bool redraw = true);
    const QList<QRgb>& colourTable() const { return colour_table_; }

    // The position under a point of the client area while dragging.
    int positionAt(QPointF point) const;

    std::intptr_t message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) override;

protected:
    std::optional<int> positionForKey(int key) const override;
    bool startDragAt(QPoint point) override;
    std::optional<int> dragPositionAt(QPoint point) override;
    void draw(QPainter& painter, const QRect& dirty) override;

private:
    QPointF centre() const;
    double radius() const;
    QPointF scalePoint(double fraction) const;
    const QPixmap& face();
    void drawFace(QPainter& painter) const;
    void refreshShownBitmap();

    QColor first_colour_ = colourFromBgr(0x808000);
    QColor second_colour_ = colourFromBgr(0);
    QPixmap bitmap_;
    QList<QRgb> colour_table_;
    QPixmap shown_bitmap_;
    QPixmap face_;
};

class KCL_CLASS_API Slider final : public RangeControl {
    Q_OBJECT
public:
    static constexpr std::uint32_t style_horizontal = 1u << 0;
    static constexpr std::uint32_t style_reversed = 1u << 1;
    static constexpr std::uint32_t style_value_text = 1u << 4;

    // Six style values: colours 0x00BBGGRR of 0 the face, 1 the shadow,
    // 2 the highlight, 3 the groove and the thumb's grip line, 4 the thumb;
    // 5 the thumb length in pixels (0: half the slider's thickness).
    static constexpr std::size_t style_value_count = 6;
    using StyleValues = std::array<std::uint32_t, style_value_count>;
    static_assert(sizeof(StyleValues) == 24, "the style block travels as 24 bytes");
    static constexpr StyleValues default_style_values{0xC0C0C0, 0x808080, 0xFFFFFF, 0, 0x808000, 0};

    struct ValueText {
        QFont font;
        QColor background = colourFromBgr(0xC0C0C0);
        QColor text = colourFromBgr(0);
        QString format = QStringLiteral("%i");  // one %i or %d with optional flags and width
    };

    explicit Slider(QWidget* parent = nullptr, int identifier = 0, std::uint32_t style = 0);

    bool isHorizontal() const { return (style() & style_horizontal) != 0; }
    void setReversed(bool reversed, bool redraw = true);
    bool isReversed() const { return reversed_; }
    Result setStyleValue(std::size_t index, std::uint32_t value, bool redraw = true);
    std::uint32_t styleValue(std::size_t index) const;
    void setStyleValues(std::span<const std::uint32_t, style_value_count> values, bool redraw = true);
    const StyleValues& styleValues() const { return style_values_; }
    Result setBorderWidth(int width, bool redraw = true);  // 0 and up
    int borderWidth() const { return border_width_; }
    Result setValueText(const ValueText& value_text, bool redraw = true);
    const ValueText& valueText() const { return value_text_; }
    // Optional pictures of the thumb and of the whole track; null removes.
    void setThumbBitmap(const QPixmap& bitmap, bool redraw = true);
    const QPixmap& thumbBitmap() const { return thumb_bitmap_; }
    void setTrackBitmap(const QPixmap& bitmap, bool redraw = true);
    const QPixmap& trackBitmap() const { return track_bitmap_; }

    // Where the thumb travels (the track start holds the minimum unless
    // reversed: left, or top when vertical), the thumb and the value text.
    QRect trackRect() const { return layout().track; }
    QRect thumbRect() const;
    QRect valueTextRect() const { return layout().text; }

    std::intptr_t message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) override;

protected:
    std::optional<int> positionForKey(int key) const override;
    bool startDragAt(QPoint point) override;
    std::optional<int> dragPositionAt(QPoint point) override;
    void draw(QPainter& painter, const QRect& dirty) override;

private:
    struct Layout {
        QRect track;
        QRect text;
        int length = 0;  // of the track along the slider
        int thumb_length = 0;
        int travel() const { return std::max(0, length - thumb_length); }
    };
    Layout layout() const;
    int endPosition(bool far_end) const;
    int steppedToward(int direction) const;
    int thumbOffset(const Layout& layout) const;
    QRect thumbRect(const Layout& layout) const;
    QPoint thumbCentre(const Layout& layout) const;
    int positionAt(const Layout& layout, QPoint point) const;
    QColor styleColour(std::size_t index) const { return colourFromBgr(style_values_[index]); }
    QString formattedPosition(int value) const;
    void drawTrack(QPainter& painter, const Layout& layout) const;
    void drawThumb(QPainter& painter, const Layout& layout) const;
    void drawValueText(QPainter& painter, const Layout& layout) const;

    bool reversed_;
    StyleValues style_values_ = default_style_values;
    int border_width_ = 1;
    ValueText value_text_;
    QPixmap thumb_bitmap_;
    QPixmap track_bitmap_;
    QPoint last_drag_point_;
};

class KCL_CLASS_API Bargraph final : public Control {
    Q_OBJECT
public:
    static constexpr std::uint32_t style_vertical = 1u << 0;

    explicit Bargraph(QWidget* parent = nullptr, int identifier = 0, std::uint32_t style = 0);

    bool isVertical() const { return (style() & style_vertical) != 0; }
    Result setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // The value from which the bar changes colour.
    Result setLimit(int limit);
    int limit() const { return limit_; }
    // Refused when unchanged or out of range; redraws only the changed strip.
    Result setValue(int value);
    int value() const { return value_; }
    // The "off" picture under the bar and the "on" picture shown up to the
    // value replace the built-in tiles; null removes.
    void setOffBitmap(const QPixmap& bitmap, bool redraw = true);
    void setOnBitmap(const QPixmap& bitmap, bool redraw = true);
    // Draws everything again from the pictures' current sizes.
    void rereadBitmapSizes();

    // Bar length in pixels for a value, a multiple of 4.
    int barLength(int value) const;
    QRect trackRect() const;

    std::intptr_t message(std::uint32_t number, std::uintptr_t first, std::intptr_t second) override;

protected:
    void draw(QPainter& painter, const QRect& dirty) override;

private:
    bool hasUserBitmaps() const { return !off_bitmap_.isNull() || !on_bitmap_.isNull(); }
    QRect segment(int from, int to) const;
    void drawField(QPainter& painter) const;
    void drawBar(QPainter& painter, const QRect& clip) const;
    void drawTiles(QPainter& painter, const QRect& area, const QPixmap& tile) const;
    void redrawAll();

    int minimum_ = 0;
    int maximum_ = 128;
    int value_ = 0;
    int limit_ = 100;
    int drawn_value_ = 0;
    QPixmap field_;
    bool field_stale_ = true;
    QPixmap off_bitmap_;
    QPixmap on_bitmap_;
};

// Class registry: creates controls by class name for any module of the
// process. The factory's control belongs to the parent widget.
using ControlFactory = std::function<Control*(QWidget& parent, int identifier, std::uint32_t style)>;

// Adds a class; a name already registered is left alone (false).
KCL_CLASS_API bool registerClass(std::string_view name, ControlFactory factory);
KCL_CLASS_API bool isClassRegistered(std::string_view name);
// The new control, owned by parent, or null when no class has that name.
KCL_CLASS_API Control* createControl(std::string_view name, QWidget& parent, int identifier, std::uint32_t style = 0);

// The library's use count and whether its shared drawing objects exist.
KCL_CLASS_API int useCount();
KCL_CLASS_API bool sharedDrawingObjectsAlive();

}  // namespace kcl
