// The grid's tools worked by the mouse through the real program: presses,
// moves and releases at the pixels the grid's geometry computes, and what
// the engine's element table holds afterwards.

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "grid_fixture.h"
#include "test_suites.h"
#include "core/commands.h"
#include "core/grid_tools.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/transport.h"
#include "trvmix32.h"
#include "ui/element_dialog.h"
#include "ui/element_editor.h"
#include "ui/lower_pane_host.h"
#include "ui/time_field.h"
#include "ui/toolbar_pane.h"

using app_test::GridRun;
using Step = core::ElementValues::Step;

namespace {

// The grid with its tool chosen by its key command, the sound current and
// the display format in milliseconds (times land where they are clicked).
struct ToolRun : GridRun {
    // If the base fixture failed, the constructor returns early and the test stops at its ok
    // check. The tool code's offset from first_tool picks the command at the same offset from
    // tool_position. The milliseconds format makes a field's text equal its time, for example
    // "6000".
    explicit ToolRun(const char* name, std::uint16_t tool) : GridRun(name) {
        if (!ok) return;
        state().settings.disform = core::format_code::milliseconds;
        run.app().router().run(core::cmd::tool_position + tool - core::first_tool);
        run.app().selectSound(sound);
    }
    // The extra move to the midpoint gives the view a move event before the one at the target. The
    // modifiers are passed only on release, which is where the rubber band test below gets Shift
    // and Control applied.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers release = {}) const {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, release, to);
    }
    // The track of every selected element is collected, duplicates included, and sorted so the
    // comparison does not depend on the element table's order.
    static std::vector<std::uint32_t> selectedTracks() {
        std::vector<std::uint32_t> tracks;
        for (std::int32_t i = 0; i < trvGetElemNumb(); ++i)
            if (element(i).flags & trv_flag_selected) tracks.push_back(element(i).track);
        std::ranges::sort(tracks);
        return tracks;
    }
};

}  // namespace

class GridToolsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void positionAndLocatorToolsSetTheirTimes();
    void insertAddsTheSoundWhereClickedMarkedInRealTimeMode();
    void multipleInsertAddsTheRepeatsTheDialogAsksFor();
    void moveDragsAnElementAcrossTracksAndSnapsToAnEdge();
    void rubberBandSelectsAddsAndToggles();
    void scissorsAndEraserCutAndRemove();
    void edgesSwitchTheToolAndDragTheStart();
    void rightClickOffersTheTools();
    void doubleClickWithTheEditToolPicksTheElement();
    void elementDialogRefusesBadFieldsAndSteps();
};

void GridToolsTest::positionAndLocatorToolsSetTheirTimes() {
    ToolRun grid("tools-times", 200);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(1, 0));  // 0 .. 2000
    // With the position tool, a plain click sets the position in both the program and the view.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(4500, 3));
    QCOMPARE(grid.run.app().position(), 4500u);
    QCOMPARE(grid.view->position(), 4500u);
    // With Alt, the same tool sets the sync offset instead of the position.
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::AltModifier, grid.at(2500, 5));
    QCOMPARE(grid.state().sync_offset, 2500u);

    grid.run.app().router().run(core::cmd::tool_locator);
    // With the locator tool, a plain click sets the left locator and Alt sets the right one. The
    // toolbar field shows "6000" because of the milliseconds format.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(3000, 7));
    QCOMPARE(grid.state().settings.leftloc, 3000u);
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::AltModifier, grid.at(6000, 4));
    QCOMPARE(grid.state().settings.righloc, 6000u);
    QCOMPARE(grid.run.window().toolbarPane()->rightLocatorField()->text(), QStringLiteral("6000"));
    // With Shift over an element whose level envelope is shown: the point
    // nearest the click takes the click's height, 0 at the row's bottom
    // pixel to 128 at its top.
    grid.state().settings.grdwave = 16 | 2;
    const int row = grid.view->rowHeight();
    // The click is at the row's bottom pixel, row - 1, so the nearest envelope point, the third at
    // 1330 ms, gets 0.
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier, grid.at(1300, 1, row - 1));
    QCOMPARE(std::uint8_t{GridRun::element(0).volume_level[2]}, std::uint8_t{0});  // the third point, at 1330 ms
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier, grid.at(40, 1, row / 2));
    // With the default row height of 32, the click is at y 16: 128 * (31 - 16) / 31 gives 61 in
    // integer arithmetic.
    QCOMPARE(std::uint8_t{GridRun::element(0).volume_level[0]}, std::uint8_t(128 * (row - 1 - row / 2) / (row - 1)));
    // The envelope clicks with Alt leave the right locator where it was.
    QCOMPARE(grid.state().settings.righloc, 6000u);
}

