// The Edit Elements pane in the running program: clicks and buttons edit
// the current mix element by the rules of each display mode and one undo
// takes each change back; typed limits and fine offsets; the current sound's
// own element and the insert tool's sync point; the picture of each mode;
// the element played alone on the capture device.

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "core/commands.h"
#include "core/strings.h"
#include "grid_fixture.h"
#include "test_suites.h"
#include "ui/element_editor.h"
#include "ui/element_wave_area.h"
#include "ui/lower_pane_host.h"
#include "ui/playback.h"

using app_test::GridRun;
using core::Button;
using Editor = ui::ElementEditor;

namespace {

// The pane on the element, its view from 200 ms at 2.5 ms a column: column x
// shows frame 8820 + floor(110.25 x) of the 44100 Hz sound.
Editor* openOn(GridRun& grid, std::int32_t element) {
    core::Settings& s = grid.state().settings;
    s.wavzoom = 1;
    s.wavfact = 4;
    grid.run.app().elementView() = core::ElementView{core::DisplayMode::waveform, 200, 1};
    grid.run.app().editElement(element);
    auto* editor = qobject_cast<Editor*>(grid.run.window().lowerPane()->pane());
    if (editor && !QTest::qWaitForWindowExposed(editor)) return nullptr;
    return editor;
}

void clickArea(Editor* editor, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y = -1) {
    ui::ElementWaveArea* area = editor->waveArea();
    QTest::mouseClick(area, button, modifiers, QPoint(x, y < 0 ? area->height() / 2 : y));
}

void tap(Editor* editor, int control) {
    QAbstractButton* b = editor->button(control);
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
}

}  // namespace

class ElementEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { platform::wave::set_capture_file({}); }
    void clicksAndButtonsEditTheElementAndUndoRestoresIt();
    void aHeldButtonRepeatsUnderOneUndoPoint();
    void typedLimitsAndOffsetsReachTheElement();
    void theSoundsOwnElementAndTheInsertToolsSyncPoint();
    void eachDisplayModeDrawsItsPicture();
    void viewButtonsZoomAndMoveTheView();
    void playingTheElementAloneGivesItsRender();
    void theCurrentElementFollowsChangesOfTheMix();
};

// Element of the whole 1000 ms sound: inner envelope points at 330 and 660,
// levels 128, balances 64.
void ElementEditorTest::clicksAndButtonsEditTheElementAndUndoRestoresIt() {
    GridRun grid("element-editor-clicks", 1000);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(2, 0));
    Editor* editor = openOn(grid, 0);
    QVERIFY(editor);
    const int bottom = editor->waveArea()->height() - 1;
    using Mode = core::DisplayMode;
    const struct Case {
        const char* name;
        Mode mode;
        std::function<void()> act;
        std::function<bool(const TrvElemRecord&, std::uint32_t sync)> holds;
    } cases[] = {
        {"left click: frame 9150 is 200 ms + 330 samples", Mode::waveform,
         [&] { clickArea(editor, Qt::LeftButton, {}, 3); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.begin_in_sound == 200 && e.fine_start == 330; }},
        {"right click: frame 13340 ends at 310 ms less 331 samples", Mode::waveform,
         [&] { clickArea(editor, Qt::RightButton, {}, 41); },
         [](const TrvElemRecord& e, std::uint32_t) {
             return e.end_in_sound == 310 && e.fine_end == -331 && e.end == 310;
         }},
        {"Shift+click: the sync point at 300 ms", Mode::waveform,
         [&] { clickArea(editor, Qt::LeftButton, Qt::ShiftModifier, 40); },
         [](const TrvElemRecord& e, std::uint32_t sync) { return sync == 300 && e.begin_in_sound == 0; }},
        {"level, left: the second point to 250 ms", Mode::level, [&] { clickArea(editor, Qt::LeftButton, {}, 20); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.volume_time[0] == 250 && e.pan_time[0] == 330; }},
        {"balance, right: the third point to 450 ms", Mode::balance,
         [&] { clickArea(editor, Qt::RightButton, {}, 100); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.pan_time[1] == 450 && e.volume_time[1] == 660; }},
        {"level, Shift+left at the bottom: the first section starts at 0", Mode::level,
         [&] { clickArea(editor, Qt::LeftButton, Qt::ShiftModifier, 20, bottom); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.volume_level[0] == 0 && e.volume_level[1] == 128; }},
        {"balance, Shift+right at the top: the middle section ends at 128", Mode::balance,
         [&] { clickArea(editor, Qt::RightButton, Qt::ShiftModifier, 120, 0); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.pan_level[2] == 128 && e.pan_level[1] == 64; }},
        {"L-> moves the left limit 10 ms", Mode::waveform, [&] { tap(editor, Editor::left_later); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.begin_in_sound == 10 && e.end == 990; }},
        {"<-R moves the right limit 10 ms back", Mode::waveform, [&] { tap(editor, Editor::right_earlier); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.end_in_sound == 990; }},
        {"<-0 lowers the start level", Mode::level, [&] { tap(editor, Editor::point_down + 0); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.volume_level[0] == 127; }},
        {"1-> raises the second balance", Mode::balance, [&] { tap(editor, Editor::point_up + 1); },
         [](const TrvElemRecord& e, std::uint32_t) { return e.pan_level[1] == 65 && e.volume_level[1] == 128; }},
    };
    const TrvElemRecord original = GridRun::element(0);
    for (const Case& c : cases) {
        grid.run.app().elementView().mode = c.mode;
        grid.run.app().setSyncPoint(0);
        c.act();
        const TrvElemRecord e = GridRun::element(0);
        QVERIFY2(c.holds(e, grid.run.app().syncPoint()),
                 qPrintable(QString("%1: %2..%3 fine %4 %5 end %6").arg(c.name).arg(e.begin_in_sound).arg(e.end_in_sound).arg(e.fine_start).arg(e.fine_end).arg(e.end)));
        grid.run.app().router().run(core::cmd::undo);
        const TrvElemRecord back = GridRun::element(0);
        QVERIFY2(std::memcmp(&back, &original, sizeof back) == 0, c.name);
    }
    // The envelope buttons do nothing while the waveform shows.
    grid.run.app().elementView().mode = Mode::waveform;
    tap(editor, Editor::point_up + 3);
    const TrvElemRecord same = GridRun::element(0);
    QVERIFY(std::memcmp(&same, &original, sizeof same) == 0);
    QVERIFY(grid.run.prompter().questions().empty());
}

