// The grid pane drawing the mix of the real engine: pixels at the places the
// geometry computes, the zoom and row buttons, header clicks, the go-to
// commands and the sound overviews.

#include <QMenu>
#include <QToolButton>

#include <fstream>
#include <iterator>

#include "grid_fixture.h"
#include "test_suites.h"
#include "core/commands.h"
#include "trvmix32.h"
#include "trv_records.h"
#include "ui/grid_pane.h"
#include "ui/grid_view.h"
#include "ui/wave_overviews.h"

using app_test::GridRun;
using app_test::ProgramRun;
using app_test::rendered_peak;

// QtTest runs each private slot below as one test function, in the order declared, when
// run_grid_pane_tests hands an instance to QTest::qExec. Every test builds its own GridRun, named
// after the test, so runs do not share elements or settings. The moc include at the end of the
// file is needed because Q_OBJECT is declared in a .cpp file.
class GridPaneTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void elementsShowTheirStateWhereTheyLie();
    void cursorAndHeadersShowPositionAndTrackStates();
    void headerClicksSetTheActiveTrackAndTheEngineEnable();
    void zoomAndRowButtonsStepWithinTheirLimits();
    void goToCommandsMoveThePosition();
    void waveformsAppearOnceTheirOverviewIsRead();
    void pointsHitTheElementUnderThem();
    void playbackMovesTheViewByTheFollowFlags();
};

void GridPaneTest::elementsShowTheirStateWhereTheyLie() {
    GridRun grid("grid-elements");
    QVERIFY(grid.ok);
    struct Placed {
        std::uint16_t track;
        std::uint32_t start;
        std::uint16_t flags;
    };
    // Flags 0, selected and real time give three different element colours, so a mix-up between
    // elements would show in the comparison.
    const Placed placed[] = {{1, 1000, 0}, {2, 3000, trv_flag_selected}, {3, 500, trv_flag_real_time}};
    for (const Placed& p : placed) QVERIFY(grid.add(p.track, p.start, p.flags));
    // This element starts at 900000 and is added with default flags. Its start lies past the
    // view's right edge, as the check further down confirms.
    QVERIFY(grid.add(4, 900000));
    const QImage image = grid.picture();
    const core::GridGeometry g = grid.view->gridGeometry();
    for (const Placed& p : placed) {
        const QRect box = ui::GridView::elementRect(g, grid.element(p.track, p.start));
        // A box more than 20 pixels wide makes sure the sample point, 4 pixels left and 3 up from
        // the bottom right corner, falls inside the element and not on its border.
        QVERIFY(box.width() > 20);
        // Low on the right: away from the name in its top left corner.
        QCOMPARE(grid.at(image, box.bottomRight() - QPoint(4, 3)),
                 ui::GridView::elementColour(p.flags));
    }
    // Outside the view nothing of it shows on its row.
    const QRect row(core::GridGeometry::header_width, g.y_of(4) + 2, g.width - core::GridGeometry::header_width - 1,
                    g.row_height - 6);
    // The row rectangle checked below starts at header_width so the header's own drawing is not
    // counted. It is inset 2 pixels from the top of track 4's row and is 6 pixels shorter than the
    // row. Since x_of(900000) lies beyond the view's width, no pixel in that rectangle may carry
    // the colour of an unflagged element.
    QVERIFY(g.x_of(900000) > g.width);
    QVERIFY(!grid.anyPixel(image, row, ui::GridView::elementColour(0)));
}