void GridToolsTest::insertAddsTheSoundWhereClickedMarkedInRealTimeMode() {
    ToolRun grid("tools-insert", 201);
    QVERIFY(grid.ok);
    // In real-time play mode an inserted element carries the real-time flag, which the check below
    // expects.
    QCOMPARE(grid.state().play_mode(), core::PlayMode::real_time);
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(3000, 2));
    QCOMPARE(trvGetElemNumb(), 1);
    const TrvElemRecord e = GridRun::element(0);
    QCOMPARE(std::uint32_t{e.start}, 3000u);
    QCOMPARE(std::uint16_t{e.track}, std::uint16_t{2});
    QCOMPARE(std::uint16_t{e.flags}, trv_flag_real_time);
    // With Alt: at the current position on the active track.
    grid.state().active_track = 6;
    grid.pane->setPosition(7000);
    grid.run.app().showPosition(7000);
    // The clicked time 5000 and track 9 are ignored. The element goes to position 7000 on active
    // track 6 and becomes the table's second entry.
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::AltModifier, grid.at(5000, 9));
    QCOMPARE(GridRun::indexOf(6, 7000), 1);
    // Without a current sound the user is told.
    grid.run.app().selectSound(0);
    // The scripted OK answers the message box. The element count stays at 2.
    grid.run.prompter().answer(core::Button::ok);
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(9000, 2));
    QCOMPARE(trvGetElemNumb(), 2);
    QCOMPARE(grid.run.prompter().messages().back(), std::string(core::text::no_sound_selected));
}

void GridToolsTest::multipleInsertAddsTheRepeatsTheDialogAsksFor() {
    ToolRun grid("tools-repeats", 207);
    QVERIFY(grid.ok);
    // Three repeats 2500 ms apart, starting where the click lands, put elements at 1000, 3500 and
    // 6000 on track 4.
    grid.run.prompter().answer_dialog(core::RepeatSettings{3, 50, 2500});
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(1000, 4));
    QCOMPARE(trvGetElemNumb(), 3);
    for (std::uint32_t k = 0; k < 3; ++k) QVERIFY(GridRun::indexOf(4, 1000 + 2500 * k) >= 0);
    // The copy at 6000, the last of the three, is checked for a first level point of 32.
    QCOMPARE(std::uint8_t{GridRun::element(GridRun::indexOf(4, 6000)).volume_level[0]}, std::uint8_t{32});
    // Cancelled: nothing.
    grid.run.prompter().cancel_dialog<core::RepeatSettings>();
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(1000, 5));
    // After the cancelled dialog the count is still 3.
    QCOMPARE(trvGetElemNumb(), 3);
    QVERIFY(!grid.run.prompter().any_unexpected());
}

void GridToolsTest::moveDragsAnElementAcrossTracksAndSnapsToAnEdge() {
    ToolRun grid("tools-move", 206);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 0));     // 0 .. 2000
    QVERIFY(grid.add(1, 5000));  // dragged by its middle
    // Dropped 30 ms after the end of the first on track 0: within the snap.
    const std::uint32_t snap_ms = 10 * core::GridScale{}.zoom * ui::GridView::snap_pixels;
    QVERIFY(30 < snap_ms);
    const QPoint from = grid.at(6000, 1);
    // Grabbed at 6000, the element's middle, and dropped 2970 earlier, its start would land at
    // 2030. That is 30 after the first element's end at 2000, so it snaps to 2000.
    const QPoint to = grid.at(6000 - 2970, 0);
    QTest::mousePress(grid.view, Qt::LeftButton, {}, from);
    QTest::mouseMove(grid.view, to);
    // The outline shows where it goes while the button is held.
    const QImage during = grid.picture();
    // The expected outline is element 1 as it would be after the move: track 0, 2000 to 4000.
    const QRect outline = ui::GridView::elementRect(grid.geometry(), [&] {
        TrvElemRecord e = GridRun::element(1);
        e.track = 0;
        e.start = 2000;
        e.end = 4000;
        return e;
    }());
    // A white pixel is searched in a strip 3 pixels wide around the outline's right edge, while
    // the button is still held.
    QVERIFY(grid.anyPixel(during, QRect(outline.right() - 1, outline.top(), 3, outline.height()),
                          QColor(255, 255, 255)));
    QTest::mouseRelease(grid.view, Qt::LeftButton, {}, to);
    // The moved element keeps its table index 1 and now starts at 2000 on track 0.
    QCOMPARE(GridRun::indexOf(0, 2000), 1);
    // A click without a drag moves nothing.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(1000, 0));
    // A click without a drag leaves element 0 at time 0.
    QCOMPARE(GridRun::indexOf(0, 0), 0);
}