// Held down, a limit button steps again and again; all of it is one change.
void ElementEditorTest::aHeldButtonRepeatsUnderOneUndoPoint() {
    GridRun grid("element-editor-held", 1000);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 0));
    Editor* editor = openOn(grid, 0);
    QVERIFY(editor);
    const TrvElemRecord original = GridRun::element(0);
    QAbstractButton* held = editor->button(Editor::right_earlier);
    QTest::mousePress(held, Qt::LeftButton);
    QTest::qWait(700);
    QTest::mouseRelease(held, Qt::LeftButton);
    const std::uint32_t end = GridRun::element(0).end_in_sound;
    QVERIFY2(end <= 970, qPrintable(QString::number(end)));
    QTest::qWait(200);
    QCOMPARE(GridRun::element(0).end_in_sound, end);  // released: no more steps
    grid.run.app().router().run(core::cmd::undo);
    const TrvElemRecord back = GridRun::element(0);
    QVERIFY(std::memcmp(&back, &original, sizeof back) == 0);

    // A locked element is refused once, with the message.
    QCOMPARE(trvSetElemFlags(trv_flag_locked, 0), 0);
    grid.run.prompter().answer(Button::ok);
    tap(editor, Editor::left_later);
    QCOMPARE(grid.run.prompter().messages().size(), 1u);
    QCOMPARE(grid.run.prompter().messages()[0], std::string(core::text::element_locked));
    QCOMPARE(GridRun::element(0).begin_in_sound, 0u);
}

void ElementEditorTest::typedLimitsAndOffsetsReachTheElement() {
    GridRun grid("element-editor-typing", 1000);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(2, 3000));
    QCOMPARE(trvSetUndoLevel(3), 3u);  // each of the three changes below can be undone
    auto& prompter = grid.run.prompter();
    Editor* editor = openOn(grid, 0);
    QVERIFY(editor);
    const TrvElemRecord before = GridRun::element(0);

    prompter.answer_dialog(std::uint32_t{250});
    editor->button(Editor::left_limit)->click();
    TrvElemRecord e = GridRun::element(0);
    QCOMPARE(std::uint32_t{e.begin_in_sound}, 250u);
    prompter.answer_dialog(std::uint32_t{260});  // the left limit gives way to keep 30 ms
    editor->button(Editor::right_limit)->click();
    e = GridRun::element(0);
    QCOMPARE(std::uint32_t{e.begin_in_sound}, 230u);
    QCOMPARE(std::uint32_t{e.end_in_sound}, 260u);

    // 44100 Hz: a start offset takes 0 .. 440 samples; a value beyond is
    // refused with the range and asked again.
    prompter.answer_text("500");
    prompter.answer(Button::ok);
    prompter.answer_text("120");
    editor->button(Editor::left_offset)->click();
    prompter.answer_text(std::nullopt);  // cancelled: nothing changes
    editor->button(Editor::right_offset)->click();
    e = GridRun::element(0);
    QCOMPARE(int{e.fine_start}, 120);
    QCOMPARE(int{e.fine_end}, 0);
    QCOMPARE(prompter.messages(), std::vector<std::string>{core::text::value_range_text(0, 440)});
    QVERIFY(!prompter.any_unexpected() && prompter.all_answered());

    for (int change = 0; change < 3; ++change) grid.run.app().router().run(core::cmd::undo);
    e = GridRun::element(0);
    QVERIFY(std::memcmp(&e, &before, sizeof e) == 0);
}