void GridPaneTest::cursorAndHeadersShowPositionAndTrackStates() {
    GridRun grid("grid-headers");
    QVERIFY(grid.ok);
    // No elements are added in this test. The cursor is sampled 5 pixels into track 8's row.
    grid.view->setPosition(4000);
    // Track 5 is made active and track 6 disabled. Tracks 4 and 7 stay untouched as the references
    // for the normal drawing.
    grid.state().active_track = 5;
    grid.state().tracks.enabled[6] = 0;
    const QImage image = grid.picture();
    const core::GridGeometry g = grid.view->gridGeometry();
    const auto cursor_x = static_cast<int>(g.x_of(4000));
    QCOMPARE(grid.at(image, {cursor_x, g.y_of(8) + 5}), ui::GridView::cursor_colour);

    using ui::GridView;
    // headerParts returns the name, level and balance rectangles of one track's header, using the
    // same geometry as the picture.
    const auto parts = [&](int track) { return GridView::headerParts(g, track); };
    QVERIFY(grid.anyPixel(image, parts(5).name, GridView::active_name_colour));
    QVERIFY(!grid.anyPixel(image, parts(4).name, GridView::active_name_colour));
    QVERIFY(grid.anyPixel(image, parts(4).name, GridView::name_colour));
    // The sample point is 2 pixels right of and 1 pixel below each bar's top left corner, rather
    // than on the corner itself.
    const QPoint in_bar(2, 1);
    // A disabled track draws both its bars in the disabled colour. The enabled track 7 below uses
    // the level and balance colours.
    QCOMPARE(grid.at(image, parts(6).level.topLeft() + in_bar), GridView::disabled_bar_colour);
    QCOMPARE(grid.at(image, parts(6).balance.topLeft() + in_bar), GridView::disabled_bar_colour);
    QCOMPARE(grid.at(image, parts(7).level.topLeft() + in_bar), GridView::level_colour);
    QCOMPARE(grid.at(image, parts(7).balance.topLeft() + in_bar), GridView::balance_colour);
}

void GridPaneTest::headerClicksSetTheActiveTrackAndTheEngineEnable() {
    GridRun grid("grid-header-clicks", 300);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(3, 0));
    const auto render = grid.run.folder() / "render.wav";
    // A peak above zero in the render proves the element on track 3 is audible before any click,
    // so the zero after the right click is caused by the click.
    QVERIFY(rendered_peak(render) > 0);
    const core::GridGeometry g = grid.view->gridGeometry();
    // The point is 40 pixels from the left and 10 pixels below the top of track 3's row. The hit
    // test further down treats x 40 as outside every element.
    const QPoint header_of_3(40, g.y_of(3) + 10);

    // A left click only changes the active track, which does not count as a change to the project.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, header_of_3);
    QCOMPARE(grid.state().active_track, std::uint16_t{3});
    QVERIFY(!grid.state().project_changed);

    // The right click toggles the track's enable both in the state and in the engine, as the
    // silent render afterwards shows.
    QTest::mouseClick(grid.view, Qt::RightButton, {}, header_of_3);
    QCOMPARE(grid.state().tracks.enabled[3], std::uint8_t{0});
    QVERIFY(grid.state().project_changed);
    QCOMPARE(rendered_peak(render), 0);  // the engine left the track out

    // A second right click on the same header toggles the track back on.
    QTest::mouseClick(grid.view, Qt::RightButton, {}, header_of_3);
    QCOMPARE(grid.state().tracks.enabled[3], std::uint8_t{1});
    QVERIFY(rendered_peak(render) > 0);

    // Below the last track nothing happens.
    grid.view->setTopTrack(127);
    // With track 127 scrolled to the top, the click lands one row height plus 5 pixels below its
    // row's top. Counting the zero entries proves no track was disabled; track 3 was enabled again
    // above.
    const core::GridGeometry last = grid.view->gridGeometry();
    QTest::mouseClick(grid.view, Qt::RightButton, {}, QPoint(40, last.y_of(127) + last.row_height + 5));
    QCOMPARE(std::count(grid.state().tracks.enabled.begin(), grid.state().tracks.enabled.end(), 0), 0);
}

