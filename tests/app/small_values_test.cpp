#include <gtest/gtest.h>

#include "core/auto_save.h"
#include "core/strings.h"
#include "core/title.h"
#include "core/value_checks.h"

namespace {

TEST(MainTitle, NamesFrequencyModeProjectAndMix) {
    struct Case {
        std::uint32_t frequency;
        int mode;
        const char* expected;
    };
    const Case cases[] = {
        {32000, 0, "Movane Studio 32 - 32 Khz - MIX - Song - (verse.kvm)"},
        {44100, 1, "Movane Studio 32 - 44.1 Khz - PRE - Song - (verse.kvm)"},
        {48000, 2, "Movane Studio 32 - 48 Khz - *** - Song - (verse.kvm)"},
        {22050, 2, "Movane Studio 32 -  - *** - Song - (verse.kvm)"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::main_title(c.frequency, c.mode, "Song", "verse.kvm"), c.expected);
    EXPECT_EQ(core::main_title(44100, 2, "", ""), "Movane Studio 32 - 44.1 Khz - *** -  - ()");
}

TEST(NumberChecks, AcceptOnlyWholeNumbersInTheRange) {
    struct Case {
        const char* text;
        core::NumberRange range;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"1", core::undo_levels_range, 1},
        {"20", core::undo_levels_range, 20},
        {" 7 ", core::undo_levels_range, 7},
        {"+3", core::undo_levels_range, 3},
        {"0", core::undo_levels_range, std::nullopt},
        {"21", core::undo_levels_range, std::nullopt},
        {"", core::undo_levels_range, std::nullopt},
        {"  ", core::undo_levels_range, std::nullopt},
        {"5x", core::undo_levels_range, std::nullopt},
        {"1 2", core::undo_levels_range, std::nullopt},
        {"-5", core::undo_levels_range, std::nullopt},
        {"99999999999999999999", core::undo_levels_range, std::nullopt},
        {"100", core::update_frequency_range, 100},
        {"1000", core::update_frequency_range, 1000},
        {"99", core::update_frequency_range, std::nullopt},
        {"1001", core::update_frequency_range, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(core::accept_number(c.text, c.range), c.expected) << '"' << c.text << '"';
}

// Runs the counter for a number of minutes; the minutes listed as busy pass
// a busy flag. Returns the minutes (1-based) at which a save was due.
std::vector<int> saves(int interval, int minutes, std::vector<int> busy = {}) {
    core::AutoSaveCounter counter(interval);
    std::vector<int> due;
    for (int minute = 1; minute <= minutes; ++minute) {
        bool is_busy = std::find(busy.begin(), busy.end(), minute) != busy.end();
        if (counter.tick(is_busy)) due.push_back(minute);
    }
    return due;
}

TEST(AutoSave, FiresEveryIntervalAndWaitsForAFreeMinute) {
    EXPECT_EQ(saves(5, 16), (std::vector{5, 10, 15}));
    EXPECT_EQ(saves(1, 3), (std::vector{1, 2, 3}));
    EXPECT_EQ(saves(0, 2), (std::vector{1, 2})) << "an interval below 1 counts as 1";
    EXPECT_EQ(saves(-4, 1), (std::vector{1}));
    EXPECT_EQ(saves(3, 10, {3, 4, 5}), (std::vector{6, 9})) << "busy minutes still count";
    EXPECT_EQ(saves(3, 7, {1, 2}), (std::vector{3, 6}));

    core::AutoSaveCounter counter(10);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(counter.tick(false));
    counter.set_interval(2);
    EXPECT_TRUE(counter.tick(false)) << "a shorter interval already passed fires at once";
}

TEST(Texts, EngineErrorsAndFilledMessages) {
    EXPECT_EQ(core::engine_error_text(8), "Disk write error...");
    EXPECT_EQ(core::engine_error_text(36), "Element is locked !");
    EXPECT_EQ(core::engine_error_text(27), "Error 27");
    EXPECT_EQ(core::engine_error_text(-3), "Error -3");
    EXPECT_EQ(core::text::sound_modified_text("kick.wav"), "Sound kick.wav has been modified !");
    EXPECT_EQ(core::text::sound_modified_text("100%s"), "Sound 100%s has been modified !");
}

}  // namespace