// Chosen in the list, a sound's own element is edited in the program (no
// undo point, no mix element); the insert tool places copies of it, with
// Shift so that its sync point falls on the click.
void ElementEditorTest::theSoundsOwnElementAndTheInsertToolsSyncPoint() {
    GridRun grid("element-editor-template", 1000);
    QVERIFY(grid.ok);
    ui::Application& app = grid.run.app();
    grid.state().settings.disform = core::format_code::milliseconds;
    app.router().run(core::cmd::tool_position + core::tool::insert - core::first_tool);
    app.router().run(core::cmd::pane_edit_elements);
    auto* editor = qobject_cast<Editor*>(grid.run.window().lowerPane()->pane());
    QVERIFY(editor);
    // Without a current sound the pane's commands do nothing.
    QCOMPARE(editor->elementLabel()->text(), QString("No sound selected"));
    QTest::mouseClick(editor->button(Editor::play), Qt::LeftButton);
    tap(editor, Editor::left_later);
    QVERIFY(grid.run.prompter().questions().empty());
    QCOMPARE(trvIsPlaying(), 0);
    app.selectSound(grid.sound);
    editor->soundList()->setCurrentRow(-1);
    editor->soundList()->setCurrentRow(0);
    QCOMPARE(app.currentElement(), -1);
    QCOMPARE(editor->elementLabel()->text(), QString("The element of the current sound"));
    grid.state().settings.wavzoom = 1;
    grid.state().settings.wavfact = 4;
    app.elementView().start = 200;
    Q_EMIT app.currentElementChanged(-1);

    clickArea(editor, Qt::LeftButton, {}, 3);                       // left limit 200 ms + 330 samples
    clickArea(editor, Qt::LeftButton, Qt::ShiftModifier, 40);       // sync point 300 ms
    const TrvElemRecord own = *app.sounds().template_element();
    QCOMPARE(own.begin_in_sound, 200u);
    QCOMPARE(int{own.fine_start}, 330);
    QCOMPARE(own.end - own.start, 800u);
    QCOMPARE(app.syncPoint(), 300u);
    QCOMPARE(trvGetElemNumb(), 0);

    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(2000, 1));
    QTest::mouseClick(grid.view, Qt::LeftButton, Qt::ShiftModifier, grid.at(4000, 2));
    const TrvElemRecord plain = GridRun::element(std::uint16_t{1}, 2000);
    QCOMPARE(plain.begin_in_sound, 200u);
    QCOMPARE(plain.end, 2800u);
    QVERIFY(GridRun::indexOf(2, 3900) >= 0);  // the sync point, 100 ms in, at 4000
}

