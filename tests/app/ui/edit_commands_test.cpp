// The Edit menu's commands on a small mix of the real engine: what the
// element table holds afterwards, the questions asked on the way, and that
// one Undo brings the table back byte for byte and Redo the change again.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>

#include <algorithm>
#include <functional>
#include <span>
#include <optional>
#include <set>
#include <vector>

#include "core/commands.h"
#include "core/element_edits.h"
#include "core/strings.h"
#include "../element_table.h"
#include "grid_fixture.h"
#include "test_suites.h"
#include "trv_errors.h"
#include "ui/align_dialog.h"
#include "ui/edit_commands.h"
#include "ui/levels_dialog.h"
#include "ui/move_dialog.h"
#include "ui/multi_paste_dialog.h"
#include "ui/split_dialog.h"
#include "ui/tempo_dialog.h"
#include "ui/time_stretch_dialog.h"
#include "ui/track_dialog.h"

using app_test::GridRun;
using core::Button;
namespace cmd = core::cmd;
namespace text = core::text;

namespace {

using app_test::Indexes;
using app_test::same_bytes;
using app_test::select;
using app_test::starts;
using Starts = std::vector<std::uint32_t>;

// Track 0 at 0, track 1 at 1500 and at 3000 (locked), track 2 at 5000; each
// 2 s long. Track 1 is active, the locators stand at 2100 and 2600.
bool place_small_mix(GridRun& grid) {
    // The elements are added in this order, so indexes 0 to 3 follow their starts. Index 2, at
    // 3000 on track 1, is the one locked below.
    for (auto [track, start] : {std::pair<std::uint16_t, std::uint32_t>{0, 0}, {1, 1500}, {1, 3000}, {2, 5000}})
        if (!grid.add(track, start)) return false;
    grid.state().active_track = 1;
    grid.state().settings.leftloc = 2100;
    grid.state().settings.righloc = 2600;
    // Locking goes through the engine's flag call, which returns 0 when the flag is set.
    return trvSetElemFlags(trv_flag_locked, 2) == 0;
}

// The indexes of every element that carries the selected flag.
Indexes selected() { return app_test::with_flag(trv_flag_selected); }

using Script = std::function<void(core::ScriptedPrompter&)>;

core::ScriptedPrompter& prompter_of(GridRun& grid) { return grid.run.prompter(); }

// An action added to a menu lists that menu among its associated objects. The tests need the menu
// so they can send aboutToShow.
QMenu* menu_of(QAction* action) {
    for (QObject* holder : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(holder)) return menu;
    return nullptr;
}

}  // namespace

// Each private slot runs as one test under QTest::qExec.
class EditCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandsChangeTheTableAndUndoRestoresIt();
    void dialogCommandsChangeTheSelection();
    void clipboardPastesWhereTheUserStands();
    void envelopeAndStretchCommandsChangeTheRecords();
    void editDialogsRefuseBadValues();
    void undoMenuItemsShowWhatCanBeUndone();
    void trackDialogSetsTheTrackFromItsHeader();
    void trackDialogRefusesLevelsOutOfRange();
};

