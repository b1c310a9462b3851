/*
 * Runs the kvmix program through the KvmixTest and KvmixMix fixtures and checks its exit status,
 * what it writes to stdout and stderr, and the files it leaves. Command-line mistakes must give
 * status 2 and create nothing, help goes to stdout with status 0, and failures leave existing
 * files unchanged. Renders are checked by format, length, peak and clipping report; render()
 * leaves its level report in report, which reported_peak and the clipping pattern read.
 * parse_listing turns kvmix info's text into counts and element rows that the layout tests compare
 * whole. The interrupt tests start kvmix in the background and signal it mid-render.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "kvmix_fixture.h"

namespace kvmix_test {
namespace {

// What `kvmix info` says of a mix: the header line's counts and range, and
// per element its track, sound index, start, end, begin and end in sound.
struct MixListing {
    // The header counts stay 0 when the output has no header line.
    unsigned sounds = 0, elements = 0, first = 0, last = 0;
    std::vector<std::array<unsigned, 6>> rows;
    std::string text;
};

// Reads the header with a regex, then every line after the "Elements:" title and the column
// titles. Each row is an index followed by six numbers, and a line that does not yield all seven
// is dropped.
MixListing parse_listing(const std::string& out) {
    MixListing listing;
    listing.text = out;
    std::smatch m;
    static const std::regex header(R"((\d+) sounds, (\d+) elements, (\d+)\.\.(\d+) ms)");
    if (std::regex_search(out, m, header)) {
        listing.sounds = static_cast<unsigned>(std::stoul(m[1]));
        listing.elements = static_cast<unsigned>(std::stoul(m[2]));
        listing.first = static_cast<unsigned>(std::stoul(m[3]));
        listing.last = static_cast<unsigned>(std::stoul(m[4]));
    }
    // min keeps substr in range. Without an Elements: line the search gives npos, the substring is
    // empty, and no rows are read.
    std::istringstream lines(out.substr(std::min(out.find("Elements:"), out.size())));
    std::string line;
    std::getline(lines, line);  // "Elements:"
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        unsigned index = 0;
        std::array<unsigned, 6> row{};
        fields >> index;
        // The leading index is read and discarded. fields turns false on a short or non-numeric
        // line, which keeps that line out of rows.
        for (unsigned& value : row) fields >> value;
        if (fields) listing.rows.push_back(row);
    }
    return listing;
}

struct UsageCase {
    std::vector<std::string> arguments;
    std::string message;  // the line on stderr, or a part of it
};

class KvmixUsage : public KvmixTest, public ::testing::WithParamInterface<UsageCase> {};

// Besides the message, nothing may reach stdout and neither out.wav nor m.KVM may be created, so
// argument checks must end the run before anything is written.
TEST_P(KvmixUsage, BadCommandLinesSayWhatIsWrongWithStatus2) {
    Outcome run = kvmix(GetParam().arguments);
    EXPECT_EQ(run.status, 2) << describe(run);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_FALSE(fs::exists(path("m.KVM")));
}

// The --gain cases show the accepted form is a plain signed decimal from -96 to +24. 24.5 and -97
// are out of range, while 6., 1e1, nan and --3 are refused as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvmixUsage,
    ::testing::Values(
        UsageCase{{"bogus"}, "kvmix: unknown command bogus\nusage: kvmix"},
        UsageCase{{"help", "bogus"}, "usage: kvmix"},
        UsageCase{{"info"}, "kvmix info: missing MIX.KVM\n"},
        UsageCase{{"info", "a.KVM", "b.KVM"}, "kvmix info: unexpected argument b.KVM\n"},
        UsageCase{{"render"}, "kvmix render: missing MIX.KVM\n"},
        UsageCase{{"render", "m.KVM"}, "kvmix render: missing -o OUT\n"},
        UsageCase{{"render", "m.KVM", "-o"}, "kvmix render: -o: needs a value\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "-o", "other.wav"}, "kvmix render: -o given twice\n"},
        UsageCase{{"render", "m.KVM", "a.KVM", "-o", "out.wav"}, "kvmix render: unexpected argument a.KVM\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--bits", "12"},
                  "kvmix render: --bits: expected 16 or 24, got 12\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--rate", "22050"},
                  "kvmix render: --rate: expected 32000, 44100 or 48000, got 22050\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--start", "0", "--adpcm"},
                  "kvmix render: --adpcm: not with --start or --end\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--end", "100", "--normalize"},
                  "kvmix render: --normalize: not with --start or --end\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--adpcm", "--bits", "24"},
                  "kvmix render: --adpcm: not with --bits\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--effect-tracks", "4"},
                  "kvmix render: --effect-tracks: only with --effect\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--effect", "Reverberator", "--effect-tracks", "0"},
                  "kvmix render: --effect-tracks: expected 1 to 128, got 0\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--effect", "Vibrato", "--effect", "Vibrato"},
                  "kvmix render: --effect: Vibrato given twice\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--loud"}, "kvmix render: unknown option --loud\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--gain", "24.5"},
                  "kvmix render: --gain: expected -96 to +24, got 24.5\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--gain", "-97"},
                  "kvmix render: --gain: expected -96 to +24, got -97\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--gain", "loud"},
                  "kvmix render: --gain: expected -96 to +24, got loud\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--gain", "6."},
                  "kvmix render: --gain: expected -96 to +24, got 6.\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--gain", "1e1"},
                  "kvmix render: --gain: expected -96 to +24, got 1e1\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--gain", "nan"},
                  "kvmix render: --gain: expected -96 to +24, got nan\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--gain", "--3"},
                  "kvmix render: --gain: expected -96 to +24, got --3\n"},
        UsageCase{{"render", "m.KVM", "-o", "out.wav", "--adpcm", "--gain", "-3"},
                  "kvmix render: --gain: not with --adpcm\n"},
        UsageCase{{"play", "m.KVM", "--fast"}, "kvmix play: unknown option --fast\n"},
        UsageCase{{"play", "m.KVM", "--device", "x"}, "kvmix play: --device: expected a number, got x\n"},
        UsageCase{{"record", "out.wav"}, "kvmix record: missing --seconds S\n"},
        UsageCase{{"record", "out.mp3", "--seconds", "1"}, "kvmix record: OUT: out.mp3 has the extension .mp3; "},
        UsageCase{{"record", "out.wav", "--seconds", "1", "--format", "300"},
                  "kvmix record: --format: expected 256, 512, 1024 or 2048, got 300\n"},
        UsageCase{{"devices", "extra"}, "kvmix devices: unexpected argument extra\n"},
        UsageCase{{"new", "m.KVM"}, "kvmix new: missing MIX.KVM and a sound FILE\n"},
        UsageCase{{"new", "m.KVM", "--effect", "Reverberator", "a.wav"}, "kvmix new: unknown option --effect\n"},
        UsageCase{{"new", "m.KVM", "--at", "1s", "a.wav"}, "kvmix new: --at: expected a time (MS, SS.frac, "},
        UsageCase{{"new", "m.KVM", "--track", "128", "a.wav"}, "kvmix new: --track: expected 0 to 127, got 128\n"},
        UsageCase{{"new", "m.KVM", "--track", "-1", "a.wav"}, "kvmix new: --track: expected 0 to 127, got -1\n"},
        UsageCase{{"new", "m.KVM", "a.wav", "--at", "5"}, "kvmix new: --at: no FILE after it to place\n"},
        UsageCase{{"new", "--track", "2", "m.KVM", "a.wav"},
                  "kvmix new: --track: give it after MIX.KVM, before the FILE it places\n"},
        UsageCase{{"new", "m.KVM", "--at", "1", "b.wav", "--at", "2", "--at", "3", "a.wav"},
                  "kvmix new: --at: given twice for a.wav\n"},
        UsageCase{{"demo"}, "kvmix demo: missing DIR\n"},
        UsageCase{{"demo", "a", "b"}, "kvmix demo: unexpected argument b\n"}));

// A bad time names the option and what it accepts; the rest of the usage
// is not repeated.
struct BadTime {
    std::vector<std::string> arguments;
    std::string option;
};

class KvmixBadTime : public KvmixTest, public ::testing::WithParamInterface<BadTime> {};

// The message must open stderr, naming the command and the option, and no usage text may follow a
// bad value.
TEST_P(KvmixBadTime, IsRefusedNamingTheOption) {
    Outcome run = kvmix(GetParam().arguments);
    EXPECT_EQ(run.status, 2) << describe(run);
    // For example "kvmix render: --start: expected ".
    const std::string said = "kvmix " + GetParam().arguments[0] + ": " + GetParam().option + ": expected ";
    EXPECT_TRUE(run.err.starts_with(said)) << describe(run);
    EXPECT_EQ(run.err.find("usage:"), std::string::npos) << describe(run);
}

// The start times cover a unit letter, a sign, an empty text, half-written fractions and clock
// forms, a seconds or minutes field of 60, too many fields, a comma and hex. 4294967296 ms and
// 1193:02:47.296 are the same time: 1193 × 3600000 + 2 × 60000 + 47296 = 4294967296, one past what
// 32 bits hold. --seconds 4294968 is 4294968000 ms, also past that.
std::vector<BadTime> bad_times() {
    std::vector<BadTime> cases;
    for (const char* text : {"1s", "-5", "", "1.", ".5", "1:", ":30", "0:60", "1:60:00", "1:2:3:4", "1,5", "0x10",
                             "4294967296", "1193:02:47.296"})
        cases.push_back({{"render", "m.KVM", "-o", "out.wav", "--start", text}, "--start"});
    cases.push_back({{"render", "m.KVM", "-o", "out.wav", "--end", "0:0.x"}, "--end"});
    cases.push_back({{"play", "m.KVM", "--from", "1:2:"}, "--from"});
    // None of these gives a usable A-B range: 300 and 300:100 have no dash, 1:00-0:30 ends before
    // it starts, and a-b holds no times.
    for (const char* text : {"300", "300:100", "1:00-0:30", "a-b", "1:00:2:00"})
        cases.push_back({{"play", "m.KVM", "--loop", text}, "--loop"});
    cases.push_back({{"record", "out.wav", "--seconds", "1s"}, "--seconds"});
    cases.push_back({{"record", "out.wav", "--seconds", "4294968"}, "--seconds"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, KvmixBadTime, ::testing::ValuesIn(bad_times()));

// Help and version: on stdout, status 0.
struct HelpCase {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;  // each found on stdout
};

class KvmixHelp : public KvmixTest, public ::testing::WithParamInterface<HelpCase> {};

// Help and version leave stderr empty, whatever command or options come with them.
TEST_P(KvmixHelp, GoesToStandardOutputWithStatus0) {
    Outcome run = kvmix(GetParam().arguments);
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.err, "");
    for (const std::string& line : GetParam().lines) EXPECT_NE(run.out.find(line), std::string::npos) << describe(run);
}

const std::string render_synopsis = "usage: kvmix render MIX.KVM|PROJECT.KVP -o OUT [options]\n";
const std::string time_forms = "MM:SS[.frac]";

// Help wins over what comes with it: -q does not hide it, and an unknown option before --help does
// not turn it into an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvmixHelp,
    ::testing::Values(HelpCase{{"--help"}, {"usage: kvmix [-q|-v] [COMMAND", "\n  render ", "\n  mux ", time_forms,
                                                "\n  -q, --quiet ", "\n  -v, --verbose "}},
                      HelpCase{{"help"}, {"usage: kvmix [-q|-v] [COMMAND", "\n  record "}},
                      HelpCase{{"-q", "-h"}, {"usage: kvmix [-q|-v] [COMMAND"}},
                      HelpCase{{"render", "--help"}, {render_synopsis, "\n  --bits 16|24 ", "\n  --start TIME ", time_forms}},
                      HelpCase{{"help", "render"}, {render_synopsis, "\n  --effect-tracks N "}},
                      HelpCase{{"render", "m.KVM", "--bogus", "--help"}, {render_synopsis}},
                      HelpCase{{"play", "--help"}, {"usage: kvmix play MIX.KVM", "\n  --loop A-B ", time_forms}},
                      HelpCase{{"record", "-h"}, {"\n  --seconds TIME ", "\n  --format 256|512|1024|2048 "}},
                      HelpCase{{"mux", "--help"}, {"\n  --compressor NAME ", "\n  --quality 0-10000 "}},
                      HelpCase{{"devices", "--help"}, {"usage: kvmix devices [--json]\n", "\n  -q, --quiet "}},
                      HelpCase{{"--version"}, {"kvmix, mix engine version 1037\n"}}));

// The fixture's mix holds a.wav of 300 ms and b.wav of 500 ms. Each element starts at 0 on a track
// of its own and plays its whole sound, so the mix ends at 500. Files are listed by canonical
// path.
TEST_F(KvmixMix, NewPutsEachFileOnItsOwnTrackAndInfoReadsItBack) {
    Outcome run = kvmix({"info", "mix.KVM"});
    ASSERT_EQ(run.status, 0) << describe(run);
    MixListing listing = parse_listing(run.out);
    EXPECT_EQ(listing.sounds, 2u) << listing.text;
    EXPECT_EQ(listing.elements, 2u);
    EXPECT_EQ(listing.last, 500u);
    EXPECT_NE(run.out.find(fs::canonical(path("a.wav")).string()), std::string::npos) << listing.text;
    EXPECT_NE(run.out.find(fs::canonical(path("b.wav")).string()), std::string::npos) << listing.text;
    using Row = std::array<unsigned, 6>;  // track, sound, start, end, begin and end in sound
    EXPECT_EQ(listing.rows, (std::vector<Row>{{0, 0, 0, 300, 0, 300}, {1, 1, 0, 500, 0, 500}}));
}

// A mix laid out with --at and --track: each file sounds on its track from
// its time, to the sample; a file without --track takes the lowest track
// that no --track names.
TEST_F(KvmixTest, NewPlacesEachFileAtItsTimeOnItsTrack) {
    // 4410 frames at 44100 Hz are 100 ms. A constant sample makes every sounding frame non-zero,
    // so the runs found below mark the placements exactly.
    const std::vector<std::int16_t> level(2 * 4410, 8000);  // 100 ms of a constant, stereo
    ASSERT_TRUE(kvmix::write_wave(path("dc.wav"), 44100, 2, level));
    // Options before a file apply to that file. The first dc.wav has no --track, and with 0 and 5
    // named it takes track 1. All three share sound 0 because they are one file.
    Outcome run = kvmix({"new", "laid.KVM", "--at", "0.25", "dc.wav", "--track", "0", "--at", "0:00.6", "dc.wav",
                         "--at", "900", "--track", "5", "dc.wav"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // The range runs from the earliest start, 250 ms, to the latest end, 900 + 100 = 1000 ms.
    EXPECT_EQ(run.out, "laid.KVM: 3 files on 3 tracks, 250..1000 ms\n");
    MixListing listing = parse_listing(kvmix({"info", "laid.KVM"}).out);
    using Row = std::array<unsigned, 6>;  // track, sound, start, end, begin and end in sound
    EXPECT_EQ(listing.rows, (std::vector<Row>{{1, 0, 250, 350, 0, 100}, {0, 0, 600, 700, 0, 100},
                                              {5, 0, 900, 1000, 0, 100}}));

    ASSERT_EQ(kvmix({"render", "laid.KVM", "-o", "laid.wav"}).status, 0);
    const auto wave = read_wave(path("laid.wav"));
    ASSERT_TRUE(wave);
    std::vector<int> left;  // the left channel, frame by frame
    int channel = 0;
    wave->for_each_sample([&](int sample) {
        if (channel++ % 2 == 0) left.push_back(sample);
    });
    // The render runs from 0 to the mix's end at 1000 ms, which is 44100 frames of the left
    // channel.
    ASSERT_EQ(left.size(), 44100u);
    // Where the sound is, in frames: 250..350 ms, 600..700 ms, 900..1000 ms.
    std::vector<std::pair<std::size_t, std::size_t>> sounding;
    // Collects half-open runs of non-zero frames; a run grows while each frame continues where the
    // last one ended. At 44.1 frames per ms, 250 ms is frame 11025 and 350 ms is frame 15435.
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        if (left[frame] == 0) continue;
        if (sounding.empty() || sounding.back().second != frame) sounding.emplace_back(frame, frame);
        sounding.back().second = frame + 1;
    }
    EXPECT_EQ(sounding, (std::vector<std::pair<std::size_t, std::size_t>>{
                            {11025, 15435}, {26460, 30870}, {39690, 44100}}));
}

TEST_F(KvmixMix, NewUsesOneSoundForAFileGivenTwice) {
    // a.wav given twice becomes one sound: three elements on tracks 0 to 2, the third using sound
    // 0.
    ASSERT_EQ(kvmix({"new", "twice.KVM", "a.wav", "b.wav", "a.wav"}).status, 0);
    MixListing listing = parse_listing(kvmix({"info", "twice.KVM"}).out);
    EXPECT_EQ(listing.sounds, 2u) << listing.text;
    ASSERT_EQ(listing.rows.size(), 3u) << listing.text;
    EXPECT_EQ(listing.rows[2][0], 2u);  // track
    EXPECT_EQ(listing.rows[2][1], 0u);  // sound a
}

struct RenderCase {
    std::vector<std::string> options;
    std::uint16_t format_tag;
    std::uint16_t bits;
    std::uint32_t rate;
    std::size_t data_bytes;  // 0: not checked (ADPCM)
};

class KvmixRender : public KvmixMix, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(KvmixRender, WritesTheAskedFormatAndLength) {
    const RenderCase& c = GetParam();
    // ADPCM's length is not checked. Every other case gives the PCM length for the range rendered
    // from the 500 ms mix.
    Wave wave = render(c.options);
    EXPECT_EQ(wave.format_tag, c.format_tag);
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.rate, c.rate);
    EXPECT_EQ(wave.bits, c.bits);
    if (c.data_bytes) {
        EXPECT_EQ(wave.data.size(), c.data_bytes);
    }
    EXPECT_FALSE(wave.silent());
}

// In the WAVE format, tag 1 is PCM and tag 2 is ADPCM. --start 250 alone runs to the mix's end at
// 500, giving 250 ms; --end 200 alone starts at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvmixRender,
    ::testing::Values(RenderCase{{}, 1, 16, 44100, stereo_bytes(500, 44100, 2)},
                      RenderCase{{"--bits", "24"}, 1, 24, 44100, stereo_bytes(500, 44100, 3)},
                      RenderCase{{"--rate", "48000"}, 1, 16, 48000, stereo_bytes(500, 48000, 2)},
                      RenderCase{{"--rate", "32000", "--bits", "24"}, 1, 24, 32000, stereo_bytes(500, 32000, 3)},
                      RenderCase{{"--start", "100", "--end", "300"}, 1, 16, 44100, stereo_bytes(200, 44100, 2)},
                      RenderCase{{"--end", "200"}, 1, 16, 44100, stereo_bytes(200, 44100, 2)},
                      RenderCase{{"--start", "250", "--bits", "24"}, 1, 24, 44100, stereo_bytes(250, 44100, 3)},
                      RenderCase{{"--adpcm"}, 2, 4, 44100, 0}));

// Every form of a time gives the same range as its milliseconds.
TEST_F(KvmixMix, TimesInSecondsAndClockFormRenderTheSameRange) {
    const Wave in_ms = render({"--start", "100", "--end", "300"});
    ASSERT_EQ(in_ms.data.size(), stereo_bytes(200, 44100, 2));
    // 0.0995 s is 99.5 ms and 0.30049 s is 300.49 ms. They must give the same bytes as 100 and
    // 300, so fractions of a millisecond go to the nearest one, with 99.5 rounding up.
    for (const auto& [start, end] : std::vector<std::pair<std::string, std::string>>{
             {"0:00.1", "0.3"}, {"0.1", "0:0.3"}, {"0:00:00.100", "00:00.3"}, {"0.0995", "0.30049"}, {"100", "0.3"}}) {
        SCOPED_TRACE(start + " " + end);
        // A separate output name keeps the first render's file untouched.
        EXPECT_TRUE(render({"--start", start, "--end", end}, "again.wav").data == in_ms.data);
    }
}

TEST_F(KvmixMix, PlayTakesAClockTimeForItsStart) {
    // 0:00.6 is 600 ms, past the 500 ms mix, so nothing is played and the run still succeeds.
    Outcome run = kvmix({"play", "mix.KVM", "--device", "0", "--from", "0:00.6"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("nothing to play"), std::string::npos) << describe(run);
}

// The real program on the capture device: what it plays is the render of
// the same mix, sample for sample.
TEST_F(KvmixMix, PlayOnTheCaptureDeviceGivesTheRender) {
    // The render comes first. The variable is then set in this process, so that the kvmix it
    // starts inherits it, and removed right after so it reaches no later run.
    const Wave rendered = render({});
    ::setenv("MOVANE_CAPTURE_FILE", path("played.wav").c_str(), 1);
    Outcome run = kvmix({"play", "mix.KVM", "--device", "1"});
    ::unsetenv("MOVANE_CAPTURE_FILE");
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto played = read_wave(path("played.wav"));
    ASSERT_TRUE(played);
    EXPECT_FALSE(played->silent());
    // Compared whole: the bytes played on device 1 must equal those of the render.
    EXPECT_TRUE(played->data == rendered.data) << played->data.size() << " bytes played, " << rendered.data.size()
                                               << " rendered";
}

// On a terminal the live line counts the refills that came late, and the
// closing report gives their number; -v says how refills are scheduled.
TEST_F(KvmixMix, PlayShowsTheLateRefillsOnItsLineAndInItsReport) {
    Outcome run = kvmix_on_terminal({"play", "mix.KVM", "--device", "0", "-v"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto shows = [&run](const char* pattern) { return std::regex_search(run.err, std::regex(pattern)); };
    // The live line is rewritten in place after \r. It shows a time in tenths of a second, a
    // 20-character meter for each channel, and the running count of late refills.
    EXPECT_TRUE(shows(R"(\r  00:00\.[0-9]  L [#.]{20}  R [#.]{20}  late refills [0-9]+ )")) << describe(run);
    // The closing report ends its line with \r\n after the last live line.
    EXPECT_TRUE(shows(R"(kvmix: played to 00:00\.[0-9], [0-9]+ late refills\r\n)")) << describe(run);
    EXPECT_TRUE(shows("kvmix: the refill thread runs with (real-time scheduling|a raised priority|normal priority)"))
        << describe(run);
}

TEST_F(KvmixMix, PlayFromPastTheEndSaysSoAndStops) {
    Outcome run = kvmix({"play", "mix.KVM", "--device", "0", "--from", "600"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("nothing to play"), std::string::npos) << describe(run);
}

TEST_F(KvmixMix, NormalizeRaisesThePeakToFullScale) {
    // The plain peak sits well inside full scale, so normalising has room to raise it. A
    // normalised peak of exactly 32767 must not be reported as clipping.
    const int plain = render({}).peak16();
    EXPECT_GT(plain, 4000);
    EXPECT_LT(plain, 24000);
    EXPECT_EQ(render({"--normalize"}, "loud.wav").peak16(), 32767);
    EXPECT_EQ(report.find("clipped"), std::string::npos) << "a normalised peak is not clipping: " << report;
}

// The peak a report line gives, in dBFS; nothing without a peak line.
std::optional<double> reported_peak(const std::string& report) {
    std::smatch m;
    static const std::regex peak(R"((^|\n)peak (-?[0-9.]+|-inf) dBFS\n)");
    if (!std::regex_search(report, m, peak)) return std::nullopt;
    return m[2] == "-inf" ? -INFINITY : std::stod(m[2]);
}

// Full scale is 2^(bits-1) - 1: 32767 at 16 bits and 8388607 at 24. A peak of 16384 at 16 bits
// gives 20·log10(16384/32767) ≈ -6.02 dB.
double dbfs(int peak, int bits) { return 20 * std::log10(peak / double((1 << (bits - 1)) - 1)); }

TEST_F(KvmixMix, GainScalesTheSamplesAndTheReportGivesThePeak) {
    for (const std::string bits : {"16", "24"}) {
        SCOPED_TRACE(bits + "-bit");
        const Wave plain = render({"--bits", bits});
        ASSERT_TRUE(reported_peak(report)) << report;
        EXPECT_NEAR(*reported_peak(report), dbfs(plain.peak(), plain.bits), 0.051) << report;
        for (const auto& [gain, db] : std::vector<std::pair<std::string, double>>{{"-6", -6}, {"-20.5", -20.5}, {"+3", 3}}) {
            SCOPED_TRACE(gain);
            const Wave gained = render({"--bits", bits, "--gain", gain}, "gained.wav");
            // A gain of db scales the peak by 10^(db/20): -6 gives about 0.501 and +3 about 1.413.
            // The render's length must not change.
            EXPECT_NEAR(gained.peak(), plain.peak() * std::pow(10, db / 20), 1.0);
            EXPECT_EQ(gained.data.size(), plain.data.size());
            ASSERT_TRUE(reported_peak(report)) << report;
            // The report must agree with the peak actually in the file, gain included.
            EXPECT_NEAR(*reported_peak(report), dbfs(gained.peak(), gained.bits), 0.051) << report;
        }
    }
}

struct ClipCase {
    std::vector<std::string> options;
    bool clips;
    // These bound the first clip's time, inclusive below and exclusive above. They are unused when
    // clips is false.
    std::uint32_t first_from_ms;  // the earliest time the first clipped sample may have
    std::uint32_t first_to_ms;
};

class KvmixClipping : public KvmixMix, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(KvmixClipping, ReportsTheSamplesAtFullScaleAndTheFirstTime) {
    const ClipCase& c = GetParam();
    const Wave wave = render(c.options);
    EXPECT_TRUE(reported_peak(report)) << report;
    std::smatch m;
    static const std::regex clipped(R"(\nclipped: (\d+) samples, first at (\d+):(\d\d)\.(\d\d\d)\n$)");
    // The clipping line must close the report, and the file must have samples at full scale
    // exactly when the report says so.
    ASSERT_EQ(std::regex_search(report, m, clipped), c.clips) << report;
    EXPECT_EQ(wave.at_full_scale() > 0, c.clips);
    if (!c.clips) return;
    EXPECT_EQ(std::stoul(m[1]), wave.at_full_scale()) << report;
    // Converts m:ss.mmm to milliseconds: 0:00.312 gives 312.
    const auto first_ms = std::stoul(m[2]) * 60000 + std::stoul(m[3]) * 1000 + std::stoul(m[4]);
    EXPECT_GE(first_ms, c.first_from_ms) << report;
    EXPECT_LT(first_ms, c.first_to_ms) << report;
}

// The last case renders only 250..400 ms yet expects the first clip no earlier than 250 ms, so
// clip times count from the mix's start, not the output's.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvmixClipping,
    ::testing::Values(ClipCase{{}, false, 0, 0},
                      ClipCase{{"--gain", "-3"}, false, 0, 0},
                      ClipCase{{"--gain", "+12"}, true, 0, 300},
                      ClipCase{{"--gain", "12", "--bits", "24", "--rate", "48000"}, true, 0, 300},
                      ClipCase{{"--gain", "24", "--start", "0:00.250", "--end", "400"}, true, 250, 400}));

TEST_F(KvmixMix, AdpcmHasNoLevelReport) {
    render({"--adpcm"});
    // ADPCM output has no level report at all, not even a peak line.
    EXPECT_EQ(report, "");
}

TEST_F(KvmixMix, AnEffectChainChangesTheRender) {
    const Wave dry = render({});
    // The effects change the samples but not the length.
    const Wave wet = render({"--effect", "Reverberator", "--effect", "Stereo Delay"}, "wet.wav");
    EXPECT_EQ(wet.data.size(), dry.data.size());
    EXPECT_NE(wet.data, dry.data);
}

TEST_F(KvmixMix, AMissingSoundIsReportedAndTheRestRenders) {
    // Without b.wav the render succeeds with a warning naming it, and its length is a.wav's 300
    // ms.
    fs::remove(path("b.wav"));
    Outcome run = kvmix({"render", "mix.KVM", "-o", "out.wav"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("not found"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("b.wav"), std::string::npos) << run.err;
    auto wave = read_wave(path("out.wav"));
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->data.size(), stereo_bytes(300, 44100, 2));
    EXPECT_FALSE(wave->silent());
}

struct FailureCase {
    std::vector<std::string> arguments;
    int status;
    std::string message;       // on stderr
    std::string kept;          // a file that must be unchanged afterwards, or ""
};

class KvmixFailure : public KvmixMix, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(KvmixFailure, ReportsAndLeavesTheFilesAlone) {
    const FailureCase& c = GetParam();
    // kept is read before the run, so any change to it, even by a failed run, is caught.
    const std::string before = c.kept.empty() ? "" : read_text(path(c.kept));
    Outcome run = kvmix(c.arguments);
    EXPECT_EQ(run.status, c.status) << describe(run);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << describe(run);
    if (!c.kept.empty()) {
        EXPECT_EQ(read_text(path(c.kept)), before);
    }
    // No run may leave out.wav behind, whether it failed on its arguments or while rendering.
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

// Writing over a sound the mix uses is refused, even for a partial render. --effect-tracks 17
// passes the 1 to 128 argument check but fails later with status 1. An unknown effect is a usage
// error that lists known ones such as Reverberator.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvmixFailure,
    ::testing::Values(
        FailureCase{{"render", "none.KVM", "-o", "out.wav"}, 1, "Disk read error...", ""},
        FailureCase{{"render", "a.wav", "-o", "out.wav"}, 1, "File Format not supported...", "a.wav"},
        FailureCase{{"info", "none.KVM"}, 1, "Disk read error...", ""},
        FailureCase{{"render", "mix.KVM", "-o", "mix.KVM"}, 2, "has the extension .KVM", "mix.KVM"},
        FailureCase{{"render", "mix.KVM", "-o", "a.wav"}, 1, "Sound used in the current Mix...", "a.wav"},
        FailureCase{{"render", "mix.KVM", "-o", "b.wav", "--end", "100"}, 1, "Sound used in the current Mix...",
                    "b.wav"},
        FailureCase{{"new", "a.wav", "b.wav", "a.wav"}, 2, "overwrite one of its sound files", "a.wav"},
        FailureCase{{"new", "out.KVM", "none.wav"}, 1, "none.wav", ""},
        FailureCase{{"render", "mix.KVM", "-o", "out.wav", "--effect", "Flanger"}, 2, "Reverberator", ""},
        FailureCase{{"render", "mix.KVM", "-o", "out.wav", "--effect", "Vibrato", "--effect-tracks", "17"}, 1,
                    "at most 16 tracks", ""},
        FailureCase{{"render", "mix.KVM", "-o", "none/out.wav"}, 1, "Disk write error...", "mix.KVM"}));

// A mix made in one folder, the folder then moved with its sounds: the
// sounds are found beside the mix, the render is the one from before the
// move, and the mix file still holds what it held.
TEST_F(KvmixTest, AMixMovedWithItsSoundsRendersAsBefore) {
    // The mix is made with paths inside A. After the rename only B exists, so the sounds can only
    // be found beside the mix.
    fs::create_directory(path("A"));
    tone_file("A/a.wav", 440, 300);
    tone_file("A/b.wav", 660, 500);
    ASSERT_EQ(kvmix({"new", "A/mix.KVM", "A/a.wav", "A/b.wav"}).status, 0);
    const Outcome before = kvmix({"render", "A/mix.KVM", "-o", "before.wav"});
    ASSERT_EQ(before.status, 0) << describe(before);
    const std::string mix = read_text(path("A/mix.KVM"));
    fs::rename(path("A"), path("B"));

    Outcome run = kvmix({"render", "B/mix.KVM", "-o", "after.wav"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.err, before.err);  // the same level report, no sound reported missing
    EXPECT_TRUE(read_text(path("after.wav")) == read_text(path("before.wav")));
    // Rendering from the moved folder must not rewrite the mix with new paths.
    EXPECT_TRUE(read_text(path("B/mix.KVM")) == mix);
}

// The temporary files of kvmix (pid) in the folder.
std::vector<std::string> temporaries_of(pid_t pid, const fs::path& folder) {
    // Names look like trv<pid>-....TMP, and matching the pid keeps files of other runs out.
    const std::string prefix = "trv" + std::to_string(pid) + "-";
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".TMP")) found.push_back(name);
    }
    return found;
}

// Sets an environment variable for the scope, then puts back what was there.
class ScopedVariable {
public:
    // old_ stays empty when the variable was unset, so the destructor unsets it again rather than
    // setting it empty. name_ keeps the pointer, so the name must outlive the object.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    // Not copyable, so the old value is put back exactly once.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class KvmixInterrupt : public KvmixTest, public ::testing::WithParamInterface<int> {};

// Ctrl-C or SIGTERM while a long render runs (sixteen tracks of a minute,
// each through three effects): kvmix stops it, removes its temporary files
// and exits with the shell's status for the signal; no output is written.
TEST_P(KvmixInterrupt, StopsARenderAndLeavesNoFiles) {
    const int signal = GetParam();
    // Sixteen one-minute copies of one file, each on its own track, make a render long enough to
    // be caught while it runs.
    tone_file("a.wav", 440, 60000);
    ASSERT_EQ(kvmix({"new", "long.KVM", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav",
                     "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "a.wav"})
                  .status,
              0);
    const fs::path temp = path("temp");
    fs::create_directory(temp);
    pid_t child = 0;
    {
        // TMPDIR is set only around start. The child inherits it, and this process gets its old
        // value back at once.
        ScopedVariable temp_folder("TMPDIR", temp.string());
        child = start({"render", "long.KVM", "-o", "out.wav", "--effect", "Reverberator", "--effect", "Stereo Delay",
                       "--effect", "Vibrato"});
    }
    ASSERT_GT(child, 0);
    // The render has begun once its first temporary file is there: in the
    // temporary folder, or beside the output it renders into directly.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every millisecond for up to 30 s. The signal is sent even if no temporary file
    // appeared, and the checks below then show what happened.
    while (temporaries_of(child, temp).empty() && temporaries_of(child, path("")).empty() &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, signal);
    Outcome run = finish(child);

    // A process ended by a signal shows the shell 128 plus the signal's number: 130 for SIGINT and
    // 143 for SIGTERM.
    EXPECT_EQ(run.status, 128 + signal) << describe(run);
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << describe(run);
    // Both folders are checked only after finish, once the child has ended and any removal it did
    // is complete.
    EXPECT_EQ(temporaries_of(child, temp), std::vector<std::string>{});
    EXPECT_EQ(temporaries_of(child, path("")), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(Signals, KvmixInterrupt, ::testing::Values(SIGINT, SIGTERM));

TEST_F(KvmixTest, DemoMakesAMixAndARenderOfItsLength) {
    std::string first_render;
    // Runs twice into the same folder: the second run must overwrite the first and produce the
    // same bytes.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "second run over the first" : "first run");
        Outcome run = kvmix({"demo", "song"});
        ASSERT_EQ(run.status, 0) << describe(run);
        MixListing listing = parse_listing(kvmix({"info", "song/demo.KVM"}).out);
        EXPECT_EQ(listing.sounds, 4u) << listing.text;
        EXPECT_GE(listing.last, 15000u) << listing.text;
        auto wave = read_wave(path("song/demo.wav"));
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->format_tag, 1);
        EXPECT_EQ(wave->bits, 16);
        EXPECT_EQ(wave->rate, 44100u);
        // The render's length follows the mix's last time in the listing.
        EXPECT_EQ(wave->data.size(), stereo_bytes(listing.last, 44100, 2));
        EXPECT_GT(wave->peak16(), 4000);
        if (round == 0) {
            first_render = wave->data;
        } else {
            EXPECT_TRUE(wave->data == first_render) << "the demo is not the same on every run";
        }
    }
}

}  // namespace
}  // namespace kvmix_test

namespace kvmix_test {
namespace {

// The tone input (device 1) recorded for one second in each layout: the
// take is exactly that long and not silent.
TEST_F(KvmixTest, RecordTakesExactlyTheSecondsAskedFor) {
    // --format picks the layout: 2048 gives stereo 16-bit and 256 gives mono 8-bit.
    struct Case {
        const char* format;
        std::uint16_t channels;
        std::uint16_t bits;
    };
    for (const Case& c : {Case{"2048", 2, 16}, Case{"256", 1, 8}}) {
        SCOPED_TRACE(c.format);
        Outcome run = kvmix({"record", "take.wav", "--seconds", "1", "--device", "1", "--format", c.format});
        ASSERT_EQ(run.status, 0) << describe(run);
        auto wave = read_wave(path("take.wav"));
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->channels, c.channels);
        EXPECT_EQ(wave->bits, c.bits);
        // One second is 44100 frames: 44100 × 2 × 2 = 176400 bytes for 2048 and 44100 × 1 × 1 =
        // 44100 bytes for 256.
        EXPECT_EQ(wave->data.size(), 44100u * c.channels * c.bits / 8);
        // Not silent means some byte differs from the first.
        EXPECT_NE(wave->data.find_first_not_of(wave->data[0]), std::string::npos);
    }
    // Without --format a take has 4-byte frames, so half a second is 22050 × 4 = 88200 bytes.
    Outcome half = kvmix({"record", "take.wav", "--seconds", "0:00.5", "--device", "1"});
    ASSERT_EQ(half.status, 0) << describe(half);
    EXPECT_EQ(read_wave(path("take.wav")).value_or(Wave{}).data.size(), 22050u * 4);
    // Device 9 fails with status 1, a runtime failure rather than a usage error.
    EXPECT_EQ(kvmix({"record", "take.wav", "--seconds", "1", "--device", "9"}).status, 1);
}

}  // namespace
}  // namespace kvmix_test
