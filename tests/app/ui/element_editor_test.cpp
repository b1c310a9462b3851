// The Edit Elements pane in the running program: its buttons type the
// current mix element's limits and fine offsets, checked, written back after
// an undo point.

#include <QAbstractButton>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/strings.h"
#include "grid_fixture.h"
#include "test_suites.h"
#include "ui/element_editor.h"
#include "ui/lower_pane_host.h"

using app_test::GridRun;
using core::Button;

class ElementEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedLimitsAndOffsetsReachTheElement();
};

void ElementEditorTest::typedLimitsAndOffsetsReachTheElement() {
    GridRun grid("element-editor-typing", 1000);
    QVERIFY(grid.ok);
    QVERIFY(grid.add(2, 3000));
    QCOMPARE(trvSetUndoLevel(3), 3u);  // each of the three changes below can be undone
    auto& prompter = grid.run.prompter();
    auto* editor = [&] {
        grid.run.app().editElement(0);
        return qobject_cast<ui::ElementEditor*>(grid.run.window().lowerPane()->pane());
    }();
    QVERIFY(editor);
    const TrvElemRecord before = GridRun::element(0);

    prompter.answer_dialog(std::uint32_t{250});
    editor->button(ui::ElementEditor::left_limit)->click();
    TrvElemRecord e = GridRun::element(0);
    QCOMPARE(std::uint32_t{e.begin_in_sound}, 250u);
    prompter.answer_dialog(std::uint32_t{260});  // the left limit gives way to keep 30 ms
    editor->button(ui::ElementEditor::right_limit)->click();
    e = GridRun::element(0);
    QCOMPARE(std::uint32_t{e.begin_in_sound}, 230u);
    QCOMPARE(std::uint32_t{e.end_in_sound}, 260u);

    // 44100 Hz: a start offset takes 0 .. 440 samples; a value beyond is
    // refused with the range and asked again.
    prompter.answer_text("500");
    prompter.answer(Button::ok);
    prompter.answer_text("120");
    editor->button(ui::ElementEditor::left_offset)->click();
    prompter.answer_text(std::nullopt);  // cancelled: nothing changes
    editor->button(ui::ElementEditor::right_offset)->click();
    e = GridRun::element(0);
    QCOMPARE(int{e.fine_start}, 120);
    QCOMPARE(int{e.fine_end}, 0);
    QCOMPARE(prompter.messages(), std::vector<std::string>{core::text::value_range_text(0, 440)});
    QVERIFY(!prompter.any_unexpected() && prompter.all_answered());

    for (int change = 0; change < 3; ++change) grid.run.app().router().run(core::cmd::undo);
    e = GridRun::element(0);
    QVERIFY(std::memcmp(&e, &before, sizeof e) == 0);
}

int run_element_editor_tests(int argc, char** argv) {
    ElementEditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "element_editor_test.moc"
