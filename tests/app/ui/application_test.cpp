// The program's main window, commands, keys, notifications and shutdown,
// with the real engine and plug-ins on the offscreen platform.

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include "application_fixture.h"
#include "test_suites.h"
#include "core/commands.h"
#include "core/strings.h"
#include "platform/profile.h"
#include "trvmix32.h"
#include "trv_records.h"
#include "ui/command_router.h"
#include "ui/file_commands.h"
#include "ui/grid_pane.h"
#include "ui/lower_pane_host.h"
#include "ui/option_commands.h"
#include "ui/pane_area.h"
#include "ui/single_instance.h"
#include "ui/toolbar_pane.h"

using app_test::ProgramRun;
using core::Button;

namespace {

// Adds one element of the whole sound on track 0 at 0 ms.
bool add_element(std::uint32_t sound) {
    // The record starts zero-filled, so whatever trvInitEditElem leaves alone stays 0.
    TrvElemRecord element{};
    trvInitEditElem(&element, sound, 0);
    // A negative index from the engine counts as a failed add.
    return trvAddElemDirect(element) >= 0;
}

// What the program asked, for the failure messages.
QString asked(const core::ScriptedPrompter& prompter) {
    QStringList lines;
    // Questions the script did not expect are marked, so a failed check shows the whole exchange
    // on one line.
    for (const auto& q : prompter.questions())
        lines << QStringLiteral("%1%2").arg(q.expected ? "" : "(unexpected) ", QString::fromStdString(q.text));
    return lines.join(" | ");
}

std::vector<std::string> visible_menu_titles(ui::MainWindow& w) {
    std::vector<std::string> titles;
    // Hidden titles are skipped: the render test expects only the Stop title to remain while the
    // render works.
    for (QAction* a : w.menuBar()->actions())
        if (a->isVisible()) titles.push_back(a->text().toStdString());
    return titles;
}

}  // namespace

// QTest::qExec runs each private slot as one test. Each test builds its own ProgramRun, so no
// settings or mix carry over from one test to the next.
class ApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleFollowsModeAndFrequency();
    void plainKeysGoToAFocusedTextField();
    void altLetterAcceleratorsReachTheirCommands();
    void numberDialogsAskAgainUntilAllowed();
    void renderReplacesTheMenuAndStopWorks();
    void changedSoundKeepsItsElements();
    void quitOffersToSaveAndWritesTheRecentFiles();
    void autoSaveSavesTheMixWhenDue();
    void scrollBarsBelowTheMinimumSize();
    void secondStartHandsItsFileOver();
    void droppedFilesOpenTheFirstMixAndAddSounds();
    void tabMovesBetweenPanes();
    void helpTopicsAreBundledPages();
};

void ApplicationTest::titleFollowsModeAndFrequency() {
    ProgramRun run("title");
    QVERIFY(run.start());
    // On a fresh start no mode is chosen, which shows as ***, and the parentheses are empty. The
    // drop test shows that the open mix's file name goes there.
    QCOMPARE(run.window().windowTitle(), QStringLiteral("Movane Studio 32 - 44.1 Khz - *** -  - ()"));
    run.app().router().run(core::cmd::mode_mix);
    QCOMPARE(run.window().windowTitle(), QStringLiteral("Movane Studio 32 - 44.1 Khz - MIX -  - ()"));
    // After mode_mix, the two mode actions behave as one exclusive pair.
    QVERIFY(run.window().action(core::cmd::mode_mix)->isChecked());
    QVERIFY(!run.window().action(core::cmd::mode_real_time)->isChecked());
}

void ApplicationTest::plainKeysGoToAFocusedTextField() {
    ProgramRun run("keys");
    QVERIFY(run.start());
    // Keys only reach the window's shortcuts once it is the active window, so the test waits for
    // that first.
    run.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&run.window()));
    auto& s = run.app().state().settings;
    QTest::keyClick(&run.window(), Qt::Key_1);
    // s is a reference into the live settings, so it shows the zoom that key 1 just chose.
    QCOMPARE(s.grdzoom, std::int16_t{32});

    // The same key typed into a text field stays there.
    auto* field = new QLineEdit(run.window().toolbarPane());
    field->show();
    field->setFocus();
    // Focus changes arrive through the event loop, hence the retrying check.
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_6);
    QCOMPARE(field->text(), QStringLiteral("6"));
    // The zoom still reads 32, so the digit never reached the zoom shortcut.
    QCOMPARE(s.grdzoom, std::int16_t{32});
}

