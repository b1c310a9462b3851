// The Markers pane in the running program: adding, editing through the
// marker dialog, deleting and the refusals, the locators from a choice, a
// click and Shift+F keys moving the position, and the marker dialog's check
// of a typed position.

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>

#include <vector>

#include "application_fixture.h"
#include "core/commands.h"
#include "core/markers.h"
#include "core/strings.h"
#include "test_suites.h"
#include "ui/lower_pane_host.h"
#include "ui/main_window.h"
#include "ui/marker_dialog.h"
#include "ui/markers_pane.h"
#include "ui/time_field.h"
#include "ui/toolbar_pane.h"

using app_test::ProgramRun;
using core::Button;
namespace cmd = core::cmd;
namespace text = core::text;

namespace {

// The lower pane is switched by its command. The cast returns null if the shown pane is not a
// MarkersPane, which the tests check.
ui::MarkersPane* open_markers(ProgramRun& run) {
    run.app().router().run(cmd::pane_markers);
    return qobject_cast<ui::MarkersPane*>(run.window().lowerPane()->pane());
}

// Positions come back in the project's order, which the tests show is sorted by position.
std::vector<std::uint32_t> positions(ProgramRun& run) {
    std::vector<std::uint32_t> result;
    for (const core::Marker& marker : run.app().state().project_parts.markers) result.push_back(marker.position);
    return result;
}

// Any earlier selection is cleared, then whole rows are selected, because the pane's actions work
// on the selected rows.
void choose_rows(QTableWidget* table, std::initializer_list<int> rows) {
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void press(ui::MarkersPane* pane, int id) { pane->button(id)->click(); }

}  // namespace

class MarkersPaneTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buttonsAddEditAndDeleteMarkers();
    void markersMoveThePositionAndTheLocators();
    void markerDialogChecksThePosition();
};

void MarkersPaneTest::buttonsAddEditAndDeleteMarkers() {
    ProgramRun run("markers-buttons");
    QVERIFY(run.start());
    // The milliseconds format makes the position column read as plain times, such as "4000".
    run.app().state().settings.disform = static_cast<std::int16_t>(core::format_code::milliseconds);
    ui::MarkersPane* pane = open_markers(run);
    QVERIFY(pane);
    auto& prompter = run.prompter();

    run.app().goTo(4000);
    press(pane, ui::MarkersPane::add_here);
    press(pane, ui::MarkersPane::add_at_zero);
    // The marker added at 0 after the one at 4000 still comes first, so markers are kept in
    // position order.
    QCOMPARE(positions(run), (std::vector<std::uint32_t>{0, 4000}));
    QCOMPARE(pane->table()->item(1, ui::MarkersPane::position_column)->text(), QString("4000"));
    QVERIFY(run.app().state().project_changed);

    // The dialog renames the marker at 0, puts it on Shift+F2 and after the other one.
    pane->table()->setCurrentCell(0, 0);
    // Key 2 is shown as "Shift + F02". Moving the marker to 9000 sorts it after 4000, and the
    // current row follows it to row 1.
    prompter.answer_dialog(core::Marker{"Chorus", 2, 9000, {}});
    press(pane, ui::MarkersPane::edit);
    QCOMPARE(positions(run), (std::vector<std::uint32_t>{4000, 9000}));
    QCOMPARE(pane->table()->item(1, ui::MarkersPane::name_column)->text(), QString("Chorus"));
    QCOMPARE(pane->table()->item(1, ui::MarkersPane::key_column)->text(), QString("Shift + F02"));
    QCOMPARE(pane->table()->currentRow(), 1);

    prompter.answer_dialog(core::FontChoice{"DejaVu Serif", 19, 700, true, false, false});
    press(pane, ui::MarkersPane::font);
    QCOMPARE(run.app().state().settings.facenam, std::string("DejaVu Serif"));
    QCOMPARE(pane->commentField()->font().pixelSize(), 19);
    QVERIFY(pane->commentField()->font().italic());

    pane->commentField()->setPlainText("bridge starts");
    // validate writes the comment field into the marker on the current row, row 1.
    press(pane, ui::MarkersPane::validate);
    QCOMPARE(run.app().state().project_parts.markers[1].comment, std::string("bridge starts"));

    pane->table()->clearSelection();
    prompter.answer(Button::ok);
    // With no row selected, remove only brings no_marker_selected, answered by the queued OK. The
    // second remove then deletes row 0, the marker at 4000.
    press(pane, ui::MarkersPane::remove);
    choose_rows(pane->table(), {0});
    press(pane, ui::MarkersPane::remove);
    QCOMPARE(positions(run), std::vector<std::uint32_t>{9000});

    // At 64 markers an add is refused and the user told.
    for (std::uint32_t i = 1; i < 64; ++i) QVERIFY(run.app().state().project_parts.add_marker(core::new_marker(i)));
    // The 63 markers added to the one left make 64. The add after that is refused with
    // too_many_markers.
    prompter.answer(Button::ok);
    press(pane, ui::MarkersPane::add_at_zero);
    QCOMPARE(run.app().state().project_parts.markers.size(), std::size_t{64});
    QCOMPARE(prompter.messages(),
             (std::vector<std::string>{std::string(text::no_marker_selected), std::string(text::too_many_markers)}));
    QVERIFY(!prompter.any_unexpected());
}

