/*
 * Checks small value rules: the range a play covers, the main window title and the whole-number
 * checks for dialog fields. It also covers the parsing of typed times in each display format, the
 * minute counter behind auto save, and message texts. Each test lists its cases and compares one
 * call per case with the expected value.
 */
#include <gtest/gtest.h>

#include "core/auto_save.h"
#include "core/playback.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/title.h"
#include "core/value_checks.h"

namespace {

// A play runs from the position to the end of the mix; looping, between the
// locators, from the position only when it lies between them.
TEST(PlayRange, FromThePositionOrBetweenTheLocators) {
    using core::PlayRange;
    using core::TimeSpan;
    struct Case {
        std::uint32_t from;
        std::optional<TimeSpan> loop;
        std::optional<PlayRange> expected;
    };
    constexpr std::uint32_t mix_end = 5000;
    // Without a loop, the play runs from the position to mix_end and needs the position to lie
    // before it. With a loop, the position is kept only inside [left, right), so 2000 restarts at
    // 1000. An empty or reversed span plays nothing.
    const Case cases[] = {
        {0, std::nullopt, PlayRange{0, 0, 5000, false}},
        {1200, std::nullopt, PlayRange{1200, 1200, 5000, false}},
        {4999, std::nullopt, PlayRange{4999, 4999, 5000, false}},
        {5000, std::nullopt, std::nullopt},
        {9000, std::nullopt, std::nullopt},
        {0, TimeSpan{1000, 2000}, PlayRange{1000, 1000, 2000, true}},
        {1500, TimeSpan{1000, 2000}, PlayRange{1500, 1000, 2000, true}},
        {2000, TimeSpan{1000, 2000}, PlayRange{1000, 1000, 2000, true}},
        {9000, TimeSpan{6000, 7000}, PlayRange{6000, 6000, 7000, true}},  // beyond the mix: the locators rule
        {1500, TimeSpan{2000, 2000}, std::nullopt},
        {1500, TimeSpan{2000, 1000}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(core::play_range(c.from, mix_end, c.loop), c.expected);
    }
}

TEST(MainTitle, NamesFrequencyModeProjectAndMix) {
    struct Case {
        std::uint32_t frequency;
        int mode;
        const char* expected;
    };
    // Modes 0, 1 and 2 show MIX, PRE and ***. 32000, 44100 and 48000 show as 32, 44.1 and 48 Khz,
    // and a frequency without a name, such as 22050, leaves the field empty.
    const Case cases[] = {
        {32000, 0, "Movane Studio 32 - 32 Khz - MIX - Song - (verse.kvm)"},
        {44100, 1, "Movane Studio 32 - 44.1 Khz - PRE - Song - (verse.kvm)"},
        {48000, 2, "Movane Studio 32 - 48 Khz - *** - Song - (verse.kvm)"},
        {22050, 2, "Movane Studio 32 -  - *** - Song - (verse.kvm)"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::main_title(c.frequency, c.mode, "Song", "verse.kvm"), c.expected);
    // Empty project and mix names still keep the separators and the brackets.
    EXPECT_EQ(core::main_title(44100, 2, "", ""), "Movane Studio 32 - 44.1 Khz - *** -  - ()");
}

TEST(NumberChecks, AcceptOnlyWholeNumbersInTheRange) {
    struct Case {
        const char* text;
        core::NumberRange range;
        std::optional<int> expected;
    };
    // Blanks around the number and a leading plus sign are accepted. Anything else after the
    // digits, a minus sign or a value too big to hold is refused. Undo levels run from 1 to 20 and
    // update frequency from 100 to 1000.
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
    // Minutes count from 1, matching the due list the callers compare against.
    for (int minute = 1; minute <= minutes; ++minute) {
        bool is_busy = std::find(busy.begin(), busy.end(), minute) != busy.end();
        if (counter.tick(is_busy)) due.push_back(minute);
    }
    return due;
}

TEST(NumberChecks, UnsignedNumbersUseTheWholeRange) {
    // The full 32-bit range is accepted with blanks around it; one past it, a sign or exponent
    // form is refused.
    EXPECT_EQ(core::accept_unsigned(" 4294967295 "), 4294967295u);
    EXPECT_EQ(core::accept_unsigned("0"), 0u);
    EXPECT_EQ(core::accept_unsigned("4294967296"), std::nullopt);
    EXPECT_EQ(core::accept_unsigned("-1"), std::nullopt);
    EXPECT_EQ(core::accept_unsigned("1e3"), std::nullopt);
}

TEST(TimeTexts, EachFormatReadsItsFieldsWithinTheirRanges) {
    namespace code = core::format_code;
    const core::TimeFormat ms{code::milliseconds};
    const core::TimeFormat smpte25{code::smpte, 25};
    const core::TimeFormat smpte30{code::smpte, 30};
    const core::TimeFormat clock{code::clock};
    // MIDI times here have 3 beats a bar and 2 divisions a beat. The result keeps the zero-based
    // bar in the upper 16 bits, the zero-based beat in bits 8 to 15 and the division below. So
    // 02:03:001 is 1 << 16 | 2 << 8 | 1, and bar 65536 fills the upper half.
    const core::TimeFormat midi{code::midi, 25, 3, 2};
    // Code 3 names no format the parser handles, so its text is refused.
    const core::TimeFormat unknown{3};
    // Packs four fields a byte each, the first field in the lowest byte.
    constexpr auto packed = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return a | b << 8 | c << 16 | d << 24;
    };
    struct Case {
        core::TimeFormat format;
        const char* text;
        std::optional<std::uint32_t> expected;
    };
    // SMPTE frames stop one below the frame rate, hours at 255, and minutes and seconds at 59.
    // Clock hundredths stop at 99. Exactly four fields are needed, each with digits.
    const Case cases[] = {
        {ms, " 1234 ", 1234},
        {ms, "12:00", std::nullopt},
        {ms, "", std::nullopt},
        {smpte25, "01:02:03:24", packed(1, 2, 3, 24)},
        {smpte25, "01:02:03:25", std::nullopt},  // only 25 frames a second
        {smpte30, "00:00:00:29", packed(0, 0, 0, 29)},
        {smpte25, "255:59:59:00", packed(255, 59, 59, 0)},
        {smpte25, "256:00:00:00", std::nullopt},
        {smpte25, "00:60:00:00", std::nullopt},
        {smpte25, "00:00:00", std::nullopt},
        {smpte25, "00:00:00:00:00", std::nullopt},
        {smpte25, "a:b:c:d", std::nullopt},
        {smpte25, "00::00:00", std::nullopt},
        {clock, "00:00:01:99", packed(0, 0, 1, 99)},
        {clock, "00:00:01:100", std::nullopt},
        {midi, "01:01:000", 0},
        {midi, "02:03:001", 1u << 16 | 2u << 8 | 1u},
        {midi, "65536:01:000", 65535u << 16},
        {midi, "00:01:000", std::nullopt},  // bars count from 1
        {midi, "01:04:000", std::nullopt},  // three beats a bar
        {midi, "01:01:002", std::nullopt},  // two divisions a beat
        {unknown, "0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::parse_time_text(c.format, c.text), c.expected) << c.format.code << " \"" << c.text << '"';
}

TEST(AutoSave, FiresEveryIntervalAndWaitsForAFreeMinute) {
    // A save fires each time the interval has passed in minutes, and the count restarts when it
    // fires.
    EXPECT_EQ(saves(5, 16), (std::vector{5, 10, 15}));
    EXPECT_EQ(saves(1, 3), (std::vector{1, 2, 3}));
    EXPECT_EQ(saves(0, 2), (std::vector{1, 2})) << "an interval below 1 counts as 1";
    EXPECT_EQ(saves(-4, 1), (std::vector{1}));
    // With interval 3, the save due at minute 3 waits through busy minutes 3 to 5 and fires at 6,
    // and counting on from there gives 9. Busy minutes 1 and 2 still count, so the first save
    // comes on time at 3.
    EXPECT_EQ(saves(3, 10, {3, 4, 5}), (std::vector{6, 9})) << "busy minutes still count";
    EXPECT_EQ(saves(3, 7, {1, 2}), (std::vector{3, 6}));

    core::AutoSaveCounter counter(10);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(counter.tick(false));
    // Four minutes have passed when the interval drops to 2, so the fifth tick fires at once.
    counter.set_interval(2);
    EXPECT_TRUE(counter.tick(false)) << "a shorter interval already passed fires at once";
}

TEST(Texts, EngineErrorsAndFilledMessages) {
    // Known engine codes map to their message and other codes read Error with the number. The file
    // name goes in as given, so a %s in it stays text.
    EXPECT_EQ(core::engine_error_text(8), "Disk write error...");
    EXPECT_EQ(core::engine_error_text(36), "Element is locked !");
    EXPECT_EQ(core::engine_error_text(27), "Error 27");
    EXPECT_EQ(core::engine_error_text(-3), "Error -3");
    EXPECT_EQ(core::text::sound_modified_text("kick.wav"), "Sound kick.wav has been modified !");
    EXPECT_EQ(core::text::sound_modified_text("100%s"), "Sound 100%s has been modified !");
}

}  // namespace
