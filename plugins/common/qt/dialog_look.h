#pragma once

// The plug-in dialogs' look, shared by all of them: grey faces with white
// static text, upper-case push buttons whose text turns red with the focus,
// black value displays, rounded group frames, and geometry given in dialog
// units so that every dialog keeps its proportions on any screen.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include "fx_definition.h"
#include "fx_strings.h"
#include "message_window.h"

namespace fx::qt {

namespace colours {
inline const QColor face{0xC0, 0xC0, 0xC0};
inline const QColor shadow{0x80, 0x80, 0x80};
inline const QColor highlight{0xFF, 0xFF, 0xFF};
inline const QColor text{0xFF, 0xFF, 0xFF};
inline const QColor focused_button_text{0xFF, 0x00, 0x00};
inline const QColor caption{0x00, 0x00, 0x80};
}  // namespace colours

// Dialog units to logical pixels (Qt scales those to the screen's density).
inline constexpr double unit_x = 1.5;
inline constexpr double unit_y = 1.625;
QRect units(int x, int y, int width, int height);
int units_x(int x);
int units_y(int y);

// Grey face, white text, and the dialogs' font.
void apply_dialog_look(QWidget& dialog);
// The smaller font of the parameter labels.
QFont label_font();

// Raised grey box with upper-case text: black, red when focused, grey when
// disabled.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    PushButton(const QString& text, QWidget& parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded frame around a group of controls, its title in a grey box. Its
// window (procedure ButtonWinProc, under the dialog's window) swallows
// background erasing, so the frame never paints over the controls it
// encloses; a paint message redraws it.
class GroupFrame : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    GroupFrame(const QString& title, QWidget& parent, win::Hwnd parent_window);
    win::LParam message(std::uint32_t message, win::WParam first, win::LParam second) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    MessageWindow window_;
};

// A black sunken box with white centred text that opens something when
// clicked.
class ValueDisplay : public QLabel {
    Q_OBJECT
public:
    explicit ValueDisplay(QWidget& parent);
    // Shows the text without its leading and trailing blanks.
    void show_text(const std::string& text);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The BYPASS button's two pictures, 60 × 22.
QPixmap bypass_picture(bool on);

// Information and questions in message boxes captioned with the plug-in name;
// the focus goes back to where it was.
void show_message(QWidget* parent, const PluginDefinition& definition, const QString& text);
// Nothing when there is no message.
void show_message(QWidget* parent, const PluginDefinition& definition, const Message& message);
bool ask(QWidget* parent, const PluginDefinition& definition, StringId question);

QString text_of(const PluginDefinition& definition, StringId id);

}  // namespace fx::qt