namespace {

// A case that ends with these starts is taken to have left the mix unchanged.
const Starts all_starts{0, 1500, 3000, 5000};

// A command run on the small mix with a selection, the answers given on the
// way, the messages it shows and what the table holds afterwards.
struct CommandCase {
    const char* name;
    Indexes selected_before;
    int command;
    Script script;
    std::vector<std::string_view> messages;
    Starts starts_after;
    // When left empty, the selection after the command is not checked.
    std::optional<Indexes> selected_after = std::nullopt;
};

// A script that queues the buttons in the order the questions are expected.
Script buttons(std::vector<Button> answers) {
    return [answers](core::ScriptedPrompter& p) {
        for (Button answer : answers) p.answer(answer);
    };
}

// Each command through the program's router; a change is undone to the
// table's bytes before it and redone to those after it.
void check_commands(std::span<const CommandCase> cases) {
    for (const CommandCase& c : cases) {
        // A fresh program for each case, so no case sees the mix or undo history of another.
        GridRun grid("edit-commands");
        QVERIFY(grid.ok);
        QVERIFY(place_small_mix(grid));
        select(c.selected_before);
        // The table's bytes before the command, to compare with after Undo.
        const auto before = core::read_elements();
        auto& prompter = grid.run.prompter();
        // The answers are queued before the command runs, because the prompter hands them out in
        // order.
        c.script(prompter);

        grid.run.app().router().run(c.command);
        const auto after = core::read_elements();
        QVERIFY2(starts() == c.starts_after, c.name);
        QVERIFY2(!c.selected_after || selected() == *c.selected_after, c.name);
        const std::vector<std::string> expected(c.messages.begin(), c.messages.end());
        QVERIFY2(prompter.messages() == expected, c.name);
        // The command asked exactly the questions the script answered, and nothing else.
        QVERIFY2(prompter.all_answered() && !prompter.any_unexpected(), c.name);

        // Cases that change only the selection also keep these starts, so their undo is not
        // checked either.
        if (c.starts_after == all_starts) continue;  // no change of the mix to undo
        grid.run.app().router().run(cmd::undo);
        // One Undo brings back the exact bytes, flags included.
        QVERIFY2(same_bytes(core::read_elements(), before), c.name);
        grid.run.app().router().run(cmd::redo);
        QVERIFY2(same_bytes(core::read_elements(), after), c.name);
        // Neither Undo nor Redo shows a message of its own.
        QVERIFY2(prompter.messages().size() == expected.size(), c.name);
    }
}

}  // namespace

void EditCommandsTest::commandsChangeTheTableAndUndoRestoresIt() {
    const Starts& all = all_starts;
    // In the delete around a locked one, Yes to both questions removes only the element at 0. The
    // locked one stays and is still selected, now as index 1. Select between locators adds element
    // 1, which spans 1500 to 3500 across the locators at 2100 and 2600, to the selection already
    // on element 3. Track 1 holds elements 1 and 2.
    const CommandCase cases[] = {
        {"delete without a selection", {}, cmd::erase, buttons({Button::ok}), {text::no_elements_selected}, all,
         Indexes{}},
        {"delete answered No", {0}, cmd::erase, buttons({Button::no}), {text::delete_selected}, all, Indexes{0}},
        {"delete of two", {0, 3}, cmd::erase, buttons({Button::yes}), {text::delete_selected}, {1500, 3000},
         Indexes{}},
        {"delete around a locked one",
         {0, 2},
         cmd::erase,
         buttons({Button::yes, Button::yes}),
         {text::delete_selected, text::selection_has_locked},
         {1500, 3000, 5000},
         Indexes{1}},
        {"delete around a locked one, No", {0, 2}, cmd::erase, buttons({Button::yes, Button::no}),
         {text::delete_selected, text::selection_has_locked}, all, Indexes{0, 2}},
        {"delete of locked ones only", {2}, cmd::erase, buttons({Button::yes, Button::ok}),
         {text::delete_selected, text::element_locked}, all, Indexes{2}},
        {"select all", {}, cmd::select_all, buttons({}), {}, all, Indexes{0, 1, 2, 3}},
        {"select between locators", {3}, cmd::select_between_locators, buttons({}), {}, all, Indexes{1, 3}},
        {"select on the active track", {}, cmd::select_on_active_track, buttons({}), {}, all, Indexes{1, 2}},
        {"deselect all", {0, 2, 3}, cmd::deselect_all, buttons({}), {}, all, Indexes{}},
    };
    check_commands(cases);
}

