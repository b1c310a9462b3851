/*
 * Starts and stops play of the mix or of the current element, and turns the engine's notifications
 * into Qt signals. start() computes the play range, renders first in Mix mode, then starts the
 * engine. onNotification() feeds each engine message to session_, whose state the signals report.
 * An application-wide event filter takes unmodified space presses in the main window and calls
 * toggle().
 */
#include "ui/playback.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include "core/engine_setup.h"
#include "core/strings.h"
#include "trv_errors.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/element_editor_commands.h"
#include "ui/engine_messages.h"
#include "ui/file_commands.h"
#include "ui/main_window.h"

namespace ui {

using Event = core::PlaybackSession::Event;

Playback::Playback(Application& app) : app_(app) {
    connect(&app_.engineMessages(), &EngineMessages::notification, this, &Playback::onNotification);
    // The filter sees key presses for every widget, so it must be removed in the destructor.
    qApp->installEventFilter(this);
}

Playback::~Playback() { qApp->removeEventFilter(this); }

void Playback::play() { start(false); }

void Playback::loopPlay() { start(true); }

void Playback::stop() {
    trvStopRemix();
    trvStopWave();
}

void Playback::toggle() {
    // During a render, the space bar stops the render rather than starting another play.
    if (trvIsPlaying() || app_.rendering()) {
        stop();
        return;
    }
    if (app_.state().space_plays_element)
        playCurrentElement();
    else
        play();
}

void Playback::start(bool loop) {
    if (app_.rendering()) return;  // the render's own STOP ends it
    const core::Settings& s = app_.state().settings;
    std::optional<core::TimeSpan> locators;
    // Only loop play is limited by the locators. Plain play runs from the position to the end of
    // the mix.
    if (loop) locators = core::TimeSpan{s.leftloc, s.righloc};
    const auto range = core::play_range(app_.position(), trvEndOfTrackPos(), locators);
    // No range means there is nothing to play from here, which is reported as the engine's no-mix
    // error.
    if (!range) {
        core::show_engine_error(app_.prompter(), trv::err_no_mix_to_play);
        return;
    }
    const bool rendered = app_.state().play_mode() == core::PlayMode::mix;
    // A failed or stopped render has already been reported, so play is simply not started.
    if (rendered && !renderForPlay()) return;
    const auto source = rendered ? core::PlaySource::rendered_mix : core::PlaySource::real_time;
    if (std::int32_t code = core::start_play(source, *range)) core::show_engine_error(app_.prompter(), code);
}

bool Playback::renderForPlay() {
    // The remix runs under the rendering progress from files(), which returns the engine's code.
    const std::int32_t code = app_.files().rendering(core::text::play_render_title, [] { return trvRemix(0); });
    // Nothing to mix: the render of the unchanged mix is still there.
    if (code == trv::ok || code == trv::err_nothing_to_mix) return true;
    // A cancel was the user's own choice, so it is not reported.
    if (code != trv::err_cancelled) core::show_engine_error(app_.prompter(), code);
    return false;
}

// The Edit Elements pane's current element, as its PLAY plays it.
void Playback::playCurrentElement() {
    if (!app_.currentRecord()) {
        app_.prompter().ask(core::text::no_sound_selected, core::Buttons::ok);
        return;
    }
    app_.elementCommands().play(false);
}

void Playback::onNotification(quint32 message, quintptr wparam, qintptr lparam) {
    // session_.take() updates the session from the message and names what changed. Each signal
    // then reports the session's new state.
    switch (session_.take(message, wparam, lparam)) {
        case Event::position: Q_EMIT positionChanged(session_.position()); break;
        case Event::started:
        case Event::ended: Q_EMIT playStateChanged(session_.playing(), session_.looping()); break;
        case Event::element_position: Q_EMIT elementPositionChanged(session_.element_position()); break;
        case Event::element_started:
        case Event::element_ended: Q_EMIT elementPlayChanged(session_.element_playing()); break;
        // An underrun is reported with a message box, and play state is left to later
        // notifications.
        case Event::underrun: app_.prompter().ask(core::text::preview_too_slow, core::Buttons::ok); break;
        case Event::none: break;
    }
}

// The space bar plays and stops in the main window unless it is set to act
// as everywhere else; text fields keep their spaces.
bool Playback::takesSpaceBar(QObject* target) const {
    auto* widget = qobject_cast<QWidget*>(target);
    // Only widgets in the main window count, and line edits always keep their spaces.
    if (!widget || widget->window() != &app_.window() || qobject_cast<QLineEdit*>(widget)) return false;
    return app_.state().settings.spacebr == 0;
}

bool Playback::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !takesSpaceBar(watched)) return false;
    // Auto-repeats are swallowed without toggling, so holding the space bar does not start and
    // stop play over and over.
    if (!key->isAutoRepeat()) toggle();
    return true;
}

}  // namespace ui
