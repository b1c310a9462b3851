// The toolbar pane of the running program: the transport buttons and what
// they ask for, the wind buttons held by key and mouse, the tool keys, the
// play mode buttons, the time fields and the switches.

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include "application_fixture.h"
#include "test_suites.h"
#include "core/commands.h"
#include "core/strings.h"
#include "ui/command_router.h"
#include "ui/grid_pane.h"
#include "ui/grid_view.h"
#include "ui/time_field.h"
#include "ui/toolbar_pane.h"

using app_test::ProgramRun;
using core::Button;
using ui::ToolbarPane;

namespace {

// Tests the toolbar pane of a started program, driving it by keys, mouse clicks, typed text and
// router commands. ToolbarRun starts a ProgramRun and makes its window active, because key clicks
// sent to the window need it focused. Each test checks ok first and stops if either step failed.
// The tests read back request signals through QSignalSpy, along with the program's position and
// settings, the grid view, button states and the prompter's messages. Waits are tied to
// ToolbarPane::repeat_period and release_wait, so the held-button tests follow those timings.
struct ToolbarRun {
    explicit ToolbarRun(const char* name) : run(name) {
        ok = run.start();
        // If the start fails, toolbar stays null and ok false.
        if (!ok) return;
        toolbar = run.window().toolbarPane();
        run.window().activateWindow();
        // ok ends true only if the window became active.
        ok = QTest::qWaitForWindowActive(&run.window());
    }
    QToolButton* button(int id) const { return toolbar->button(id); }
    // The grid view's own position, checked next to the program's to see that both moved.
    std::uint32_t gridPosition() { return run.window().gridPane()->view()->position(); }
    // Types into a time field and presses Enter.
    void type(ui::TimeField* field, const QString& text) const {
        field->setFocus();
        // Selecting all first makes the typed text replace the field's contents.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    ProgramRun run;
    ToolbarPane* toolbar = nullptr;
    bool ok = false;
};

}  // namespace

class ToolbarPaneTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void transportButtonsAskAndShowThePlayState();
    void heldFastRewindStepsAndStopsAtZero();
    void windButtonsLetGoOnReleaseOrWhenKeysStop();
    void ctrlWindScrollsTheGrid();
    void toolKeysSelectTheTool();
    void playModeButtonsChangeModeAndTitle();
    void typedTimesMoveCursorAndLocators();
    void switchesKeepTheirState();
};

void ToolbarPaneTest::transportButtonsAskAndShowThePlayState() {
    ToolbarRun t("transport");
    QVERIFY(t.ok);
    // One spy per request signal, so each case can check that only its own signal came.
    QSignalSpy play(t.toolbar, &ToolbarPane::playRequested);
    QSignalSpy loop(t.toolbar, &ToolbarPane::loopPlayRequested);
    QSignalSpy stop(t.toolbar, &ToolbarPane::stopRequested);
    QSignalSpy record(t.toolbar, &ToolbarPane::recordWindowRequested);
    struct Case {
        int command;
        Qt::Key key;
        QSignalSpy* asked;
    };
    const Case cases[] = {
        {core::cmd::stop, Qt::Key_F5, &stop},
        {core::cmd::play, Qt::Key_F6, &play},
        {core::cmd::loop_play, Qt::Key_F7, &loop},
        {core::cmd::record_window, Qt::Key_F8, &record},
    };
    for (const Case& c : cases) {
        // By its key, then by a click on its button: one request each time.
        QTest::keyClick(&t.run.window(), c.key);
        QTest::mouseClick(t.button(c.command), Qt::LeftButton);
        // Two on the case's own spy, one from the key and one from the click, and none on the
        // others.
        for (QSignalSpy* spy : {&play, &loop, &stop, &record}) {
            QCOMPARE(spy->count(), spy == c.asked ? 2 : 0);
        }
        // Cleared so the next case counts from zero like the others.
        c.asked->clear();
        // Nothing plays until the player says so: the buttons stay up.
        QVERIFY(!t.button(core::cmd::play)->isChecked());
        QVERIFY(!t.button(core::cmd::loop_play)->isChecked());
    }
    struct State {
        bool playing, looping, play_down, loop_down;
    };
    // Play is down only when playing without looping, loop is down only when playing with looping,
    // and both are up when not playing, whatever the looping flag.
    for (const State& s : {State{true, false, true, false}, State{true, true, false, true},
                           State{false, true, false, false}, State{false, false, false, false}}) {
        t.toolbar->showPlayState(s.playing, s.looping);
        QCOMPARE(t.button(core::cmd::play)->isChecked(), s.play_down);
        QCOMPARE(t.button(core::cmd::loop_play)->isChecked(), s.loop_down);
    }
    // A click while playing leaves the shown state to the player.
    t.toolbar->showPlayState(true, false);
    QTest::mouseClick(t.button(core::cmd::play), Qt::LeftButton);
    QVERIFY(t.button(core::cmd::play)->isChecked());
}