void EditCommandsTest::dialogCommandsChangeTheSelection() {
    const Starts& all = all_starts;
    using core::MoveValues;
    const auto ok = buttons({Button::ok});
    // Duplicate at 10000 keeps the 1500 ms gap between the copies. A move of 500 later shifts 1500
    // and 5000 to 2000 and 5500. The true in MoveValues moves earlier, as the dialog test shows,
    // and the locked element at 3000 stays put. Left align brings element 3 to 0, the start of
    // element 0. Halving the tempo doubles the selected starts, so 1500 and 5000 become 3000 and
    // 10000.
    const CommandCase cases[] = {
        {"cut of two", {0, 3}, cmd::cut, buttons({Button::yes}), {text::cut_selected}, {1500, 3000}},
        {"cut answered No", {0, 3}, cmd::cut, buttons({Button::no}), {text::cut_selected}, all},
        {"duplicate to a time", {0, 1}, cmd::duplicate, [](auto& p) { p.answer_dialog(std::uint32_t{10000}); }, {},
         {0, 1500, 3000, 5000, 10000, 11500}},
        {"duplicate cancelled", {0, 1}, cmd::duplicate, [](auto& p) { p.template cancel_dialog<std::uint32_t>(); },
         {}, all},
        {"duplicate without a selection", {}, cmd::duplicate, ok, {text::no_elements_selected}, all},
        {"move later", {1, 3}, cmd::move, [](auto& p) { p.answer_dialog(MoveValues{500, false, 0}); }, {},
         {0, 2000, 3000, 5500}},
        {"move around a locked one",
         {1, 2},
         cmd::move,
         [](auto& p) {
             // Yes continues past the question about the locked element; the dialog's answer then
             // moves the others.
             p.answer(Button::yes);
             p.answer_dialog(MoveValues{500, true, 0});
         },
         {text::selection_has_locked},
         {0, 1000, 3000, 5000}},
        {"move of a locked one", {2}, cmd::move, ok, {text::element_locked}, all},
        {"left align", {0, 3}, cmd::align, [](auto& p) { p.answer_dialog(core::AlignMode::left); }, {},
         {0, 1500, 3000, 0}},
        {"tempo halved", {0, 1, 3}, cmd::tempo, [](auto& p) { p.answer_dialog(core::TempoValues{120, 60, false}); },
         {}, {0, 3000, 3000, 10000}},
        {"transform without a current sound", {0}, cmd::transform, ok, {text::no_sound_selected}, all},
        {"crossfade of one", {0}, cmd::crossfade, ok, {text::two_elements_needed}, all},
        {"crossfade of two apart", {0, 3}, cmd::crossfade, buttons({Button::yes, Button::ok}),
         {text::make_crossfade, text::elements_do_not_cross}, all},
        {"paste of an empty clipboard", {}, cmd::paste, ok, {text::clipboard_empty}, all},
        {"multi paste of an empty clipboard", {}, cmd::multi_paste, ok, {text::clipboard_empty}, all},
        {"split answered Cancel", {0}, cmd::split, [](auto& p) { p.template cancel_dialog<core::SplitValues>(); }, {},
         all},
        // The tone lies below -6 dB all along: nothing is left of it.
        {"split of a quiet element", {0}, cmd::split, [](auto& p) { p.answer_dialog(core::SplitValues{-6, 200}); },
         {}, {1500, 3000, 5000}},
    };
    check_commands(cases);
}

