// The Element List pane in the running program: its rows follow the mix,
// its selection and the grid's are one, and a double click takes the user
// to an element and opens it in the Edit Elements pane.

#include <QAbstractButton>
#include <QDir>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <vector>

#include "core/commands.h"
#include "core/time_text.h"
#include "grid_fixture.h"
#include "test_suites.h"
#include "ui/element_list_pane.h"
#include "ui/lower_pane_host.h"

using app_test::GridRun;
namespace cmd = core::cmd;

namespace {

// Runs the Element List command through the router, then reads whichever pane the lower host now
// holds; the cast gives null if it is not an Element List pane, which each caller checks.
ui::ElementListPane* open_list(GridRun& grid) {
    grid.run.app().router().run(cmd::pane_element_list);
    return qobject_cast<ui::ElementListPane*>(grid.run.window().lowerPane()->pane());
}

// Element indexes in table row order, top to bottom, so a whole order can be compared as one
// vector.
std::vector<int> listed(const ui::ElementListPane& list) {
    std::vector<int> elements;
    for (int row = 0; row < list.table()->rowCount(); ++row) elements.push_back(list.elementAt(row));
    return elements;
}

// Reads the selection from the engine's element flags rather than the table, so elements the list
// does not show, such as one off the grid, are counted too.
std::vector<int> selected_elements() {
    std::vector<int> found;
    for (std::int32_t i = 0; i < trvGetElemNumb(); ++i)
        if (GridRun::element(i).flags & trv_flag_selected) found.push_back(i);
    return found;
}

// Sorted because the selection model does not report rows in table order.
std::vector<int> selected_rows(const ui::ElementListPane& list) {
    std::vector<int> rows;
    for (const QModelIndex& index : list.table()->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::ranges::sort(rows);
    return rows;
}

}  // namespace

class ElementListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsFollowTheMixInTheChosenOrder();
    void selectionIsTheGridsBothWays();
    void doubleClickTakesTheUserToTheElement();
};

void ElementListTest::rowsFollowTheMixInTheChosenOrder() {
    GridRun grid("element-list-rows");
    QVERIFY(grid.ok);
    // Milliseconds display makes the position and length columns plain numbers, such as "1000".
    grid.state().settings.disform = static_cast<std::int16_t>(core::format_code::milliseconds);
    // Added in this order, they are expected to become elements 0 (track 2 at 0), 1 (track 0 at
    // 3000) and 2 (track 1 at 1000).
    for (auto [track, start] : {std::pair<std::uint16_t, std::uint32_t>{2, 0}, {0, 3000}, {1, 1000}})
        QVERIFY(grid.add(track, start));
    ui::ElementListPane* list = open_list(grid);
    QVERIFY(list);
    // The default order is by start: element 0 at 0, element 2 at 1000, element 1 at 3000.
    QCOMPARE(listed(*list), (std::vector<int>{0, 2, 1}));
    QCOMPARE(list->table()->item(1, ui::ElementListPane::position_column)->text(), QString("1000"));
    QCOMPARE(list->table()->item(1, ui::ElementListPane::sound_column)->text(), QString("tone.wav"));
    // Row 1 is element 2, on track index 1, which the list names "Track 002"; its length is the
    // whole 2000 ms tone.
    QCOMPARE(list->table()->item(1, ui::ElementListPane::track_column)->text(), QString("Track 002"));
    QCOMPARE(list->table()->item(1, ui::ElementListPane::length_column)->text(), QString("2000"));

    // By tracks: track 0 holds element 1, track 1 element 2, track 2 element 0.
    list->button(ui::ElementListPane::by_tracks)->click();
    QCOMPARE(listed(*list), (std::vector<int>{1, 2, 0}));

    // A change made elsewhere shows once the grid shows it.
    QCOMPARE(trvDelElem(1), 0);
    // After the delete the old element 2 is expected at index 1, so the new element on track 0 at
    // 500 becomes index 2, giving the order 2, 1, 0.
    QVERIFY(grid.add(0, 500));
    // The list is expected to catch up only when the grid pane refreshes.
    grid.pane->refresh();
    QCOMPARE(listed(*list), (std::vector<int>{2, 1, 0}));
    QCOMPARE(list->table()->item(0, ui::ElementListPane::position_column)->text(), QString("500"));

    grid.run.window().grab().save(QDir(SCREENSHOT_DIR).filePath("element-list.png"));
}

void ElementListTest::selectionIsTheGridsBothWays() {
    GridRun grid("element-list-selection");
    QVERIFY(grid.ok);
    for (std::uint32_t start : {0u, 2000u, 4000u}) QVERIFY(grid.add(0, start));
    // Track 200 lies beyond the grid, so three rows are expected while four elements exist.
    QVERIFY(grid.add(200, 0, trv_flag_selected));  // off the grid: never listed, its flags its own
    ui::ElementListPane* list = open_list(grid);
    QVERIFY(list);
    QCOMPARE(list->table()->rowCount(), 3);

    QTableWidget* table = list->table();
    // A plain click on row 0, then a Control click on row 2, selects elements 0 and 2; element 3
    // keeps its own flag, hence 0, 2, 3.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 0)).center());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table->visualItemRect(table->item(2, 0)).center());
    QCOMPARE(selected_elements(), (std::vector<int>{0, 2, 3}));
    QCOMPARE(table->item(2, ui::ElementListPane::flags_column)->text(), QString("-S-"));

    // Selecting and deselecting through the router must show in the table's selection.
    grid.run.app().router().run(cmd::deselect_all);
    QCOMPARE(selected_rows(*list), std::vector<int>{});
    grid.run.app().router().run(cmd::select_all);
    QCOMPARE(selected_rows(*list), (std::vector<int>{0, 1, 2}));
}

void ElementListTest::doubleClickTakesTheUserToTheElement() {
    GridRun grid("element-list-edit");
    QVERIFY(grid.ok);
    // Element 0 starts selected; the double click on element 1 must leave only element 1 selected.
    QVERIFY(grid.add(0, 0, trv_flag_selected));
    QVERIFY(grid.add(90, 7000));
    ui::ElementListPane* list = open_list(grid);
    QVERIFY(list);
    QTableWidget* table = list->table();
    // A single click comes before the double click, as a real mouse would send them.
    const QPoint second = table->visualItemRect(table->item(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(selected_elements(), std::vector<int>{1});
    QCOMPARE(grid.run.window().lowerPane()->current(), cmd::pane_edit_elements);
    QCOMPARE(grid.run.app().currentElement(), 1);
    // The play position moves to the element's start, 7000 ms.
    QCOMPARE(grid.run.app().position(), 7000u);
    QCOMPARE(grid.run.app().selectedSound(), grid.sound);
    const core::GridGeometry geometry = grid.view->gridGeometry();
    // The grid must have scrolled so track 90 lies among the visible rows.
    QVERIFY(geometry.top_track <= 90 && 90 < geometry.top_track + geometry.visible_tracks());
}

// Runs every slot of the suite and returns the QTest result.
int run_element_list_tests(int argc, char** argv) {
    ElementListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "element_list_test.moc"