void GridToolsTest::rubberBandSelectsAddsAndToggles() {
    ToolRun grid("tools-band", 205);
    QVERIFY(grid.ok);
    for (std::uint16_t track : {1, 2, 3, 4}) QVERIFY(grid.add(track, 1000));
    // The element at 8000 on track 2 lies right of every band, so it never becomes selected.
    QVERIFY(grid.add(2, 8000));  // outside every band
    // The band while it is drawn.
    QTest::mousePress(grid.view, Qt::LeftButton, {}, grid.at(300, 1, 5));
    // The band runs from 300 ms on track 1 to 1500 ms on track 2, covering the elements at 1000 on
    // tracks 1 and 2.
    QTest::mouseMove(grid.view, grid.at(1500, 2, 20));
    const QImage during = grid.picture();
    const QRect top_edge(grid.at(300, 1, 5), grid.at(800, 1, 5));
    QVERIFY(grid.anyPixel(during, top_edge, QColor(255, 255, 255)));
    QTest::mouseRelease(grid.view, Qt::LeftButton, {}, grid.at(1500, 2, 20));
    // A plain release replaces the selection with the elements inside the band.
    QCOMPARE(ToolRun::selectedTracks(), (std::vector<std::uint32_t>{1, 2}));

    // Shift on release adds track 3 to the existing selection.
    grid.drag(grid.at(300, 3), grid.at(1500, 3), Qt::ShiftModifier);
    QCOMPARE(ToolRun::selectedTracks(), (std::vector<std::uint32_t>{1, 2, 3}));
    // Control toggles tracks 2 to 4: 2 and 3 become unselected and 4 selected, leaving 1 and 4.
    grid.drag(grid.at(300, 2), grid.at(1500, 4), Qt::ControlModifier);
    QCOMPARE(ToolRun::selectedTracks(), (std::vector<std::uint32_t>{1, 4}));
    // A plain drag over track 3 alone replaces everything with track 3.
    grid.drag(grid.at(300, 3), grid.at(1500, 3));
    QCOMPARE(ToolRun::selectedTracks(), (std::vector<std::uint32_t>{3}));
}

void GridToolsTest::scissorsAndEraserCutAndRemove() {
    ToolRun grid("tools-cut", 208);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 1000));  // 1000 .. 3000
    QVERIFY(grid.add(1, 1200));
    QVERIFY(grid.add(2, 1400, trv_flag_locked));
    // The cut at 1500 ends element 0 there. The remainder becomes the fourth entry, starting at
    // 1500.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(1500, 0));
    QCOMPARE(trvGetElemNumb(), 4);
    QCOMPARE(std::uint32_t{GridRun::element(0).end}, 1500u);
    QCOMPARE(GridRun::indexOf(0, 1500), 3);
    // With Alt every element at the time; the locked one after one question.
    grid.run.prompter().answer(core::Button::yes);
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::AltModifier, grid.at(2000, 5));
    // Going from 4 to 6 means two new pieces, while track 2, whose element is locked, gets no
    // piece starting at 2000.
    QCOMPARE(trvGetElemNumb(), 6);
    QCOMPARE(grid.run.prompter().messages().back(), std::string(core::text::selection_has_locked));
    QCOMPARE(GridRun::indexOf(2, 2000), -1);

    grid.run.app().router().run(core::cmd::tool_eraser);
    // The eraser removes the piece on track 0 covering 1100, which is element 0, now 1000 to 1500.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(1100, 0));
    QCOMPARE(trvGetElemNumb(), 5);
    QCOMPARE(GridRun::indexOf(0, 1000), -1);
    grid.run.prompter().answer(core::Button::ok);
    // Clicking the locked element on track 2 brings the element_locked message and removes
    // nothing.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(1500, 2));
    QCOMPARE(trvGetElemNumb(), 5);
    QCOMPARE(grid.run.prompter().messages().back(), std::string(core::text::element_locked));
    QVERIFY(!grid.run.prompter().any_unexpected());
}