void EditCommandsTest::clipboardPastesWhereTheUserStands() {
    GridRun grid("edit-clipboard");
    QVERIFY(grid.ok);
    QVERIFY(place_small_mix(grid));
    ui::Application& app = grid.run.app();
    auto& prompter = prompter_of(grid);
    // Elements 1 and 2 on track 1, the second of them locked, go to the clipboard.
    select({1, 2});
    app.router().run(cmd::copy);
    app.showPosition(10000);
    grid.state().active_track = 2;
    // Paste puts the first copy at the shown position on the active track and keeps the 1500 ms
    // gap, giving 10000 and 11500 on track 2.
    app.router().run(cmd::paste);
    QCOMPARE(GridRun::indexOf(2, 10000), 4);
    QCOMPARE(GridRun::indexOf(2, 11500), 5);
    // The copy of the locked element is not locked.
    QVERIFY(!(GridRun::element(5).flags & trv_flag_locked));

    // Two copies 4000 ms apart from the position: 10000 and 11500, then 14000 and 15500.
    prompter.answer_dialog(core::MultiPasteValues{2, 4000});
    app.router().run(cmd::multi_paste);
    QCOMPARE(starts(), (Starts{0, 1500, 3000, 5000, 10000, 11500, 10000, 11500, 14000, 15500}));

    // The Edit menu names what Undo and Redo would do.
    QAction* undo = grid.run.window().action(cmd::undo);
    QAction* redo = grid.run.window().action(cmd::redo);
    QMenu* menu = menu_of(undo);
    // Sending aboutToShow lets the menu name its Undo and Redo items; aboutToHide then closes it
    // as a user would.
    const auto items = [&] {
        Q_EMIT menu->aboutToShow();
        const std::pair<QString, QString> texts{undo->text(), redo->text()};
        Q_EMIT menu->aboutToHide();
        return texts;
    };
    // Nothing has been undone yet, so Redo carries no name.
    QCOMPARE(items(), std::make_pair(QString("&Undo Multi Paste"), QString("&Redo")));
    app.router().run(cmd::undo);
    // One undo moves Multi Paste over to Redo and names the paste before it.
    QCOMPARE(items(), std::make_pair(QString("&Undo Paste"), QString("&Redo Multi Paste")));
    // A change the Edit menu did not make.
    QVERIFY(core::take_undo_point(prompter) == core::UndoPoint::taken);
    QVERIFY(grid.add(9, 0));
    // After that change, neither item names what it would do.
    QCOMPARE(items(), std::make_pair(QString("&Undo"), QString("&Redo")));

    // Cut leaves the locked one in place but takes it along.
    grid.state().active_track = 0;
    // This selects element 0 at 0 on track 0 and the locked one at 3000 on track 1. The two Yes
    // answers accept the cut and the question about the locked one.
    select({0, 2});
    prompter.answer(Button::yes);
    prompter.answer(Button::yes);
    app.router().run(cmd::cut);
    // The cut removes element 0, but the locked one stays at 3000 on track 1.
    QCOMPARE(GridRun::indexOf(0, 0), -1);
    QVERIFY(GridRun::indexOf(1, 3000) >= 0);
    app.showPosition(20000);
    app.router().run(cmd::paste);
    // Both come back 3000 ms apart on tracks 0 and 1, so the locked one did go into the clipboard.
    QVERIFY(GridRun::indexOf(0, 20000) >= 0 && GridRun::indexOf(1, 23000) >= 0);
    QCOMPARE(prompter.messages(), (std::vector<std::string>{std::string(text::cut_selected),
                                                            std::string(text::selection_has_locked)}));
    QVERIFY(prompter.all_answered() && !prompter.any_unexpected());
}

void EditCommandsTest::envelopeAndStretchCommandsChangeTheRecords() {
    GridRun grid("edit-envelopes");
    QVERIFY(grid.ok);
    QVERIFY(place_small_mix(grid));
    ui::Application& app = grid.run.app();
    auto& prompter = prompter_of(grid);
    select({0, 1});
    // Ramp fields are change, percent, start and end, as the dialog test shows. Here the level of
    // elements 0 and 1 is set to 32 from start to end, with an empty balance ramp.
    prompter.answer_dialog(core::LevelsValues{{true, false, 32, 32}, {}});
    app.router().run(cmd::levels_and_balances);
    QCOMPARE(int{GridRun::element(1).volume_level[2]}, 32);

    // The first value is in tenths of a percent, as the dialog test shows. 1500 stretches element
    // 1 from 2 s to 3 s, so it now ends at 1500 + 3000.
    prompter.answer_dialog(core::TimeStretchValues{1500, 6});
    app.router().run(cmd::time_stretch);
    const TrvElemRecord stretched = GridRun::element(1);
    QCOMPARE(std::uint32_t{stretched.real_end}, 1500u + 3000u);
    QCOMPARE(int{stretched.stretch_mode}, 6);

    // Locking sets the lock on the selection, elements 0 and 1; element 2 was locked already.
    app.router().run(cmd::locking);
    QVERIFY(GridRun::element(0).flags & trv_flag_locked);
    // All locked now: the commands that change elements say so.
    prompter.answer(Button::ok);
    // With every selected element locked, the stretch stops at one message.
    app.router().run(cmd::time_stretch);
    QCOMPARE(prompter.messages(), std::vector<std::string>{std::string(text::element_locked)});
    QVERIFY(prompter.all_answered() && !prompter.any_unexpected());
}