void GridPaneTest::zoomAndRowButtonsStepWithinTheirLimits() {
    GridRun grid("grid-zoom");
    QVERIFY(grid.ok);
    auto& s = grid.state().settings;
    // The helper clicks the pane's button with the given id the given number of times.
    const auto press = [&](int id, int times = 1) {
        for (int i = 0; i < times; ++i) grid.pane->button(id)->click();
    };
    using ui::GridPane;
    // The position is put far from time 0 so that re-centring after a zoom changes left_time
    // visibly.
    grid.view->setPosition(600000);
    // From the default scale, one zoom_out gives grdzoom 2 with grdfact 1.
    press(GridPane::zoom_out);
    QCOMPARE((std::pair{s.grdzoom, s.grdfact}), (std::pair<std::int16_t, std::int16_t>{2, 1}));
    // Centred on the position at the new scale.
    const core::GridGeometry g = grid.view->gridGeometry();
    // The new view is centred on the position: left_time is 600000 minus half the visible span at
    // the new scale.
    QCOMPARE(g.left_time, 600000 - g.visible_span() / 2);
    // Ten more presses run past the limit and stop at grdzoom 128.
    press(GridPane::zoom_out, 10);
    QCOMPARE(s.grdzoom, std::int16_t{128});
    // The count is written as 7 + 4. Seven halvings take grdzoom from 128 down to 1, then four
    // doublings take grdfact from 1 to 16.
    press(GridPane::zoom_in, 7 + 4);
    QCOMPARE((std::pair{s.grdzoom, s.grdfact}), (std::pair<std::int16_t, std::int16_t>{1, 16}));
    press(GridPane::zoom_in);
    // An extra zoom_in leaves grdfact at 16, its upper limit.
    QCOMPARE(s.grdfact, std::int16_t{16});

    // The default row height of 32 is also the smallest. rows_larger adds 8 per press, and 20 more
    // presses stop at 128.
    QCOMPARE(grid.view->rowHeight(), 32);
    press(GridPane::rows_smaller);
    QCOMPARE(grid.view->rowHeight(), 32);
    press(GridPane::rows_larger);
    QCOMPARE(grid.view->rowHeight(), 40);
    press(GridPane::rows_larger, 20);
    QCOMPARE(grid.view->rowHeight(), 128);

    // The key presets go through the command table.
    grid.run.app().router().run(core::cmd::zoom_first + 2);
    // Preset zoom_first + 2 sets grdzoom 8 with grdfact 1.
    QCOMPARE((std::pair{s.grdzoom, s.grdfact}), (std::pair<std::int16_t, std::int16_t>{8, 1}));
}

void GridPaneTest::goToCommandsMoveThePosition() {
    GridRun grid("grid-go-to");
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 7000));
    QVERIFY(grid.add(1, 12000, trv_flag_selected));
    QVERIFY(grid.add(2, 30000));
    auto& s = grid.state().settings;
    s.leftloc = 4000;
    s.righloc = 9000;
    // The selected element's end is read from the engine's table rather than computed, so the
    // go_selection_end case matches whatever length the element has.
    const std::uint32_t chosen_end = grid.element(1, 12000).end;
    struct Case {
        int command;
        std::uint32_t position;
    };
    // go_start gives the earliest element start, 7000. go_end gives 32000, the end of the element
    // at 30000. The two selection cases give the selected element's start and end.
    const Case cases[] = {{core::cmd::go_start, 7000},           {core::cmd::go_end, 32000},
                          {core::cmd::go_left_locator, 4000},    {core::cmd::go_right_locator, 9000},
                          {core::cmd::go_selection_start, 12000}, {core::cmd::go_selection_end, chosen_end},
                          {core::cmd::go_zero, 0}};
    for (const Case& c : cases) {
        grid.run.app().router().run(c.command);
        QCOMPARE(grid.view->position(), c.position);
        QCOMPARE(grid.run.app().position(), c.position);  // the counters show it
        const core::GridGeometry g = grid.view->gridGeometry();
        // After each jump the position lies in [left_time, right_time), so the view scrolled to
        // show it.
        QVERIFY(g.left_time <= c.position && c.position < g.right_time());
    }
    // The corner offers the same places.
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, QPoint(20, 8));
    // QTRY_VERIFY polls until the menu is visible or its timeout passes.
    QTRY_VERIFY(grid.pane->goToMenu()->isVisible());
    QCOMPARE(grid.pane->goToMenu()->actions().size(), 7);
    // The second action moves to 32000, the same place as go_end in the table above.
    grid.pane->goToMenu()->actions().at(1)->trigger();
    QCOMPARE(grid.view->position(), 32000u);
    // The menu is hidden so it does not stay open after the test.
    grid.pane->goToMenu()->hide();
}

