// Playing the mix from the program: each play mode on the capture device
// against the engine's render of the same mix, stopping, the space bar, the
// messages of failed plays, and the sound list.

#include <QAbstractButton>
#include <QListWidget>
#include <QSignalSpy>

#include <cmath>
#include <string>
#include <vector>

#include "application_fixture.h"
#include "capture_fixture.h"
#include "core/commands.h"
#include "core/sounds.h"
#include "core/strings.h"
#include "media_fixtures.h"
#include "platform/devices.h"
#include "platform/wave_io.h"
#include "platform/windows.h"
#include "trv_errors.h"
#include "trvmix32.h"
#include "ui/element_editor.h"
#include "ui/engine_messages.h"
#include "ui/file_commands.h"
#include "ui/lower_pane_host.h"
#include "ui/playback.h"
#include "test_suites.h"

using namespace app_test;
using core::Button;
namespace fs = std::filesystem;

namespace {

// Two overlapping elements from 0 on.
void buildMix(const ProgramRun& run, std::uint16_t flags = trv_flag_real_time) {
    // Both elements are flagged for real-time play unless the caller passes other flags. Mix mode
    // passes 0 to show that the render holds unflagged elements too.
    place(registered(writeRamp(run, "a.wav", 500, 7)), 0, 0, flags);
    place(registered(writeRamp(run, "b.wav", 300, 3)), 1, 200, flags);
}

// Joins the prompter's question texts for failure output.
QString asked(const core::ScriptedPrompter& prompter) {
    QStringList lines;
    for (const auto& q : prompter.questions()) lines << QString::fromStdString(q.text);
    return lines.join(" | ");
}

}  // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and resets the capture target that `captureInto` set, so a
    // later test never writes into a finished test's file.
    void cleanup() { platform::wave::set_capture_file({}); }
    void eachModePlaysTheRenderOnTheCaptureDevice_data();
    void eachModePlaysTheRenderOnTheCaptureDevice();
    void stopAndTheSpaceBarReleaseThePlayState();
    void theToolbarsTransportPlaysAndShowsIt();
    void failedPlaysAndNotificationsBringTheirMessages_data();
    void failedPlaysAndNotificationsBringTheirMessages();
    void soundListFollowsAddAndSuppress();
};

void PlaybackTest::eachModePlaysTheRenderOnTheCaptureDevice_data() {
    // Six rows: modes 0, 1 and 2 (mix, preview, real time), each played once through and in a
    // loop. The mode is added to `mode_mix` to pick the mode command.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("loop");
    for (const auto& [name, mode] : {std::pair{"mix", 0}, std::pair{"preview", 1}, std::pair{"real time", 2}}) {
        QTest::newRow(name) << mode << false;
        QTest::newRow((std::string(name) + " loop").c_str()) << mode << true;
    }
}

// The whole mix from the position 0, or the stretch between the locators
// over and over from the left locator (the position lies before it).
void PlaybackTest::eachModePlaysTheRenderOnTheCaptureDevice() {
    QFETCH(int, mode);
    QFETCH(bool, loop);
    ProgramRun run("play");
    QVERIFY(run.start());
    // Mix mode plays the render, which holds the elements not marked for
    // real-time play too.
    buildMix(run, mode == 0 ? 0 : trv_flag_real_time);
    const fs::path played = run.folder() / "played.wav";
    captureInto(played);
    core::Settings& s = run.app().state().settings;
    s.leftloc = 100;
    s.righloc = 300;
    // The expected bytes come from the engine's own render: locators 100 to 300 for a loop, or 0
    // to the end of the track for a whole play.
    const std::string expected = loop ? render(run.folder() / "loop.wav", 100, 300)
                                      : render(run.folder() / "whole.wav", 0, trvEndOfTrackPos());
    QVERIFY(!expected.empty());
    run.app().router().run(core::cmd::mode_mix + mode);
    // Starting at 0 puts the position before the left locator, so a loop play has to jump to 100
    // first.
    run.app().showPosition(0);

    ui::Playback& playback = run.app().playback();
    QSignalSpy states(&playback, &ui::Playback::playStateChanged);
    QSignalSpy positions(&playback, &ui::Playback::positionChanged);
    loop ? playback.loopPlay() : playback.play();
    QTRY_VERIFY_WITH_TIMEOUT(playback.playing(), play_timeout_ms);
    QCOMPARE(playback.looping(), loop);
    if (loop) {
        QTest::qWait(700);  // three turns and some
        playback.stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!playback.playing(), play_timeout_ms);
    QVERIFY2(run.prompter().questions().empty(), qPrintable(asked(run.prompter())));
    // The first state change reports playing together with the loop flag. The last reports both
    // cleared, whether the play ended by itself or through `stop()`.
    QCOMPARE(states.first(), (QList<QVariant>{true, loop}));
    QCOMPARE(states.last(), (QList<QVariant>{false, false}));
    QVERIFY(!positions.isEmpty());
    // The position must have moved past the start of what was played: past 100 in a loop, and past
    // 300 in a whole play of a mix that runs longer than that.
    QVERIFY(run.app().position() > (loop ? 100u : 300u));

    const std::string captured = wave_data(played);
    if (!loop) {
        // A whole play must match the render byte for byte, with no extra silence at either end.
        QCOMPARE(captured.size(), expected.size());
        QVERIFY(captured == expected);
        return;
    }
    // At least two full turns must have been captured before the stop.
    QVERIFY2(captured.size() > 2 * expected.size(), qPrintable(QString::number(captured.size())));
    for (std::size_t at = 0; at < captured.size(); at += expected.size()) {
        // The last turn was cut short by `stop()`, so only its captured length is compared. For
        // example, a 2.4-turn capture compares the final 0.4 turn against the start of the render.
        const std::size_t length = std::min(expected.size(), captured.size() - at);
        QVERIFY2(captured.compare(at, length, expected, 0, length) == 0, qPrintable(QString("turn at byte %1").arg(at)));
    }
}