void ApplicationTest::altLetterAcceleratorsReachTheirCommands() {
    ProgramRun run("accelerators");
    QVERIFY(run.start());
    run.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&run.window()));
    // The answer is queued before the key press, because the prompter hands out answers in order
    // as the questions come.
    run.prompter().answer(Button::no);
    QTest::keyClick(&run.window(), Qt::Key_N, Qt::AltModifier);
    QVERIFY2(run.prompter().messages() == std::vector<std::string>{std::string(core::text::erase_all)},
             qPrintable(asked(run.prompter())));
}

// Types each text in turn into the number dialog of the command; every
// text but the last is refused.
void type_until_allowed(ProgramRun& run, int command, const std::vector<std::string>& typed) {
    // The answers interleave in the order the dialog asks: a text, then, for each refused text,
    // the OK that closes its message. For 0, 21, 5 that is 0, OK, 21, OK, 5, and two
    // not_allowed_value messages are expected.
    for (std::size_t i = 0; i < typed.size(); ++i) {
        run.prompter().answer_text(typed[i]);
        if (i + 1 < typed.size()) run.prompter().answer(Button::ok);
    }
    run.app().router().run(command);
    // Every queued answer must have been used; otherwise the dialog stopped asking early.
    QVERIFY2(run.prompter().all_answered(), qPrintable(asked(run.prompter())));
    QCOMPARE(run.prompter().messages(),
             std::vector<std::string>(typed.size() - 1, std::string(core::text::not_allowed_value)));
}

void ApplicationTest::numberDialogsAskAgainUntilAllowed() {
    ProgramRun run("number-dialogs");
    QVERIFY(run.start());
    // 0 and 21 are refused, and the typed 5 is stored as 6, one more than the text.
    type_until_allowed(run, core::cmd::undo_levels, {"0", "21", "5"});
    QCOMPARE(run.app().state().settings.undolev, std::int16_t{6});

    // A fresh prompter, so the messages of the first dialog are not counted again.
    run.prompter() = core::ScriptedPrompter{};
    // 99 and 1001 are refused as out of range and ten as not a number; 250 is taken.
    type_until_allowed(run, core::cmd::update_frequency, {"99", "ten", "1001", "250"});
    QCOMPARE(run.app().state().settings.updfreq, std::int16_t{250});
    // The new value takes effect at once in the update period and is written to the settings file
    // under OPTIONS.
    QCOMPARE(run.app().updatePeriod(), 250);
    QCOMPARE(platform::profile::read_int(run.settingsFile(), "OPTIONS", "updfreq", 0), 250);
}

void ApplicationTest::renderReplacesTheMenuAndStopWorks() {
    ProgramRun run("render");
    QVERIFY(run.start());
    std::uint32_t sound = 0;
    // Twenty seconds of sound keep the render busy long enough for the timer below to fire while
    // it runs.
    QCOMPARE(trvRegisterWave(run.writeSound("long.wav", 20000).c_str(), &sound), 0);
    QVERIFY(add_element(sound));

    std::vector<std::string> titles_while_rendering;
    bool panes_enabled_while_rendering = true;
    // Runs from the engine's pump while the render works.
    QTimer::singleShot(0, &run.window(), [&] {
        // These are read while the render runs: the menu bar is expected to hold only the Stop
        // title, and the pane area to be disabled.
        titles_while_rendering = visible_menu_titles(run.window());
        panes_enabled_while_rendering = run.window().paneArea()->isEnabled();
        run.app().router().run(core::cmd::quit);  // ignored while rendering
        // The Stop action is found by its object name and triggered as a user would, which makes
        // trvRemix return 26.
        run.window().findChild<QAction*>("stopRender")->trigger();
    });
    const std::int32_t code = trvRemix(0);
    QCOMPARE(code, 26);  // cancelled by STOP
    QCOMPARE(titles_while_rendering, std::vector<std::string>{std::string(core::text::stop_render)});
    QVERIFY(!panes_enabled_while_rendering);
    // The quit command sent during the render asked nothing, not even whether to quit.
    QVERIFY2(run.prompter().questions().empty(), qPrintable(asked(run.prompter())));
    // Once the render has ended, the panes are enabled again and the full menu bar is back.
    QVERIFY(run.window().paneArea()->isEnabled());
    QVERIFY(visible_menu_titles(run.window()).size() > 1);
}