void EditCommandsTest::editDialogsRefuseBadValues() {
    core::ScriptedPrompter prompter;
    const core::TimeFormat ms{core::format_code::milliseconds};
    // Each bad text is refused with the program's message and the dialog
    // stays open; the good one is taken.
    const auto refused_then_taken = [&](QDialog& dialog, const char* field, const QString& bad, const QString& good) {
        dialog.show();
        auto* line = dialog.findChild<QLineEdit*>(field);
        QVERIFY2(line, field);
        line->clear();
        QTest::keyClicks(line, bad);  // typed, so that the fields that follow it do
        // OK closes the refusal message.
        prompter.answer(Button::ok);
        // Accepting with the bad text shows the message and keeps the dialog open.
        dialog.accept();
        QVERIFY2(dialog.isVisible(), field);
        QVERIFY2(prompter.messages().back() == text::not_allowed_value, field);
        line->clear();
        QTest::keyClicks(line, good);
        dialog.accept();
        // The good text is taken and the dialog closes as accepted.
        QVERIFY2(dialog.result() == QDialog::Accepted, field);
    };

    ui::MoveDialog move(prompter, {}, ms);
    // Moving 2500 ms earlier by -3 tracks gives MoveValues of 2500, true and -3.
    move.findChild<QAbstractButton*>("moveEarlier")->click();
    move.findChild<QLineEdit*>("moveTracks")->setText("-3");
    refused_then_taken(move, "moveTime", "12x", "2500");
    QVERIFY(move.values() == (core::MoveValues{2500, true, -3}));
    ui::MoveDialog move_tracks(prompter, {}, ms);
    // 128 tracks is refused and 127 is taken.
    refused_then_taken(move_tracks, "moveTracks", "128", "127");

    ui::AlignDialog align(prompter, core::AlignMode::left);
    // Clicking the space button before accepting selects space_equally.
    align.findChild<QAbstractButton*>("alignSpace")->click();
    align.accept();
    QVERIFY(align.mode() == core::AlignMode::space_equally);

    ui::LevelsDialog levels(prompter, {});
    levels.findChild<QCheckBox*>("balanceChange")->setChecked(true);
    // A balance end of 129 is refused and 128 is taken.
    levels.findChild<QLineEdit*>("balanceStart")->setText("0");
    refused_then_taken(levels, "balanceEnd", "129", "128");
    QVERIFY(levels.values().balance == (core::EnvelopeRamp{true, false, 0, 128}));
    ui::LevelsDialog percent(prompter, {});
    // In percent mode, -101 is refused while -50 and 300 are taken.
    percent.findChild<QAbstractButton*>("levelPercent")->click();
    percent.findChild<QCheckBox*>("levelChange")->setChecked(true);
    percent.findChild<QLineEdit*>("levelStart")->setText("-50");
    refused_then_taken(percent, "levelEnd", "-101", "300");  // percentages go beyond 128
    QVERIFY(percent.values().level == (core::EnvelopeRamp{true, true, -50, 300}));

    ui::TempoDialog tempo(prompter, {});
    // With stretching off, a target tempo of 0 is refused; 120 is the starting tempo the values
    // report.
    tempo.findChild<QCheckBox*>("tempoStretch")->setChecked(false);
    refused_then_taken(tempo, "tempoTo", "0", "90");
    QVERIFY(tempo.values() == (core::TempoValues{120, 90, false}));

    ui::MultiPasteDialog multi(prompter, {2, 1000}, ms);
    // 101 copies is refused and 4 is taken.
    refused_then_taken(multi, "pasteCopies", "101", "4");
    QVERIFY(multi.values() == (core::MultiPasteValues{4, 1000}));

    ui::SplitDialog split(prompter, {});
    split.findChild<QLineEdit*>("splitGap")->setText("500");
    // A threshold of 1 dB is refused and -30 is taken.
    refused_then_taken(split, "splitThreshold", "1", "-30");
    QVERIFY(split.values() == (core::SplitValues{-30, 500}));

    // The percentage and the length follow each other.
    ui::TimeStretchDialog stretch(prompter, {1000, 0}, 2000, ms);
    auto* length = stretch.findChild<QLineEdit*>("stretchLength");
    auto* percent_field = stretch.findChild<QLineEdit*>("stretchPercent");
    QCOMPARE(length->text(), QString("2000"));
    percent_field->clear();
    QTest::keyClicks(percent_field, "150");
    QCOMPARE(length->text(), QString("3000"));
    length->clear();
    QTest::keyClicks(length, "5000");
    QCOMPARE(percent_field->text(), QString("250.0"));
    // Mode index 7 is reported back as the stretch mode.
    stretch.findChild<QComboBox*>("stretchMode")->setCurrentIndex(7);
    // The dialog is grabbed into SCREENSHOT_DIR, which is created first if missing.
    QDir().mkpath(SCREENSHOT_DIR);
    stretch.grab().save(SCREENSHOT_DIR "/time-stretch-dialog.png");
    refused_then_taken(stretch, "stretchLength", "9000", "4000");  // 450 % is too long
    // 4000 ms of 2000 is 200 %, reported as 2000.
    QVERIFY(stretch.values() == (core::TimeStretchValues{2000, 7}));
    ui::TimeStretchDialog stretch_percent(prompter, {1000, 0}, 2000, ms);
    // 9.9 % is refused and 10 % is taken, reported as 100.
    refused_then_taken(stretch_percent, "stretchPercent", "9.9", "10");
    QVERIFY(stretch_percent.values() == (core::TimeStretchValues{100, 0}));
}

