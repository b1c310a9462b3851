/*
 * Checks the scripted prompter that tests use for dialog answers. Answers queued with answer,
 * answer_text, answer_file and answer_export are handed out in order, each to the question of its
 * kind. Every question is recorded with its kind, its buttons and whether a fitting answer was
 * waiting. A question with no fitting answer gets a default that changes nothing, and the queued
 * answer stays for a later question. The last test pins the button captions and button sets.
 */
#include <gtest/gtest.h>

#include "core/prompts.h"

namespace {

using core::Button;
using core::Buttons;
using core::ScriptedPrompter;

// The four answers are queued in the order the questions will come, each kind through its own
// method.
TEST(ScriptedPrompter, AnswersInOrderAndRecordsEveryQuestion) {
    ScriptedPrompter prompter;
    prompter.answer(Button::yes);
    prompter.answer_text("12");
    prompter.answer_file(std::filesystem::path("/tmp/a.kvm"));
    // A queued nullopt text answer plays the user cancelling the text box.
    prompter.answer_text(std::nullopt);

    core::Prompter& asked = prompter;
    EXPECT_EQ(asked.ask("Erase All ?", Buttons::yes_no), Button::yes);
    EXPECT_EQ(asked.ask_text("Undo Levels", "1"), "12");
    EXPECT_EQ(asked.choose_file(false, "Open Mix", "*.KVM", "/"), std::filesystem::path("/tmp/a.kvm"));
    // The prompter is asked only through the core::Prompter reference, so the scripted answers
    // reach code that sees just the interface.
    EXPECT_EQ(asked.ask_text("Track Name", ""), std::nullopt) << "a scripted cancel";
    EXPECT_TRUE(prompter.all_answered());
    EXPECT_FALSE(prompter.any_unexpected());
    // All four questions are logged, yet only the button box's text lands in messages.
    ASSERT_EQ(prompter.questions().size(), 4u);
    EXPECT_EQ(prompter.questions()[0].buttons, Buttons::yes_no);
    EXPECT_EQ(prompter.questions()[2].kind, ScriptedPrompter::Kind::file);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"Erase All ?"});
}

TEST(ScriptedPrompter, AnUnexpectedQuestionGetsTheAnswerThatChangesNothing) {
    struct Case {
        Buttons buttons;
        Button answer;
    };
    // Each button set's default is the choice that leaves things unchanged: cancel where it is
    // offered, otherwise no or abort, and ok when it is the only button.
    const Case cases[] = {{Buttons::ok, Button::ok},
                          {Buttons::ok_cancel, Button::cancel},
                          {Buttons::yes_no, Button::no},
                          {Buttons::yes_no_cancel, Button::cancel},
                          {Buttons::abort_again_ignore, Button::abort}};
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        EXPECT_EQ(prompter.ask("Quit program ?", c.buttons), c.answer);
        EXPECT_TRUE(prompter.any_unexpected());
    }

    ScriptedPrompter prompter;
    // The yes/no box cannot take again, so it gets no and the answer stays queued. The text box
    // after it refuses it too, and only the abort/again/ignore box consumes it.
    prompter.answer(Button::again);  // not offered by a yes/no box
    EXPECT_EQ(prompter.ask("Quit program ?", Buttons::yes_no), Button::no);
    EXPECT_EQ(prompter.ask_text("Undo Levels", "1"), std::nullopt) << "the next answer is a button";
    EXPECT_EQ(prompter.ask("Disk write error...", Buttons::abort_again_ignore), Button::again);
    EXPECT_TRUE(prompter.all_answered());
    ASSERT_EQ(prompter.questions().size(), 3u);
    EXPECT_FALSE(prompter.questions()[0].expected);
    EXPECT_FALSE(prompter.questions()[1].expected);
    EXPECT_TRUE(prompter.questions()[2].expected);
}

TEST(ScriptedPrompter, AnExportFormatNotOfferedIsUnexpected) {
    ScriptedPrompter prompter;
    const core::ExportOptions adpcm{core::ExportFormat::adpcm, false};
    prompter.answer_export(adpcm);
    // With false as the last argument the adpcm answer does not fit, so nullopt comes back and the
    // answer waits. The next dialog passes true and receives it.
    EXPECT_EQ(prompter.choose_export("Export Selection", {}, false), std::nullopt);
    EXPECT_FALSE(prompter.all_answered()) << "the answer stays for the next question";
    EXPECT_EQ(prompter.choose_export("Export Mix", {}, true), adpcm);
    EXPECT_TRUE(prompter.all_answered());
    ASSERT_EQ(prompter.questions().size(), 2u);
    EXPECT_FALSE(prompter.questions()[0].expected);
    EXPECT_TRUE(prompter.questions()[1].expected);
    EXPECT_EQ(prompter.questions()[1].kind, ScriptedPrompter::Kind::export_options);
}

TEST(Buttons, CarryTheProgramsCaptions) {
    // Captions are spelled as the program shows them, including the spaced O K.
    EXPECT_EQ(core::caption(Button::ok), "O K");
    EXPECT_EQ(core::caption(Button::ignore), "IGNORE");
    EXPECT_EQ(core::caption(Button::no), "NO");
    EXPECT_EQ(core::buttons_of(Buttons::yes_no_cancel), (std::vector{Button::yes, Button::no, Button::cancel}));
}

}  // namespace