// Waveform: the sound in the waveform colour between the limits, shaded
// outside them. Level and balance: the envelope's line through its points.
void ElementEditorTest::eachDisplayModeDrawsItsPicture() {
    GridRun grid("element-editor-modes", 1000);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 0));
    TrvElemRecord e = GridRun::element(0);
    e.begin_in_sound = 300;
    e.end = e.start + e.end_in_sound - e.begin_in_sound;
    e.volume_level[1] = 96;
    e.pan_level[2] = 20;
    QCOMPARE(trvUpdateElemDirect(e, 0, 1), 0);
    Editor* editor = openOn(grid, 0);
    QVERIFY(editor);
    grid.state().settings.wvcolor = 0x00800000;  // blue 128
    ui::Application& app = grid.run.app();
    app.elementView().start = 0;
    app.elementView().mode = core::DisplayMode::waveform;
    Q_EMIT app.currentElementChanged(0);
    ui::ElementWaveArea* area = editor->waveArea();
    const auto picture = [&] { return area->grab().toImage(); };
    const auto pixel = [&](const QImage& image, int x, int y) {
        return image.pixelColor(QPoint(int(x * image.devicePixelRatio()), int(y * image.devicePixelRatio())));
    };
    // Lines may fall a pixel either side of the computed place.
    const auto near = [&](const QImage& image, int x, int y, const QColor& colour) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (pixel(image, x + dx, y + dy) == colour) return true;
        return false;
    };
    // The constant sound of 8000 fills from the middle up to 8000 / 32768 of
    // the half height.
    const int above_middle = area->height() / 2 - 4;
    QImage image = picture();
    QCOMPARE(pixel(image, area->columnOf(500), above_middle), QColor(0, 0, 128));
    QVERIFY(pixel(image, area->columnOf(100), above_middle) != QColor(0, 0, 128));  // shaded
    QVERIFY(near(image, area->columnOf(300), 2, Qt::red));  // the left limit

    QTest::mouseClick(editor->button(Editor::level), Qt::LeftButton);
    QVERIFY(editor->button(Editor::level)->isChecked() && !editor->button(Editor::wave)->isChecked());
    image = picture();
    QCOMPARE(pixel(image, area->columnOf(330), area->heightOf(96)), QColor(Qt::black));  // the point's box
    const int between = (330 + 660) / 2;
    const int middle_height = (area->heightOf(96) + area->heightOf(128)) / 2;
    QVERIFY(near(image, area->columnOf(between), middle_height, QColor(0, 128, 0)));
    QTest::mouseClick(editor->button(Editor::balance), Qt::LeftButton);
    QCOMPARE(app.elementView().mode, core::DisplayMode::balance);
    image = picture();
    QCOMPARE(pixel(image, area->columnOf(660), area->heightOf(20)), QColor(Qt::black));
    QVERIFY(pixel(image, area->columnOf(500), above_middle) != QColor(0, 0, 128));  // the waveform is faint

    // The colour button takes the chosen colour for the waveform.
    QTest::mouseClick(editor->button(Editor::wave), Qt::LeftButton);
    grid.run.prompter().answer_dialog(std::uint32_t{0x000000C0});
    QTest::mouseClick(editor->button(Editor::colour), Qt::LeftButton);
    QCOMPARE(grid.state().settings.wvcolor, 0x000000C0u);
    QCOMPARE(pixel(picture(), area->columnOf(500), above_middle), QColor(192, 0, 0));
}

void ElementEditorTest::viewButtonsZoomAndMoveTheView() {
    GridRun grid("element-editor-view", 1000);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(0, 0));
    Editor* editor = openOn(grid, 0);
    QVERIFY(editor);
    ui::Application& app = grid.run.app();
    core::Settings& s = grid.state().settings;
    // In from 2.5 ms a column to 1.25; out twice to 5 ms.
    QTest::mouseClick(editor->button(Editor::zoom_in), Qt::LeftButton);
    QCOMPARE((std::pair{int{s.wavzoom}, int{s.wavfact}}), (std::pair{1, 8}));
    QTest::mouseClick(editor->button(Editor::zoom_out), Qt::LeftButton);
    QTest::mouseClick(editor->button(Editor::zoom_out), Qt::LeftButton);
    QCOMPARE((std::pair{int{s.wavzoom}, int{s.wavfact}}), (std::pair{1, 2}));

    // The go-to popup: a view longer than the sound starts at 0.
    QMenu* menu = editor->goToMenu();
    QCOMPARE(menu->actions().size(), 4);
    menu->actions()[1]->trigger();  // End
    QCOMPARE(app.elementView().start, 0u);
    const int width = editor->waveArea()->width();
    while (core::WaveZoom::of(s.wavzoom, s.wavfact).span(width) >= 1000)
        QTest::mouseClick(editor->button(Editor::zoom_in), Qt::LeftButton);
    const std::uint32_t short_span = core::WaveZoom::of(s.wavzoom, s.wavfact).span(width);
    menu->actions()[1]->trigger();
    QCOMPARE(app.elementView().start, 1000 - short_span);

    // The wind buttons move the position; the vertical zoom stops at 16.
    app.showPosition(1000);
    tap(editor, Editor::forward);
    QCOMPARE(app.position(), 1010u);
    tap(editor, Editor::fast_rewind);
    QCOMPARE(app.position(), 910u);
    for (int i = 0; i < 6; ++i) QTest::mouseClick(editor->button(Editor::vertical_in), Qt::LeftButton);
    QCOMPARE(app.elementView().vertical, 16);
}