void EditCommandsTest::undoMenuItemsShowWhatCanBeUndone() {
    GridRun grid("edit-undo-menu");
    QVERIFY(grid.ok);
    ui::MainWindow& window = grid.run.window();
    QAction* undo = window.action(cmd::undo);
    QAction* redo = window.action(cmd::redo);
    QMenu* menu = menu_of(undo);
    QVERIFY(menu);
    const auto offered = [&] {
        Q_EMIT menu->aboutToShow();
        const std::pair<bool, bool> state{undo->isEnabled(), redo->isEnabled()};
        Q_EMIT menu->aboutToHide();
        return state;
    };
    // A fresh mix has nothing to undo or redo.
    QCOMPARE(offered(), std::make_pair(false, false));
    QVERIFY(place_small_mix(grid));
    select({0});
    grid.run.prompter().answer(Button::yes);
    grid.run.app().router().run(cmd::erase);
    // After a delete only Undo is offered, and after undoing it only Redo.
    QCOMPARE(offered(), std::make_pair(true, false));
    grid.run.app().router().run(cmd::undo);
    QCOMPARE(offered(), std::make_pair(false, true));
    // The keys reach the commands again once the menu is closed.
    QVERIFY(undo->isEnabled() && redo->isEnabled());
    // Nothing to undo: the command does nothing and says nothing.
    grid.run.app().router().run(cmd::undo);
    // The extra Undo changed nothing, and the one message is the delete's.
    QCOMPARE(starts(), (Starts{0, 1500, 3000, 5000}));
    QVERIFY(grid.run.prompter().messages().size() == 1);
}