void GridPaneTest::waveformsAppearOnceTheirOverviewIsRead() {
    GridRun grid("grid-waveform", 2000, 30000);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 1000));
    // wvcolor keeps red in its low byte and green in the next byte, as the QColor(255, 255, 0)
    // used in the comparison shows.
    grid.state().settings.grdwave = 16 | 1;
    grid.state().settings.wvcolor = 0x0000FFFF;  // yellow
    const QColor waveform(255, 255, 0);
    grid.picture();  // asks for the overview; drawn with the name meanwhile
    // waitForAll blocks until every requested overview has been read. Only the second picture can
    // therefore show the wave.
    grid.pane->overviews().waitForAll();
    const QImage image = grid.picture();
    const QRect box = ui::GridView::elementRect(grid.view->gridGeometry(), grid.element(0, 1000));
    // A loud constant sound: the wave fills most of the row's height.
    const QPoint middle = box.center();
    QCOMPARE(grid.at(image, middle), waveform);
    // A point a third of the box height above the centre still carries the wave colour.
    QCOMPARE(grid.at(image, middle - QPoint(0, box.height() / 3)), waveform);
}

void GridPaneTest::pointsHitTheElementUnderThem() {
    GridRun grid("grid-hit");
    QVERIFY(grid.ok);
    QVERIFY(grid.add(2, 1000));
    QVERIFY(grid.add(2, 2000));
    // Each element here lasts 2000 ms, so the elements cover 1000 to 3000 and 2000 to 4000 on the
    // same track.
    const std::int32_t first = GridRun::indexOf(2, 1000);
    const std::int32_t second = GridRun::indexOf(2, 2000);
    const core::GridGeometry g = grid.view->gridGeometry();
    const int y = g.y_of(2) + 10;
    struct Case {
        std::int64_t x;
        std::int32_t element;
    };
    // Where both lie the later one (in the table) is found.
    const Case cases[] = {
        {g.x_of(1500), first}, {g.x_of(2500), std::max(first, second)}, {g.x_of(5000), -1}, {40, -1}};
    for (const Case& c : cases) QCOMPARE(grid.view->hitAt(QPoint(int(c.x), y)).element, c.element);
    const core::GridHit hit = grid.view->hitAt(QPoint(int(g.x_of(2500)), y));
    QCOMPARE(hit.track, 2);
    // The time mapped back from the pixel of 2500 is exactly 2500.
    QCOMPARE(hit.time, std::int64_t{2500});
}

void GridPaneTest::playbackMovesTheViewByTheFollowFlags() {
    GridRun grid("grid-follow");
    QVERIFY(grid.ok);
    // span is the visible time at the default scale. inside is the middle of the view, and beyond
    // lies 5000 past its right edge.
    const std::uint32_t span = grid.view->gridGeometry().visible_span();
    const std::uint32_t inside = span / 2, beyond = span + 5000;
    struct Case {
        std::int16_t flags;
        std::uint32_t position;
        std::uint32_t left_time;
    };
    const Case cases[] = {
        {0, beyond, 0},                          // not followed: the view stays
        {16, inside, 0},                         // cursor follow: in view, the view stays
        {16, beyond, beyond},                    // leaving the view: the next page
        {32, beyond, beyond - span / 2},         // grid follow: the position in the middle
        {16 | 32, beyond, beyond - span / 2},
    };
    for (const Case& c : cases) {
        // Each case starts from a view at time 0, so one case does not affect the next. The
        // position is set in every case, whether the view moves or not.
        grid.view->setLeftTime(0);
        grid.state().settings.grdwave = c.flags;
        grid.pane->followPlayback(c.position);
        QCOMPARE(grid.view->gridGeometry().left_time, c.left_time);
        QCOMPARE(grid.view->position(), c.position);
    }
}

// main calls this function; it returns qExec's count of failed test functions.
int run_grid_pane_tests(int argc, char** argv) {
    GridPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_pane_test.moc"