void MarkersPaneTest::markersMoveThePositionAndTheLocators() {
    ProgramRun run("markers-positions");
    QVERIFY(run.start());
    core::Project& project = run.app().state().project_parts;
    for (auto [position, key] : {std::pair<std::uint32_t, std::uint16_t>{1500, 0}, {6000, 3}, {2500, 3}}) {
        core::Marker marker = core::new_marker(position);
        marker.key = key;
        QVERIFY(project.add_marker(marker));
    }
    ui::MarkersPane* pane = open_markers(run);
    QVERIFY(pane);
    QCOMPARE(pane->table()->rowCount(), 3);

    QTableWidget* table = pane->table();
    // After sorting, row 2 holds the marker at 6000, and one click on it moves the position there.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(2, 0)).center());
    QCOMPARE(run.app().position(), 6000u);

    choose_rows(table, {0, 2});
    // With rows 0 and 2 chosen, the left locator takes the first chosen marker, 1500, and the
    // right one the last, 6000.
    press(pane, ui::MarkersPane::set_locators);
    QCOMPARE(run.app().state().settings.leftloc, 1500u);
    QCOMPARE(run.app().state().settings.righloc, 6000u);
    QCOMPARE(run.window().toolbarPane()->rightLocatorField()->time(), 6000u);

    // Two markers use key 3; the one at 2500 is first in position order.
    run.app().router().run(cmd::marker_key(3));  // the first marker on Shift+F3
    QCOMPARE(run.app().position(), 2500u);
    run.app().router().run(cmd::marker_key(4));  // no marker there: the position stays
    QCOMPARE(run.app().position(), 2500u);

    QDir().mkpath(SCREENSHOT_DIR);
    // The screenshot is only saved, never compared.
    run.window().grab().save(QDir(SCREENSHOT_DIR).filePath("markers-pane.png"));
}

void MarkersPaneTest::markerDialogChecksThePosition() {
    core::ScriptedPrompter prompter;
    const core::TimeFormat format{core::format_code::milliseconds};
    ui::MarkerDialog dialog(prompter, core::Marker{"Verse", 0, 1200, "kept"}, format);
    dialog.show();
    QCOMPARE(dialog.findChild<QLineEdit*>("markerPosition")->text(), QString("1200"));
    dialog.findChild<QLineEdit*>("markerName")->setText("Outro");
    dialog.findChild<QComboBox*>("markerKey")->setCurrentIndex(12);
    // The text "twelve" is not a valid position in the milliseconds format.
    dialog.findChild<QLineEdit*>("markerPosition")->setText("twelve");
    prompter.answer(Button::ok);
    dialog.accept();
    // accept refuses the bad position with a message and leaves the dialog open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(prompter.messages(), std::vector<std::string>{std::string(text::not_allowed_value)});
    dialog.findChild<QLineEdit*>("markerPosition")->setText("64000");
    dialog.accept();
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    // The comment "kept" passes through unchanged because the dialog has no edit for it here.
    QVERIFY(dialog.marker() == (core::Marker{"Outro", 12, 64000, "kept"}));
}

int run_markers_pane_tests(int argc, char** argv) {
    MarkersPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "markers_pane_test.moc"
