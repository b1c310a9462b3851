#pragma once

// Playing the mix from the program: Mix mode renders the mix first and plays
// the render, Preview and Real Time mix the marked elements as they play;
// loop play repeats the stretch between the locators. The engine's
// notifications end the play state and bring its messages; the space bar
// plays and stops when the settings say so.

#include <QObject>


#include "core/playback.h"

namespace ui {

class Application;

class Playback : public QObject {
    Q_OBJECT
public:
    explicit Playback(Application& app);
    ~Playback() override;
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    bool playing() const { return session_.playing(); }
    bool looping() const { return session_.looping(); }
    // An element plays alone (the Edit Elements pane's PLAY and LOOP).
    bool elementPlaying() const { return session_.element_playing(); }

public Q_SLOTS:
    // From the current position to the end of the mix.
    void play();
    // Between the locators, again and again.
    void loopPlay();
    // Stops the play, or the render that precedes it.
    void stop();
    // The space bar's play/stop: of the mix, or of the current element.
    void toggle();

Q_SIGNALS:
    void playStateChanged(bool playing, bool looping);
    void positionChanged(quint32 ms);
    void elementPlayChanged(bool playing);
    // Where the element playing alone is (ms on the timeline).
    void elementPositionChanged(quint32 ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(bool loop);
    void playCurrentElement();
    // False when the render failed or was stopped (the user was told what
    // needs telling).
    bool renderForPlay();
    void onNotification(quint32 message, quintptr wparam, qintptr lparam);
    bool takesSpaceBar(QObject* target) const;

    Application& app_;
    core::PlaybackSession session_;
};

}  // namespace ui