// PLAY switches the external clock off and plays the element from its sync
// point to its right limit.
// The view follows the play position; STOP ends a LOOP.
void ElementEditorTest::playingTheElementAloneGivesItsRender() {
    GridRun grid("element-editor-play", 1000);
    QVERIFY(grid.ok);
    ui::Application& app = grid.run.app();
    app_test::place(app_test::registered(app_test::writeRamp(grid.run, "ramp.wav", 600, 7)), 0, 0);
    TrvElemRecord e = GridRun::element(0);
    e.begin_in_sound = 100;
    e.end_in_sound = 500;
    e.end = e.start + 400;
    QCOMPARE(trvUpdateElemDirect(e, 0, 1), 0);
    Editor* editor = openOn(grid, 0);
    QVERIFY(editor);
    app.setSyncPoint(250);
    const std::filesystem::path played = grid.run.folder() / "played.wav";
    app_test::captureInto(played);
    // Alone, with a flat volume envelope and no track or balance, the element
    // sounds as its sound's frames from the sync point (250 ms) to the right
    // limit (500 ms).
    constexpr std::size_t quarter_second = 11025 * 4;  // stereo 16-bit at 44100 Hz
    const std::string expected =
        app_test::wave_data(grid.run.folder() / "ramp.wav").substr(quarter_second, quarter_second);
    QCOMPARE(expected.size(), quarter_second);
    app.elementView().start = 0;
    grid.state().settings.wavfact = 64;  // a short view: the play leaves it
    grid.state().settings.clocktp = 1;

    ui::Playback& playback = app.playback();
    QSignalSpy states(&playback, &ui::Playback::elementPlayChanged);
    QTest::mouseClick(editor->button(Editor::play), Qt::LeftButton);
    QCOMPARE(grid.state().settings.clocktp, std::int16_t{0});
    QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 2 && !playback.elementPlaying(), app_test::play_timeout_ms);
    QVERIFY(grid.run.prompter().questions().empty());
    const std::string captured = app_test::wave_data(played);
    QCOMPARE(captured.size(), expected.size());
    std::size_t d = 0;
    while (d < captured.size() && captured[d] == expected[d]) ++d;
    QVERIFY2(captured == expected, qPrintable(QString("first difference at byte %1 of %2").arg(d).arg(captured.size())));
    QVERIFY(app.elementView().start > 250);  // followed the play into the sound

    QTest::mouseClick(editor->button(Editor::loop), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(playback.elementPlaying(), app_test::play_timeout_ms);
    QTest::qWait(600);
    QVERIFY(playback.elementPlaying());
    // A change while it plays starts it again, still looping.
    states.clear();
    tap(editor, Editor::right_earlier);
    QCOMPARE(GridRun::element(0).end_in_sound, 490u);
    QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 2, app_test::play_timeout_ms);
    QCOMPARE(states.at(0), QList<QVariant>{false});
    QCOMPARE(states.at(1), QList<QVariant>{true});
    QTest::qWait(300);
    QVERIFY(playback.elementPlaying());
    QTest::mouseClick(editor->button(Editor::stop), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!playback.elementPlaying(), app_test::play_timeout_ms);
}

// Elements erased in the grid before the current one move it in the table:
// the pane keeps showing it; undone, it is back at its place; erased itself,
// the pane falls back on the sound's own element.
void ElementEditorTest::theCurrentElementFollowsChangesOfTheMix() {
    GridRun grid("element-editor-follow", 1000);
    QVERIFY(grid.ok);
    for (std::uint16_t track : {0, 1, 2}) QVERIFY(grid.add(track, 0));
    Editor* editor = openOn(grid, 2);
    QVERIFY(editor);
    ui::Application& app = grid.run.app();
    grid.state().settings.disform = core::format_code::milliseconds;
    app.router().run(core::cmd::tool_position + core::tool::eraser - core::first_tool);
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(500, 0));
    QCOMPARE(trvGetElemNumb(), 2);
    QCOMPARE(app.currentElement(), 1);
    QCOMPARE(GridRun::element(app.currentElement()).track, std::uint16_t{2});
    QVERIFY(editor->elementLabel()->text().contains("on track 3"));
    app.router().run(core::cmd::undo);
    QCOMPARE(trvGetElemNumb(), 3);
    QCOMPARE(app.currentElement(), 2);
    QCOMPARE(GridRun::element(app.currentElement()).track, std::uint16_t{2});
    QTest::mouseClick(grid.view, Qt::LeftButton, {}, grid.at(500, 2));
    QCOMPARE(trvGetElemNumb(), 2);
    QCOMPARE(app.currentElement(), -1);
    QCOMPARE(editor->elementLabel()->text(), QString("The element of the current sound"));
}

int run_element_editor_tests(int argc, char** argv) {
    ElementEditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "element_editor_test.moc"
