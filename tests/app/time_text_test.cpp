// Typed times in every display format against the real engine's
// conversions: what the engine writes reads back as the time the format
// can name (the time rounded through the format), and texts of another
// form are refused with a message naming the form.

#include <gtest/gtest.h>

#include <string>

#include "core/time_text.h"
#include "platform/windows.h"
#include "trvmix32.h"

namespace {

namespace code = core::format_code;

class TimeTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = platform::windows::create([](auto, auto, auto, auto) { return platform::windows::LParam{0}; });
        TrvOpenRecord record{};
        ASSERT_EQ(trvOpen(window_, &record, 0, 4), 0);
        ASSERT_EQ(trvSetSmpte(static_cast<std::uint8_t>(smpte29.frames_per_second)), 0);
        ASSERT_EQ(trvSetMidi(100, static_cast<std::uint16_t>(midi.beats_per_bar),
                             static_cast<std::uint16_t>(midi.divisions_per_beat)),
                  0);
    }
    void TearDown() override {
        trvClose();
        platform::windows::destroy(window_);
    }

    const core::TimeFormat ms{code::milliseconds};
    const core::TimeFormat samples{code::samples};
    const core::TimeFormat bytes{code::bytes};
    const core::TimeFormat smpte29{code::smpte, 29};
    const core::TimeFormat clock{code::clock};
    const core::TimeFormat midi{code::midi, 25, 3, 4};
    platform::windows::Hwnd window_ = 0;
};

TEST_F(TimeTextTest, EngineTextsReadBackAsTheTimeTheFormatNames) {
    const std::uint32_t times[] = {0, 1, 9, 10, 34, 35, 999, 1234, 59999, 90061, 3723450, 86399999, 3600000 * 200};
    for (const core::TimeFormat& format : {ms, samples, bytes, smpte29, clock, midi})
        for (std::uint32_t t : times) {
            const std::string text = core::time_text(format.code, t);
            const auto back = core::time_from_text(format, text);
            ASSERT_TRUE(back.has_value()) << format.code << " refused its own text \"" << text << '"';
            EXPECT_EQ(*back, core::displayed_time(format.code, t)) << format.code << " \"" << text << '"';
            // A time the format names reads back unchanged from its own text.
            EXPECT_EQ(core::time_from_text(format, core::time_text(format.code, *back)), *back)
                << format.code << " " << t;
        }
}

TEST_F(TimeTextTest, TypedTextsInEachFormat) {
    struct Case {
        core::TimeFormat format;
        const char* text;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {ms, "1234", 1234},
        {ms, " 4294967295 ", 4294967295u},
        {samples, "44100", 1000},
        {samples, "54419", 1234},  // 1233.99 ms: the first whole millisecond of it
        {samples, "54375", 1233},  // 1232.99 ms
        {bytes, "176400", 1000},
        {bytes, "4", 1},  // one sample frame: within the first millisecond
        {smpte29, "00:01:30:01", 90035},  // frame 1 starts at 34.48 ms
        {smpte29, "1:2:3:28", 3723966},
        {clock, "01:02:03:45", 3723450},
        {midi, "01:01:000", 0},
        {midi, "02:01:000", 1800},  // 3 beats of 600 ms at 100 beats a minute
        {midi, "01:02:003", 1050},  // a beat and three quarters
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::time_from_text(c.format, c.text), c.expected) << c.format.code << " \"" << c.text << '"';
}

TEST_F(TimeTextTest, RefusedTextsAreNamedWithTheFormTheyNeed) {
    struct Case {
        core::TimeFormat format;
        const char* text;
        const char* form;
    };
    const Case cases[] = {
        {ms, "12:00", "a number of milliseconds"},
        {ms, "-5", "a number of milliseconds"},
        {ms, "4294967296", "a number of milliseconds"},
        {samples, "1.5", "a number of samples"},
        {bytes, "", "a number of bytes"},
        {smpte29, "00:00:00:29", "hours:minutes:seconds:frames (29 frames)"},
        {smpte29, "00:00:60:00", "hours:minutes:seconds:frames (29 frames)"},
        {smpte29, "1234", "hours:minutes:seconds:frames (29 frames)"},
        {clock, "00:00:00", "hours:minutes:seconds:hundredths"},
        {clock, "00:00:01:100", "hours:minutes:seconds:hundredths"},
        {midi, "00:01:000", "bars:beats:divisions (3 beats, 4 divisions)"},
        {midi, "01:04:000", "bars:beats:divisions (3 beats, 4 divisions)"},
        {midi, "01:01:004", "bars:beats:divisions (3 beats, 4 divisions)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::time_from_text(c.format, c.text), std::nullopt) << c.format.code << " \"" << c.text << '"';
        EXPECT_EQ(core::unreadable_time_message(c.format, c.text),
                  "\"" + std::string(c.text) + "\" is not a time: type " + c.form + " !");
    }
}

}  // namespace