void ApplicationTest::changedSoundKeepsItsElements() {
    ProgramRun run("changed-sound");
    QVERIFY(run.start());
    const auto file = run.writeSound("take.wav", 500);
    std::uint32_t sound = 0;
    QCOMPARE(trvRegisterWave(file.c_str(), &sound), 0);
    QVERIFY(add_element(sound));
    // The sound is made the current one, so the test can later check that the sound read again
    // takes its place.
    run.app().selectSound(sound);
    // The same file is rewritten longer and quieter, so its content no longer matches the
    // registered sound.
    run.writeSound("take.wav", 700, 100);
    // File times are compared in two-second steps: move it well past the first.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(4));
    // OK answers the message that reports the changed sound.
    run.prompter().answer(Button::ok);
    trvCheckRegisteredWaves();
    // The message may come through the event loop, so the count is awaited.
    QTRY_COMPARE(run.prompter().messages().size(), std::size_t{1});
    QCOMPARE(run.prompter().messages()[0], core::text::sound_modified_text(file.string()));
    QCOMPARE(trvGetElemNumb(), 1);
    TrvElemRecord element{};
    QCOMPARE(trvGetElemInfo(&element, 0), 0);
    // The element now points at a new sound id: the new id is registered and the old one is not.
    QVERIFY(element.sound != sound);
    QVERIFY(trvGetWaveIndex(element.sound) >= 0);
    QVERIFY(trvGetWaveIndex(sound) < 0);
    QCOMPARE(run.app().selectedSound(), element.sound);  // the sound read again stays current
}

void ApplicationTest::quitOffersToSaveAndWritesTheRecentFiles() {
    ProgramRun run("quit");
    QVERIFY(run.start());
    const auto sound_file = run.writeSound("a.wav", 300);
    QVERIFY(run.app().files().addSound(sound_file));
    // The sound at wave index 0 is the one addSound just registered.
    std::uint32_t sound = trvGetWaveInfo(0);
    QVERIFY(add_element(sound));
    // The spy counts the quitting signal; the test expects it only once the program really goes.
    QSignalSpy quitting(&run.app(), &ui::Application::quitting);

    run.prompter().answer(Button::yes);                 // Quit program ?
    run.prompter().answer(Button::cancel);              // the changed mix: changed my mind
    // Cancel at the save question abandons the quit altogether, so no quitting signal is sent.
    run.app().router().run(core::cmd::quit);
    QCOMPARE(quitting.count(), 0);

    run.prompter().answer(Button::yes);                 // Quit program ?
    run.prompter().answer(Button::yes);                 // save the changed mix
    // The save dialog is answered with this path, so the mix is written there.
    run.prompter().answer_file(run.folder() / "kept.KVM");
    run.app().router().run(core::cmd::quit);
    QCOMPARE(quitting.count(), 1);
    QVERIFY2(!run.prompter().any_unexpected(), qPrintable(asked(run.prompter())));
    QVERIFY(std::filesystem::exists(run.folder() / "kept.KVM"));
    const auto ini = run.settingsFile();
    // The recent lists are stored under LF_MIX and LF_SND, with the newest entry under key 0.
    QCOMPARE(platform::profile::read_string(ini, "LF_MIX", "0"), (run.folder() / "kept.KVM").string());
    QCOMPARE(platform::profile::read_string(ini, "LF_SND", "0"), sound_file.string());
    // Only the recent files are written at exit.
    QCOMPARE(platform::profile::read_string(ini, "OPTIONS", "preview", "absent"), std::string("absent"));
}

void ApplicationTest::autoSaveSavesTheMixWhenDue() {
    // The 20 ms minute keeps the program's timers short; the test still drives the auto-save ticks
    // itself.
    ProgramRun run("auto-save", std::chrono::milliseconds(20));
    QVERIFY(run.start());
    auto& s = run.app().state().settings;
    // With these two settings, the test expects the save on the second tick and not on the first.
    s.so_sau1 = 1;
    s.so_stim = 2;
    const auto sound_file = run.writeSound("a.wav", 300);
    QVERIFY(run.app().files().addSound(sound_file));
    QVERIFY(add_element(trvGetWaveInfo(0)));
    const auto mix = run.folder() / "auto.KVM";
    // Saving first gives the mix a file name. The second element then marks it changed, and
    // removing the file lets its return show the auto save.
    QVERIFY(run.app().files().saveMix(mix));
    QVERIFY(add_element(trvGetWaveInfo(0)));
    std::filesystem::remove(mix);

    run.app().autoSaveTick();
    QVERIFY(!std::filesystem::exists(mix));  // one minute of two
    run.app().autoSaveTick();
    QVERIFY(std::filesystem::exists(mix));
}

void ApplicationTest::scrollBarsBelowTheMinimumSize() {
    ProgramRun run("scroll");
    QVERIFY(run.start());
    ui::MainWindow& w = run.window();
    w.showNormal();
    // A window this small is below the pane area's minimum, so both scroll bars appear; the retry
    // waits for the layout.
    w.resize(500, 300);
    QTRY_VERIFY(w.paneArea()->horizontalScrollBar()->isVisible());
    QVERIFY(w.paneArea()->verticalScrollBar()->isVisible());
    // The area is scrolled away from the origin before the window grows, so the reset of the
    // offsets can be seen.
    w.paneArea()->setOffsets({40, 30});
    w.resize(1000, 800);
    QTRY_VERIFY(!w.paneArea()->horizontalScrollBar()->isVisible());
    QVERIFY(!w.paneArea()->verticalScrollBar()->isVisible());
    // Once the bars go, the offsets return to the origin.
    QCOMPARE(w.paneArea()->offsets(), QPoint(0, 0));
}