void GridToolsTest::edgesSwitchTheToolAndDragTheStart() {
    ToolRun grid("tools-edge", 206);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(3, 1000));  // 1000 .. 3000
    // The point is 2 pixels right of the element's start, inside the zone where the start edge
    // tool takes over.
    const QPoint near_start = grid.at(1000, 3) + QPoint(2, 0);
    QTest::mouseMove(grid.view, near_start);
    QCOMPARE(grid.view->cursor().shape(), Qt::SizeHorCursor);
    const std::string_view help = core::tool_help(core::tool::start_edge);
    QCOMPARE(grid.pane->helpLine()->text(), QString::fromUtf8(help.data(), qsizetype(help.size())));
    QTest::mouseMove(grid.view, grid.at(2000, 3));
    // Over the element's middle the cursor changes back to the move shape.
    QCOMPARE(grid.view->cursor().shape(), Qt::SizeAllCursor);

    // Here a 50 pixel drag moves the start by 500 ms. begin_in_sound grows by the same 500 while
    // the end stays at 3000.
    grid.drag(near_start, near_start + QPoint(50, 0));
    const TrvElemRecord e = GridRun::element(0);
    QCOMPARE(std::uint32_t{e.start}, 1500u);
    QCOMPARE(std::uint32_t{e.begin_in_sound}, 500u);
    QCOMPARE(std::uint32_t{e.end}, 3000u);
}

void GridToolsTest::rightClickOffersTheTools() {
    ToolRun grid("tools-menu", 200);
    QVERIFY(grid.ok);
    QTest::mouseClick(grid.view, Qt::RightButton, {}, grid.at(2000, 3));
    QTRY_VERIFY(grid.pane->toolMenu()->isVisible());
    const auto actions = grid.pane->toolMenu()->actions();
    // The menu has ten tool actions. The current tool, 200, is the first one and is checked.
    QCOMPARE(actions.size(), 10);
    QVERIFY(actions.at(0)->isChecked());
    // The fifth action selects tool 204. The eraser button on the toolbar becomes checked and
    // toolAt reports 204 at the click point.
    actions.at(4)->trigger();
    grid.pane->toolMenu()->hide();
    QCOMPARE(grid.state().tool, std::uint16_t{204});
    QVERIFY(grid.run.window().toolbarPane()->button(core::cmd::tool_eraser)->isChecked());
    QCOMPARE(grid.view->toolAt(grid.at(2000, 3)), std::uint16_t{204});
}

void GridToolsTest::doubleClickWithTheEditToolPicksTheElement() {
    ToolRun grid("tools-edit", 202);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 0, trv_flag_selected));
    QVERIFY(grid.add(2, 4000));
    QVERIFY(grid.add(2, 8000));
    // The element dialog opens on the element; its values are written, then
    // it steps on to the next element of the track, which is left as it is.
    core::ScriptedPrompter& prompter = grid.run.prompter();
    prompter.answer_dialog(core::ElementValues{"Drums", 90, 100, 10, 120, Step::next});
    prompter.answer_dialog(core::ElementValues{"", 128, 128, 64, 64, Step::none});
    // The double click lands on the element at 4000 to 6000 on track 2, the table's second entry.
    // The dialog title counts elements and tracks from 1.
    QTest::mouseDClick(grid.view, Qt::LeftButton, {}, grid.at(5000, 2));
    QVERIFY(prompter.all_answered());
    QVERIFY(!prompter.any_unexpected());
    QCOMPARE(prompter.questions().front().text, std::string("Mix Element 2 - Track 3"));
    // Leaving the step out of the expected values uses its default, so only the five written
    // fields are compared.
    QVERIFY(core::element_values(GridRun::element(1)) == (core::ElementValues{"Drums", 90, 100, 10, 120}));
    QVERIFY(core::element_values(GridRun::element(2)) == (core::ElementValues{"", 128, 128, 64, 64}));
    // The element the dialog shows last is the only one selected and the
    // current element of the Edit Elements pane.
    QCOMPARE(ToolRun::selectedTracks(), (std::vector<std::uint32_t>{2}));
    QCOMPARE(grid.run.app().currentElement(), 2);
    QCOMPARE(grid.run.app().syncPoint(), 0u);
    ui::LowerPaneHost* lower = grid.run.window().lowerPane();
    QCOMPARE(lower->current(), core::cmd::pane_edit_elements);
    auto* editor = qobject_cast<ui::ElementEditor*>(lower->pane());
    QVERIFY(editor);
    QVERIFY(editor->elementLabel()->text().contains("Mix element 3 on track 3"));
    // One undo takes the written values back.
    grid.run.app().router().run(core::cmd::undo);
    // A single undo restores the first dialog's write on element 1.
    QVERIFY(core::element_values(GridRun::element(1)) == (core::ElementValues{"", 128, 128, 64, 64}));
    // A single click with Alt picks and also selects.
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::AltModifier, grid.at(500, 0));
    QCOMPARE(grid.run.app().currentElement(), 0);
    // The Alt click adds element 0 to the selection, leaving element 2 selected as well.
    QCOMPARE(ToolRun::selectedTracks(), (std::vector<std::uint32_t>{0, 2}));
}