void EditCommandsTest::trackDialogSetsTheTrackFromItsHeader() {
    GridRun grid("edit-track-dialog");
    QVERIFY(grid.ok);
    auto& prompter = grid.run.prompter();
    // The grid geometry gives the row positions used for the click and the pixel checks.
    const core::GridGeometry g = grid.view->gridGeometry();
    const core::TrackValues chosen{"Drums", 2, 32, 96, true};
    // The fields are name, port, level, balance and enabled, as the dialog test further down
    // shows.
    prompter.answer_track(chosen);
    // A double click at x 40 in the row of track index 3 opens its dialog, which is titled Track
    // 4.
    QTest::mouseDClick(grid.view, Qt::LeftButton, {}, QPoint(40, g.y_of(3) + 10));
    QCOMPARE(prompter.questions().size(), std::size_t{1});
    QCOMPARE(prompter.questions()[0].text, std::string("Track 4"));
    QVERIFY(grid.state().tracks.track(3) == chosen);
    QVERIFY(grid.state().project_changed);

    // The header shows the new level and balance bars, a quarter and three
    // quarters long.
    const QImage image = grid.picture();
    const auto parts = ui::GridView::headerParts(g, 3);
    // A bar is filled value/128 of its width, so 32 fills a quarter and 96 three quarters; the
    // checks look 2 pixels either side of the end.
    const auto bar_end = [](const QRect& bar, int value) { return bar.left() + bar.width() * value / 128; };
    QCOMPARE(grid.at(image, {bar_end(parts.level, 32) - 2, parts.level.top() + 1}), ui::GridView::level_colour);
    QVERIFY(grid.at(image, {bar_end(parts.level, 32) + 2, parts.level.top() + 1}) != ui::GridView::level_colour);
    QCOMPARE(grid.at(image, {bar_end(parts.balance, 96) - 2, parts.balance.top() + 1}),
             ui::GridView::balance_colour);
    QVERIFY(grid.at(image, {bar_end(parts.balance, 96) + 2, parts.balance.top() + 1}) !=
            ui::GridView::balance_colour);

    // The engine plays the track at its new level, and not at all once it is
    // switched off; the pane's command opens the same dialog.
    const auto render = grid.run.folder() / "render.wav";
    // An element on track 3 gives the render something to play.
    QVERIFY(grid.add(3, 0));
    const int quiet = app_test::rendered_peak(render);
    prompter.answer_track(core::TrackValues{"Drums", 2, 128, 96, true});
    grid.pane->openTrackDialog(3);
    const int loud = app_test::rendered_peak(render);
    // Raising the level from 32 to 128 must more than double the peak.
    QVERIFY2(quiet > 0 && loud > 2 * quiet, qPrintable(QString("%1 %2").arg(quiet).arg(loud)));
    prompter.answer_track(core::TrackValues{"Drums", 2, 128, 96, false});
    grid.pane->openTrackDialog(3);
    // The engine leaves the track out: a silent render, or none at all.
    const auto silent = [&] {
        const int peak = app_test::rendered_peak(render);
        // A peak equal to the negated nothing-to-mix error also counts as silent.
        return peak == 0 || peak == -trv::err_nothing_to_mix;
    };
    QVERIFY(silent());

    // Cancel leaves everything as it was.
    const core::TrackSettings tracks = grid.state().tracks;
    // The flag is cleared first, so a change flag set by Cancel would show.
    grid.state().project_changed = false;
    // nullopt answers the dialog as Cancel.
    prompter.answer_track(std::nullopt);
    grid.pane->openTrackDialog(3);
    QVERIFY(grid.state().tracks == tracks);
    QVERIFY(!grid.state().project_changed);
    QVERIFY(silent());
    QVERIFY(prompter.all_answered() && !prompter.any_unexpected());
}

void EditCommandsTest::trackDialogRefusesLevelsOutOfRange() {
    core::ScriptedPrompter prompter;
    // A dialog for track index 9 that starts with port 0, level 128, balance 64 and the track
    // enabled.
    ui::TrackDialog dialog(prompter, 9, core::TrackValues{"Track 010", 0, 128, 64, true});
    dialog.show();
    dialog.findChild<QLineEdit*>("trackName")->setText("Strings");
    // Port D is reported as 3.
    dialog.findChild<QAbstractButton*>("portD")->click();
    dialog.findChild<QSlider*>("trackBalanceSlider")->setValue(20);  // the field follows the slider
    dialog.findChild<QCheckBox*>("trackEnabled")->setChecked(false);
    auto* level = dialog.findChild<QLineEdit*>("trackLevel");
    // A level of 129 is out of range, so accept shows the refusal and the dialog stays open.
    level->setText("129");
    QDir().mkpath(SCREENSHOT_DIR);
    dialog.grab().save(SCREENSHOT_DIR "/track-dialog.png");
    prompter.answer(Button::ok);
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(prompter.messages(), std::vector<std::string>{std::string(text::not_allowed_value)});
    level->setText("100");
    dialog.accept();
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    // Every field set above comes back in the values.
    QVERIFY(dialog.values() == (core::TrackValues{"Strings", 3, 100, 20, false}));
}

// Called by the test runner; it returns qExec's result.
int run_edit_command_tests(int argc, char** argv) {
    EditCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "edit_commands_test.moc"