void ApplicationTest::secondStartHandsItsFileOver() {
    // The process id keeps the server name apart from other runs of the tests.
    const QString name = QStringLiteral("kvp32e-test-%1").arg(QCoreApplication::applicationPid());
    ui::SingleInstance first(name);
    QVERIFY(first.listen());
    QSignalSpy received(&first, &ui::SingleInstance::commandLineReceived);
    ui::SingleInstance second(name);
    // handOver succeeds only while a listener holds the name; the command line arrives later
    // through the event loop.
    QVERIFY(second.handOver(QStringLiteral("/music/song.KVM")));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("/music/song.KVM"));
    ui::SingleInstance lonely(name + "-none");
    // No listener holds this name, so the hand-over fails.
    QVERIFY(!lonely.handOver(QStringLiteral("x")));
}

void ApplicationTest::droppedFilesOpenTheFirstMixAndAddSounds() {
    ProgramRun run("drop");
    QVERIFY(run.start());
    const auto sound_file = run.writeSound("kick.wav", 300);
    QVERIFY(run.app().files().addSound(sound_file));
    QVERIFY(add_element(trvGetWaveInfo(0)));
    QVERIFY(run.app().files().saveMix(run.folder() / "first.KVM"));
    // Two mix files are dropped, and only the first is opened, as the title check shows.
    std::filesystem::copy_file(run.folder() / "first.KVM", run.folder() / "second.KVM");
    run.prompter().answer(Button::yes);  // Erase All ?
    // Yes to the Erase All question empties the element table.
    run.app().router().run(core::cmd::new_mix);
    QCOMPARE(trvGetElemNumb(), 0);
    const auto snare = run.writeSound("snare.wav", 200);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(snare.string())),
                  QUrl::fromLocalFile(QString::fromStdString((run.folder() / "first.KVM").string())),
                  QUrl::fromLocalFile(QString::fromStdString((run.folder() / "second.KVM").string()))});
    // As the windowing system delivers a drop: the drag enters, then drops.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&run.window(), &enter);
    // The window accepts a drag that carries these file URLs.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    run.prompter().answer(Button::no);  // the sound dropped first changed the mix: not saved
    QApplication::sendEvent(&run.window(), &drop);
    QVERIFY2(!run.prompter().any_unexpected(), qPrintable(asked(run.prompter())));
    // The title ends with the name of the mix that was opened, first.KVM, and not second.KVM.
    QVERIFY2(run.window().windowTitle().endsWith(QStringLiteral("(first.KVM)")), qPrintable(run.window().windowTitle() + " asked: " + asked(run.prompter())));
    // first.KVM was saved with one element, which is what the table holds after opening it.
    QCOMPARE(trvGetElemNumb(), 1);
    // The dropped sound heads the list of recent sounds.
    QCOMPARE(run.app().state().recent.entries(core::RecentList::sounds).front(), snare.string());
    QVERIFY(run.prompter().all_answered());
}

void ApplicationTest::tabMovesBetweenPanes() {
    ProgramRun run("tab");
    QVERIFY(run.start());
    run.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&run.window()));
    // Focus starts in the grid pane so the Tab order can be followed from there.
    run.window().gridPane()->setFocus();
    QTRY_VERIFY(run.window().gridPane()->hasFocus());
    // The lower pane of the settings (Edit Elements) is open: it comes next,
    // then the toolbar, then the grid again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Focus lands on a child of the pane, so the check tests ancestry rather than the pane itself.
    QTRY_VERIFY(run.window().lowerPane()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(run.window().toolbarPane()->isAncestorOf(QApplication::focusWidget()) ||
                run.window().toolbarPane()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(run.window().gridPane()->isAncestorOf(QApplication::focusWidget()) ||
                run.window().gridPane()->hasFocus());
}

void ApplicationTest::helpTopicsAreBundledPages() {
    ProgramRun run("help");
    QVERIFY(run.start());
    // Each help command must lead to a local page that exists on disk.
    for (int command : {core::cmd::help_topics, core::cmd::help_last, core::cmd::help_more_first}) {
        const QUrl page = run.app().helpTopic(command);
        QVERIFY(page.isLocalFile());
        QVERIFY2(QFileInfo::exists(page.toLocalFile()), qPrintable(page.toString()));
    }
}

// Called by the test runner; it returns qExec's result, which is 0 when every test passed.
int run_application_tests(int argc, char** argv) {
    ApplicationTest tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "application_test.moc"