void ToolbarPaneTest::heldFastRewindStepsAndStopsAtZero() {
    ToolbarRun t("rewind");
    QVERIFY(t.ok);
    t.run.app().state().settings.grdzoom = 2;  // 200 ms a step
    // Starting at 900 with 200 a step gives 700, 500, 300, 100, then 0, since the next step would
    // go below zero.
    t.run.app().showPosition(900);
    QSignalSpy chosen(t.toolbar, &ToolbarPane::positionChosen);
    t.run.app().router().run(core::cmd::fast_rewind);
    QCOMPARE(t.toolbar->heldButton(), core::WindButton::fast_rewind);
    QVERIFY(t.button(core::cmd::fast_rewind)->isDown());
    QCOMPARE(t.run.app().position(), 700u);  // the first step comes at once
    // The repeats come on a timer; up to two seconds is allowed for the remaining four steps.
    QTRY_COMPARE_WITH_TIMEOUT(t.run.app().position(), 0u, 2000);
    QCOMPARE(t.gridPosition(), 0u);
    QCOMPARE(t.toolbar->positionField()->text(), QStringLiteral("00:00:00:00"));
    QList<quint32> steps;
    for (const auto& args : chosen) steps << args.at(0).value<quint32>();
    QCOMPARE(steps, (QList<quint32>{700, 500, 300, 100, 0}));
    // Three more repeat periods with the button still held bring no further step.
    QTest::qWait(3 * ToolbarPane::repeat_period);
    QCOMPARE(chosen.count(), 5);  // at 0 it stays
    // The release of F1 lets the held fast rewind go and raises its button.
    QTest::keyRelease(&t.run.window(), Qt::Key_F1);
    QVERIFY(!t.toolbar->heldButton());
    QVERIFY(!t.button(core::cmd::fast_rewind)->isDown());
}

void ToolbarPaneTest::windButtonsLetGoOnReleaseOrWhenKeysStop() {
    ToolbarRun t("wind release");
    QVERIFY(t.ok);
    // Held with the mouse: steps until the button is let go.
    QTest::mousePress(t.button(core::cmd::forward), Qt::LeftButton);
    // The first step comes at once, from 0 to 10.
    QCOMPARE(t.run.app().position(), 10u);
    // Repeats keep stepping while the button is held; two more reach 30.
    QTRY_VERIFY(t.run.app().position() >= 30u);
    QTest::mouseRelease(t.button(core::cmd::forward), Qt::LeftButton);
    QVERIFY(!t.toolbar->heldButton());
    const std::uint32_t stopped = t.run.app().position();
    // No step comes after the release.
    QTest::qWait(3 * ToolbarPane::repeat_period);
    QCOMPARE(t.run.app().position(), stopped);

    // By key, with no release coming: it lets go after the wait.
    QTest::keyPress(&t.run.window(), Qt::Key_F4);
    QCOMPARE(t.toolbar->heldButton(), core::WindButton::fast_forward);
    // Pressing by key also puts focus on the button.
    QVERIFY(t.button(core::cmd::fast_forward)->hasFocus());
    QTRY_VERIFY_WITH_TIMEOUT(!t.toolbar->heldButton(), 3 * ToolbarPane::release_wait);
    QVERIFY(!t.button(core::cmd::fast_forward)->isDown());
    // Another key while one is held takes over.
    t.run.app().router().run(core::cmd::rewind);
    t.run.app().router().run(core::cmd::forward);
    QCOMPARE(t.toolbar->heldButton(), core::WindButton::forward);
    QVERIFY(!t.button(core::cmd::rewind)->isDown());
    QTest::keyRelease(&t.run.window(), Qt::Key_F2);
    QCOMPARE(t.toolbar->heldButton(), core::WindButton::forward);  // the release of another key
    QTest::keyRelease(&t.run.window(), Qt::Key_F3);
    QVERIFY(!t.toolbar->heldButton());
}