void PlaybackTest::stopAndTheSpaceBarReleaseThePlayState() {
    ProgramRun run("stop");
    QVERIFY(run.start());
    // A long element keeps the play running while it is stopped by hand.
    place(registered(writeRamp(run, "long.wav", 3000, 5)), 0, 0, trv_flag_real_time);
    captureInto(run.folder() / "played.wav");
    ui::Playback& playback = run.app().playback();
    QSignalSpy states(&playback, &ui::Playback::playStateChanged);

    playback.play();
    QTRY_VERIFY_WITH_TIMEOUT(playback.playing(), play_timeout_ms);
    playback.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!playback.playing(), play_timeout_ms);
    QCOMPARE(states.last(), (QList<QVariant>{false, false}));
    // The engine itself must report that it has stopped, not only the UI state.
    QCOMPARE(trvIsPlaying(), 0);

    // The space bar plays from where the play stopped and stops again.
    run.window().activateWindow();
    // Assigns the space bar to playing the mix. The window was activated so that the key events
    // reach it.
    run.app().router().run(core::cmd::space_play_mix);
    QTest::keyClick(&run.window(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(playback.playing(), play_timeout_ms);
    QTest::keyClick(&run.window(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!playback.playing(), play_timeout_ms);

    // Set to its standard function, it leaves the mix alone.
    run.app().router().run(core::cmd::space_standard);
    QTest::keyClick(&run.window(), Qt::Key_Space);
    // Nothing should happen here, so there is no state to poll for. A fixed wait gives a wrongly
    // started play time to show.
    QTest::qWait(300);
    QVERIFY(!playback.playing());
    QCOMPARE(trvIsPlaying(), 0);
    QVERIFY2(run.prompter().questions().empty(), qPrintable(asked(run.prompter())));
}

// F6 and F7 press the toolbar's play and loop buttons, which play the mix
// and stay down while it plays; F5 stops it and releases them.
void PlaybackTest::theToolbarsTransportPlaysAndShowsIt() {
    ProgramRun run("transport");
    QVERIFY(run.start());
    place(registered(writeRamp(run, "long.wav", 3000, 5)), 0, 0, trv_flag_real_time);
    captureInto(run.folder() / "played.wav");
    // Locators 0 to 1000 give the loop play a stretch to repeat.
    run.app().state().settings.leftloc = 0;
    run.app().state().settings.righloc = 1000;
    ui::Playback& playback = run.app().playback();
    auto* toolbar = run.window().findChild<QWidget*>("toolbarPane");
    QVERIFY(toolbar);
    // Finds the toolbar button by its object name built from the command id. A missing button
    // counts as not down.
    auto buttonDown = [&](int command) {
        auto* button = toolbar->findChild<QAbstractButton*>(QStringLiteral("toolbarButton%1").arg(command));
        return button && button->isChecked();
    };
    for (int command : {core::cmd::play, core::cmd::loop_play}) {
        run.app().router().run(command);
        QTRY_VERIFY_WITH_TIMEOUT(playback.playing(), play_timeout_ms);
        QCOMPARE(playback.looping(), command == core::cmd::loop_play);
        QTRY_VERIFY(buttonDown(command));
        run.app().router().run(core::cmd::stop);
        QTRY_VERIFY_WITH_TIMEOUT(!playback.playing(), play_timeout_ms);
        // Stop must release both buttons, not only the one pressed.
        QTRY_VERIFY(!buttonDown(core::cmd::play) && !buttonDown(core::cmd::loop_play));
    }
    QVERIFY2(run.prompter().questions().empty(), qPrintable(asked(run.prompter())));
}

void PlaybackTest::failedPlaysAndNotificationsBringTheirMessages_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    // Each row pairs a setup with the first message it must bring.
    QTest::newRow("empty mix") << "empty" << QString::fromStdString(core::engine_error_text(trv::err_no_mix_to_play));
    QTest::newRow("past the end") << "past end" << QString::fromStdString(core::engine_error_text(trv::err_no_mix_to_play));
    QTest::newRow("no wave-out device") << "no device" << QString::fromStdString(core::engine_error_text(trv::err_wave_out_port));
    QTest::newRow("element without a sound") << "element" << QString::fromUtf8(core::text::no_sound_selected);
    QTest::newRow("underrun") << "underrun" << QString::fromUtf8(core::text::preview_too_slow);
}

void PlaybackTest::failedPlaysAndNotificationsBringTheirMessages() {
    QFETCH(QString, situation);
    QFETCH(QString, message);
    ProgramRun run("messages");
    QVERIFY(run.start());
    captureInto(run.folder() / "played.wav");
    if (situation != "empty") buildMix(run);
    ui::Playback& playback = run.app().playback();
    // Queues the answer to the one message box each situation raises.
    run.prompter().answer(Button::ok);
    if (situation == "past end") run.app().showPosition(trvEndOfTrackPos());
    // Setting wave-out port 0 to no device must succeed, so that the play then fails on the port
    // rather than on this setup.
    if (situation == "no device") QCOMPARE(trvSetPort(wave_out_port_0, 0xFFFFFFFF), 0);
    if (situation == "element") {
        // With space playing the selected element and no sound selected, the toggle has nothing to
        // play.
        run.app().state().space_plays_element = true;
        playback.toggle();
    }
    else if (situation == "underrun") {
        // The notification is posted to the engine-message window and handled later. Polling waits
        // until its message box has asked.
        platform::windows::post(run.app().engineMessages().window(), trv_notify_underrun);
        QTRY_VERIFY(!run.prompter().questions().empty());
    }
    else {
        playback.play();
    }
    QVERIFY2(run.prompter().all_answered() && !run.prompter().any_unexpected(), qPrintable(asked(run.prompter())));
    // Only the first message is compared. The answer and unexpected-question checks above ensure
    // no other box was unscripted.
    QCOMPARE(QString::fromStdString(run.prompter().messages().at(0)), message);
    // Every failure must leave the program and the engine stopped.
    QVERIFY(!playback.playing());
    QCOMPARE(trvIsPlaying(), 0);
}

void PlaybackTest::soundListFollowsAddAndSuppress() {
    ProgramRun run("sounds");
    QVERIFY(run.start());
    ui::Application& app = run.app();
    const fs::path a = writeRamp(run, "a.wav", 300, 7);
    const fs::path b = writeRamp(run, "b.wav", 200, 3);
    QVERIFY(app.files().addSound(a));
    QVERIFY(app.files().addSound(b));
    app.router().run(core::cmd::pane_edit_elements);
    // The element editor is the lower pane once the edit-elements command has run.
    auto* editor = qobject_cast<ui::ElementEditor*>(run.window().lowerPane()->pane());
    QVERIFY(editor);
    QListWidget* list = editor->soundList();

    // The sound added last is current, with its whole length as template.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("a.wav"));
    QCOMPARE(list->item(1)->text(), QString("b.wav"));
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(core::sound_name(app.selectedSound()), b.string());
    // The template element spans the whole selected sound, so its end equals the sound's length,
    // 200.
    QCOMPARE(app.sounds().template_element()->end, 200u);

    // Chosen in the list, a sound becomes current; Ins places it.
    list->setCurrentRow(0);
    QCOMPARE(core::sound_name(app.selectedSound()), a.string());
    QCOMPARE(app.sounds().template_element()->end, 300u);
    app.state().active_track = 3;
    app.showPosition(1000);
    // The insert uses the active track and the current position, with the template length: 1000
    // plus 300 ends at 1300.
    app.router().run(core::cmd::insert_selected_sound);
    TrvElemRecord inserted{};
    QCOMPARE(trvGetElemInfo(&inserted, 0), 0);
    QCOMPARE(inserted.sound, app.selectedSound());
    QCOMPARE(inserted.start, 1000u);
    QCOMPARE(inserted.end, 1300u);
    QCOMPARE(inserted.track, std::uint16_t{3});
    QCOMPARE(inserted.flags & trv_flag_real_time, trv_flag_real_time);  // Real Time mode marks it

    // Suppress takes the current sound; afterwards none is current.
    run.prompter().answer(Button::yes);
    app.router().run(core::cmd::suppress_sound);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QString("b.wav"));
    QCOMPARE(list->currentRow(), -1);
    QCOMPARE(app.selectedSound(), 0u);
    QCOMPARE(trvGetElemNumb(), 0);
    // With no sound current, both the second suppress and the insert only bring a message,
    // answered by OK.
    run.prompter().answer(Button::ok);
    app.router().run(core::cmd::suppress_sound);
    run.prompter().answer(Button::ok);
    app.router().run(core::cmd::insert_selected_sound);
    // The first entry is the confirmation question of the first suppress, followed by one no-sound
    // message each for the second suppress and the insert.
    QCOMPARE(run.prompter().messages(),
             (std::vector<std::string>{std::string(core::text::suppress_sound), std::string(core::text::no_sound_selected),
                                       std::string(core::text::no_sound_selected)}));
}

// Runs every test slot of this suite with the command-line arguments passed on to QTest.
int run_playback_tests(int argc, char** argv) {
    PlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "playback_test.moc"
