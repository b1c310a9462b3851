#pragma once

// The Edit Elements lower pane: the current element's picture (waveform with
// the limits and the sync point, or one envelope), the buttons that zoom,
// move the view and the position, move the limits and the envelope values
// and play the element alone, and the sound list. What it shows is held by
// the program and comes back when the pane opens again.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "core/element_editing.h"
#include "core/sound_list.h"
#include "core/transport.h"

class QAbstractButton;
class QLabel;
class QListWidget;
class QMenu;
class QTimer;
class QVBoxLayout;

namespace ui {

class Application;
class ElementEditorCommands;
class ElementWaveArea;
class HoverHelp;
class WaveOverviews;

class ElementEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int pane_height = 240;
    // The controls: the display modes, the element's play and the colour,
    // the typed limits and fine offsets by their numbers; the others by
    // what they do.
    enum Control : int {
        zoom_out = 1,
        zoom_in,
        vertical_out,
        vertical_in,
        left_earlier,
        left_later,
        right_earlier,
        right_later,
        fast_rewind,
        rewind,
        forward,
        fast_forward,
        go_to,
        point_down = 20,  // 20 .. 23: the value of envelope point 0 .. 3 down
        point_up = 30,    // 30 .. 33: up
        wave = 70,
        level = 71,
        balance = 72,
        play = 73,
        loop = 74,
        stop = 75,
        colour = 76,
        left_limit = 100,
        right_limit = 101,
        left_offset = 104,
        right_offset = 105,
    };

    ElementEditor(Application& app, ElementEditorCommands& commands, WaveOverviews& overviews,
                  QWidget* parent = nullptr);
    QListWidget* soundList() const { return list_; }
    QLabel* elementLabel() const { return element_; }
    ElementWaveArea* waveArea() const { return area_; }
    QMenu* goToMenu() const { return go_to_menu_; }
    QAbstractButton* button(int control) const;

public Q_SLOTS:
    // The list as the program holds it now.
    void showSounds();
    // A mix element by its index; -1 for the current sound's own element.
    void showElement(qint32 element);
    void showPlayPosition(quint32 timeline_ms);
    void endPlayPosition();

Q_SIGNALS:
    void soundChosen(std::uint32_t sound);
    void helpRequested(const QString& text);

private:
    struct ButtonSpec {
        int control;
        const char* text;
        const char* help;
        std::function<void()> pressed;
    };
    struct HeldSpec {
        int control;
        const char* text;
        const char* help;
        // Called at the press and again while the button is held.
        std::function<void(bool first)> step;
    };
    QWidget* makeButton(const ButtonSpec& spec);
    QWidget* makeHeldButton(const HeldSpec& spec);
    void buildControls(QVBoxLayout* layout);
    // The element, the view and the play position drawn again.
    void refresh();
    void setMode(core::DisplayMode mode);
    void zoom(bool in);
    void zoomVertically(bool in);
    void wind(core::WindButton button);
    void goTo(core::GoTo target);
    void chooseColour();
    void moveViewTo(std::uint32_t start);
    std::uint32_t viewSpan() const;

    Application& app_;
    ElementEditorCommands& commands_;
    const core::SoundList& sounds_;
    ElementWaveArea* area_;
    QListWidget* list_;
    QLabel* element_;
    QMenu* go_to_menu_;
    HoverHelp* help_;
    QTimer* held_;
    std::function<void(bool)> held_step_;
    std::map<int, QAbstractButton*> buttons_;
    std::optional<std::uint32_t> play_position_;
};

}  // namespace ui
