/*
 * Gives the Qt dialogs their shared look: scaling from dialog units to pixels, the dialog palette
 * and small bold font, push buttons and titled group frames painted with raised or sunken bevels,
 * a clickable value display, the bypass picture, and message boxes titled with the plug-in name.
 * One bevel helper paints every raised or sunken box, so buttons, group titles and the bypass
 * picture keep the same edges. Each message box hands the focus back to the widget that held it
 * before the box opened.
 */
#include "dialog_look.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace fx::qt {

// Rounds to the nearest pixel, halves away from zero, so a product of 4.5 becomes 5.
int units_x(int x) { return static_cast<int>(std::lround(x * unit_x)); }
int units_y(int y) { return static_cast<int>(std::lround(y * unit_y)); }
QRect units(int x, int y, int width, int height) { return {units_x(x), units_y(y), units_x(width), units_y(height)}; }

namespace {

QFont bold_font(int pixel_size) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(pixel_size);
    font.setBold(true);
    return font;
}

QFont small_font() { return bold_font(10); }

// Fills the box with the face colour, then draws light top and left edges and black bottom and
// right edges; sunken uses the shadow colour on top and left and the highlight on bottom and
// right.
void draw_raised(QPainter& painter, const QRect& box, bool sunken) {
    painter.fillRect(box, colours::face);
    painter.setPen(sunken ? colours::shadow : colours::highlight);
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(sunken ? colours::highlight : Qt::black);
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
}

}  // namespace

QFont label_font() { return bold_font(8); }

void apply_dialog_look(QWidget& dialog) {
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, colours::face);
    palette.setColor(QPalette::WindowText, colours::text);
    dialog.setPalette(palette);
    dialog.setAutoFillBackground(true);
    dialog.setFont(small_font());
}

// Text shows in upper case, while the object name stays lower case: "Load" shows as "LOAD" with
// the object name "load".
PushButton::PushButton(const QString& text, QWidget& parent) : QPushButton(text.toUpper(), &parent) {
    setObjectName(text.toLower());
}

void PushButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw_raised(painter, rect().adjusted(0, 0, -1, -1), isDown() || isChecked());
    // The first matching state wins: a disabled button stays in the shadow colour even when
    // checked or focused.
    const QColor ink = !isEnabled()  ? colours::shadow
                       : isChecked() ? QColor(Qt::red)
                       : hasFocus()  ? colours::focused_button_text
                                     : QColor(Qt::black);
    painter.setPen(ink);
    painter.setFont(font());
    // An icon replaces the text; pressed text moves 1 pixel right and down so the label seems to
    // sink with the bevel.
    if (!icon().isNull())
        icon().paint(&painter, rect());
    else
        painter.drawText(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter, text());
}

GroupFrame::GroupFrame(const QString& title, QWidget& parent, win::Hwnd parent_window)
    : QWidget(&parent), title_(title), window_(ButtonWinProc, "fxgroupframe", parent_window, *this) {
    // Mouse events pass through the frame to the controls beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

win::LParam GroupFrame::message(std::uint32_t message, win::WParam, win::LParam) {
    // Reports the erase-background message as handled with 1; a paint message only schedules a Qt
    // repaint, and every other message returns 0.
    if (message == erase_background_message) return 1;
    if (message == paint_message) update();
    return 0;
}

void GroupFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int title_height = title_.isEmpty() ? 0 : fontMetrics().height();
    // The top edge drops by half the title height, so the title box straddles the line; the second
    // rectangle, one pixel lower and to the right in the highlight colour, makes the line look
    // etched.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5 + title_height / 2, -1.5, -1.5);
    painter.setPen(QPen(colours::shadow, 1));
    painter.drawRoundedRect(frame, 6, 6);
    painter.setPen(QPen(colours::highlight, 1));
    painter.drawRoundedRect(frame.translated(1, 1), 6, 6);
    if (title_.isEmpty()) return;
    // Four pixels of margin on each side of the text, with the box starting 10 pixels in from the
    // left.
    const int title_width = fontMetrics().horizontalAdvance(title_) + 8;
    const QRect title_box(10, 0, title_width, title_height);
    draw_raised(painter, title_box, false);
    painter.setPen(Qt::black);
    painter.drawText(title_box, Qt::AlignCenter, title_);
}

ValueDisplay::ValueDisplay(QWidget& parent) : QLabel(&parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
}

void ValueDisplay::show_text(const std::string& text) { setText(QString::fromStdString(text).trimmed()); }

void ValueDisplay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

// A fast second click would otherwise be lost, so it also emits clicked.
void ValueDisplay::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

QPixmap bypass_picture(bool on) {
    constexpr qreal density = 2.0;  // sharp on high-density screens too
    // A 60 by 22 picture holds 120 by 44 device pixels at this density.
    QPixmap picture(QSize(60, 22) * density);
    picture.setDevicePixelRatio(density);
    picture.fill(Qt::transparent);  // a new pixmap's pixels are undefined where the drawing leaves them
    QPainter painter(&picture);
    const QRect box(0, 0, 59, 21);
    draw_raised(painter, box, on);
    const QRect lamp(5, 8, 8, 6);
    painter.fillRect(lamp, on ? QColor(0xFF, 0x30, 0x30) : QColor(0x60, 0x20, 0x20));
    painter.setPen(Qt::black);
    painter.drawRect(lamp);
    painter.setPen(on ? colours::focused_button_text : QColor(Qt::black));
    painter.setFont(small_font());
    // The text starts 14 pixels in, past the lamp, and drops 1 pixel when on, as pressed button
    // text does.
    painter.drawText(box.adjusted(14, on ? 1 : 0, 0, on ? 1 : 0), Qt::AlignCenter, QStringLiteral("BYPASS"));
    return picture;
}

QString text_of(const PluginDefinition& definition, StringId id) {
    const std::string_view text = definition.text(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Runs a message box and gives the focus back to the widget that had it.
QMessageBox::StandardButton run_box(QWidget* parent, const PluginDefinition& definition, const QString& text,
                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
    // QPointer turns null when the widget is destroyed while the box runs, so setFocus is then
    // skipped.
    const QPointer<QWidget> had_focus = QApplication::focusWidget();
    QMessageBox box(icon, text_of(definition, StringId::plugin_name), text, buttons, parent);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    if (had_focus) had_focus->setFocus();
    return answer;
}

}  // namespace

void show_message(QWidget* parent, const PluginDefinition& definition, const QString& text) {
    run_box(parent, definition, text, QMessageBox::Information, QMessageBox::Ok);
}

void show_message(QWidget* parent, const PluginDefinition& definition, const Message& message) {
    // An empty message shows no box.
    if (message) show_message(parent, definition, text_of(definition, *message));
}

bool ask(QWidget* parent, const PluginDefinition& definition, StringId question) {
    // Only Yes gives true; every other answer gives false.
    return run_box(parent, definition, text_of(definition, question), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace fx::qt