void GridToolsTest::elementDialogRefusesBadFieldsAndSteps() {
    core::ScriptedPrompter prompter;
    // Here the two booleans match the disabled Previous button and the enabled Next button that
    // the checks below expect.
    ui::ElementDialog dialog(prompter, "Mix Element 1 - Track 1", {"Bass", 128, 0, 64, 64}, false, true);
    dialog.show();
    auto* name = dialog.findChild<QLineEdit*>("elementName");
    QCOMPARE(name->text(), QString("Bass"));
    QVERIFY(!dialog.findChild<QPushButton*>("previousElement")->isEnabled());
    auto* next = dialog.findChild<QPushButton*>("nextElement");
    QVERIFY(next->isEnabled());
    // Each bad text is refused with the program's message, whether OK or
    // Next was pressed, and the dialog stays open.
    struct Bad {
        const char* field;
        QString text;
        QString good;
    };
    // The bad values are: above 128, below 0, not a number, empty, and a name with a non-ASCII
    // character. Each field gets its good text back after its own test, so only one field is bad
    // at a time.
    const Bad bad[] = {{"startLevel", "129", "100"},
                       {"endLevel", "-1", "0"},
                       {"startBalance", "6x", "32"},
                       {"endBalance", "", "96"},
                       {"elementName", QString::fromUtf8("\xce\xa9mega"), "Bass"}};
    for (const Bad& b : bad) {
        auto* field = dialog.findChild<QLineEdit*>(b.field);
        QVERIFY2(field, b.field);
        field->setText(b.text);
        for (QPushButton* button : {dialog.findChild<QPushButton*>("okButton"), next}) {
            // A scripted OK is queued before every click to answer the refusal message that the
            // click brings.
            prompter.answer(core::Button::ok);
            button->click();
            QVERIFY2(dialog.isVisible(), b.field);
            QVERIFY2(prompter.messages().back() == core::text::not_allowed_value, b.field);
        }
        field->setText(b.good);
    }
    QVERIFY(!prompter.any_unexpected());
    // A name keeps ten characters.
    name->clear();
    QTest::keyClicks(name, "Bass guitar");
    // Typing stops at ten characters, so "Bass guitar" keeps only "Bass guita".
    QCOMPARE(name->text(), QString("Bass guita"));
    // After a refused Next, OK closes without a step.
    dialog.findChild<QPushButton*>("okButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The values are the good texts restored above. The earlier refused Next leaves no step
    // behind.
    QVERIFY(dialog.values() == (core::ElementValues{"Bass guita", 100, 0, 32, 96, Step::none}));

    ui::ElementDialog stepping(prompter, "Mix Element 2 - Track 1", {"", 128, 128, 64, 64}, true, true);
    stepping.show();
    // Next is accepted directly when all fields are valid, and the returned values carry
    // Step::next.
    stepping.findChild<QPushButton*>("nextElement")->click();
    QCOMPARE(stepping.result(), int(QDialog::Accepted));
    QVERIFY(stepping.values().step == Step::next);
}

int run_grid_tools_tests(int argc, char** argv) {
    GridToolsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_tools_test.moc"