void ToolbarPaneTest::ctrlWindScrollsTheGrid() {
    ToolbarRun t("ctrl wind");
    QVERIFY(t.ok);
    ui::GridView* view = t.run.window().gridPane()->view();
    // The visible span, half of which is the expected scroll.
    const std::uint32_t span = view->gridGeometry().visible_span();
    QSignalSpy scroll(t.toolbar, &ToolbarPane::gridScrollRequested);
    // Control held while the button is clicked asks for a grid scroll, not a wind.
    QTest::keyPress(t.button(core::cmd::fast_forward), Qt::Key_Control);
    QTest::mousePress(t.button(core::cmd::fast_forward), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseRelease(t.button(core::cmd::fast_forward), Qt::LeftButton, Qt::ControlModifier);
    QTest::keyRelease(t.button(core::cmd::fast_forward), Qt::Key_Control);
    QCOMPARE(scroll.count(), 1);
    // One ctrl fast forward moves the grid's left edge from 0 to span / 2.
    QCOMPARE(view->gridGeometry().left_time, span / 2);
    QCOMPARE(t.run.app().position(), 0u);  // the position stays
    // Three scrolls back from span / 2 end at 0.
    for (int i = 0; i < 3; ++i) t.run.window().gridPane()->scrollForWind(static_cast<int>(core::WindButton::fast_rewind));
    QCOMPARE(view->gridGeometry().left_time, 0u);  // never before 0
}

void ToolbarPaneTest::toolKeysSelectTheTool() {
    ToolbarRun t("tools");
    QVERIFY(t.ok);
    QCOMPARE(t.run.app().state().tool, std::uint16_t{200});
    // Focus on the grid pane so the tool keys reach it.
    t.run.window().gridPane()->setFocus();
    for (const core::GridTool& tool : core::grid_tools) {
        QTest::keyClick(&t.run.window(), tool.key);
        QCOMPARE(t.run.app().state().tool, tool.code);
        // Tool buttons are numbered from tool_position, offset by each tool's code counted from
        // first_tool.
        QToolButton* b = t.button(core::cmd::tool_position + tool.code - core::first_tool);
        QVERIFY(b->isChecked());
        // The help text is converted by data and size, so it needs no terminating null.
        QVERIFY(t.run.window().gridPane()->helpLine()->text().startsWith(QString::fromUtf8(tool.help.data(),
                                                                                              tool.help.size())));
        // Every other tool button is up, so exactly one is checked.
        for (const core::GridTool& other : core::grid_tools)
            if (other.code != tool.code)
                QVERIFY(!t.button(core::cmd::tool_position + other.code - core::first_tool)->isChecked());
    }
    // A click on a tool button selects it too.
    QTest::mouseClick(t.button(core::cmd::tool_move), Qt::LeftButton);
    QCOMPARE(t.run.app().state().tool, std::uint16_t{206});
}

void ToolbarPaneTest::playModeButtonsChangeModeAndTitle() {
    ToolbarRun t("modes");
    QVERIFY(t.ok);
    struct Case {
        int command;
        std::int16_t mode;
        const char* shown;
    };
    // Each mode button sets settings.preview to its mode and marks the window title.
    for (const Case& c : {Case{core::cmd::mode_mix, 0, " - MIX - "}, Case{core::cmd::mode_preview, 1, " - PRE - "},
                          Case{core::cmd::mode_real_time, 2, " - *** - "}}) {
        QTest::mouseClick(t.button(c.command), Qt::LeftButton);
        QCOMPARE(t.run.app().state().settings.preview, c.mode);
        QVERIFY2(t.run.window().windowTitle().contains(c.shown), qPrintable(t.run.window().windowTitle()));
        // The menu action and the button stay in step.
        QVERIFY(t.run.window().action(c.command)->isChecked());
        QVERIFY(t.button(c.command)->isChecked());
    }
    // The menu's mode shows on the buttons.
    t.run.app().router().run(core::cmd::mode_preview);
    QVERIFY(t.button(core::cmd::mode_preview)->isChecked());
    QVERIFY(!t.button(core::cmd::mode_real_time)->isChecked());
}

void ToolbarPaneTest::typedTimesMoveCursorAndLocators() {
    ToolbarRun t("times");
    QVERIFY(t.ok);
    auto& s = t.run.app().state().settings;
    // The display format the typed times below are read in.
    QCOMPARE(s.disform, std::int16_t{256});
    // 12 seconds and 50 hundredths, read as 12500.
    t.type(t.toolbar->positionField(), "00:00:12:50");
    QCOMPARE(t.run.app().position(), 12500u);
    QCOMPARE(t.gridPosition(), 12500u);

    // Unreadable: said so, nothing moves, the text stays to be corrected.
    t.run.prompter().answer(Button::ok);
    t.type(t.toolbar->positionField(), "12:xx");
    QCOMPARE(t.run.prompter().messages().back(),
             "\"12:xx\" is not a time: type hours:minutes:seconds:hundredths !");
    QCOMPARE(t.run.app().position(), 12500u);
    QCOMPARE(t.toolbar->positionField()->text(), QStringLiteral("12:xx"));
    // Escape puts the field back to the current position.
    QTest::keyClick(t.toolbar->positionField(), Qt::Key_Escape);
    QCOMPARE(t.toolbar->positionField()->text(), QStringLiteral("00:00:12:50"));

    // Locators: a left one typed past the right one swaps with it.
    QSignalSpy moved(t.toolbar, &ToolbarPane::locatorsChanged);
    // 10000 is still before the right locator, so nothing swaps.
    t.type(t.toolbar->leftLocatorField(), "00:00:10:00");
    QCOMPARE(s.leftloc, 10000u);
    // 60000 lies past the right locator at 50000, so the two swap: left 50000, right 60000.
    t.type(t.toolbar->leftLocatorField(), "00:01:00:00");
    QCOMPARE(s.leftloc, 50000u);
    QCOMPARE(s.righloc, 60000u);
    QCOMPARE(t.toolbar->leftLocatorField()->text(), QStringLiteral("00:00:50:00"));
    QCOMPARE(t.toolbar->rightLocatorField()->text(), QStringLiteral("00:01:00:00"));
    // 1000 is now before the left locator at 50000, so they swap again: left 1000, right 50000.
    t.type(t.toolbar->rightLocatorField(), "00:00:01:00");
    QCOMPARE(s.leftloc, 1000u);
    QCOMPARE(s.righloc, 50000u);
    // One signal per typed locator.
    QCOMPARE(moved.count(), 3);

    // Another display format shows every field anew and reads its own form.
    s.disform = 1;
    t.run.app().showPosition(t.run.app().position());
    // In format 1 the right locator shows its plain value, 50000, and a typed 777 is read as 777.
    QCOMPARE(t.toolbar->rightLocatorField()->text(), QStringLiteral("50000"));
    t.type(t.toolbar->positionField(), "777");
    QCOMPARE(t.gridPosition(), 777u);

    // The internal focus commands reach each field.
    for (auto [command, field] : {std::pair{core::cmd::focus_left_locator, t.toolbar->leftLocatorField()},
                                  std::pair{core::cmd::focus_right_locator, t.toolbar->rightLocatorField()},
                                  std::pair{core::cmd::focus_position, t.toolbar->positionField()}}) {
        t.run.app().router().run(command);
        // Focus can arrive only after the event loop runs, so the check is retried.
        QTRY_VERIFY(field->hasFocus());
    }
    QVERIFY(t.run.prompter().all_answered());
    QVERIFY(!t.run.prompter().any_unexpected());
}

void ToolbarPaneTest::switchesKeepTheirState() {
    ToolbarRun t("switches");
    QVERIFY(t.ok);
    auto& state = t.run.app().state();
    // No MIDI ports here: the external clock and the sync send cannot come on.
    for (auto [command, key, error] : {std::tuple{core::cmd::clock_toggle, Qt::Key_F11, 29},
                                       std::tuple{core::cmd::sync_send_toggle, Qt::Key_F12, 30}}) {
        // Each key's error message is answered ok.
        t.run.prompter().answer(Button::ok);
        QTest::keyClick(&t.run.window(), key);
        // The message is the engine's error text for that code.
        QCOMPARE(t.run.prompter().messages().back(), core::engine_error_text(error));
        QVERIFY(!t.button(command)->isChecked());
    }
    // Both settings stay off after the failed attempts.
    QCOMPARE(state.settings.clocktp, std::int16_t{0});
    QCOMPARE(state.settings.synchro, std::int16_t{0});
    QVERIFY(!t.run.prompter().any_unexpected());

    QSignalSpy automation(t.toolbar, &ToolbarPane::automationChanged);
    // Automation on, then its kind switched to balance, one signal each.
    QTest::mouseClick(t.button(ToolbarPane::automation_button), Qt::LeftButton);
    QTest::mouseClick(t.button(ToolbarPane::automation_kind_button), Qt::LeftButton);
    QVERIFY(state.automation_on && state.automation_balance);
    // Switching automation off keeps the balance kind.
    QTest::mouseClick(t.button(ToolbarPane::automation_button), Qt::LeftButton);
    QVERIFY(!state.automation_on && state.automation_balance);
    // One signal per click.
    QCOMPARE(automation.count(), 3);

    // setSolo drives the solo light both ways.
    t.toolbar->setSolo(true);
    QVERIFY(t.toolbar->soloLit());
    t.toolbar->setSolo(false);
    QVERIFY(!t.toolbar->soloLit());

    QSignalSpy shuttle(t.toolbar, &ToolbarPane::shuttleChanged);
    // Backward held gives direction -1, and the release brings it back to 0.
    QTest::mousePress(t.button(ToolbarPane::shuttle_backward), Qt::LeftButton);
    QCOMPARE(t.toolbar->shuttle().direction, -1);
    QTest::mouseRelease(t.button(ToolbarPane::shuttle_backward), Qt::LeftButton);
    QCOMPARE(t.toolbar->shuttle().direction, 0);
    // Ten clicks are more than enough: past max_speed the speed stays there and no further signal
    // comes, as the count below shows.
    for (int i = 0; i < 10; ++i) QTest::mouseClick(t.button(ToolbarPane::shuttle_faster), Qt::LeftButton);
    QCOMPARE(t.toolbar->shuttle().speed, core::Shuttle::max_speed);
    // The label named shuttleSpeed shows the speed as a number.
    QCOMPARE(t.toolbar->findChild<QLabel*>("shuttleSpeed")->text(), QString::number(core::Shuttle::max_speed));
    t.toolbar->pressShuttle(1, true);
    t.toolbar->pressShuttle(-1, false);  // the other one was not held
    QCOMPARE(t.toolbar->shuttle().direction, 1);
    // press, release, 7 steps up to the top, press forward
    QCOMPARE(shuttle.count(), 2 + core::Shuttle::max_speed - 1 + 1);
}

// Called by the shared test program; returns non-zero when any test fails.
int run_toolbar_pane_tests(int argc, char** argv) {
    ToolbarPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "toolbar_pane_test.moc"
