// kvmix extract and mux, with the video bridge beside kvmix and without it.

#include "kvmix_fixture.h"
#include "media_fixtures.h"

namespace kvmix_test {
namespace {

namespace media = media_fixtures;

constexpr int sound_ms = 500;

class KvmixVideo : public KvmixTest {
protected:
    void SetUp() override {
        const media::Media film{{{AV_CODEC_ID_MPEG4, 12, "Picture"}},
                                {{AV_CODEC_ID_ADPCM_MS, 44100, 2, media::tone(44100, 2, sound_ms, 440), "Music"},
                                 {AV_CODEC_ID_PCM_S16LE, 22050, 1, media::tone(22050, 1, sound_ms, 300), "Speech"}}};
        ASSERT_TRUE(media::write_media(path("film.avi"), film));
    }
};

TEST_F(KvmixVideo, ExtractWritesTheFirstSoundTrackAtTheRateAsked) {
    struct Case {
        std::vector<std::string> options;
        std::uint32_t rate;
    };
    for (const Case& c : {Case{{}, 44100}, Case{{"--rate", "32000"}, 32000}}) {
        std::vector<std::string> arguments{"extract", "film.avi", "-o", "out.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Outcome run = kvmix(arguments);
        ASSERT_EQ(run.status, 0) << describe(run);
        auto wave = read_wave(path("out.wav"));
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->format_tag, 1);
        EXPECT_EQ(wave->channels, 2);
        EXPECT_EQ(wave->bits, 16);
        EXPECT_EQ(wave->rate, c.rate);
        EXPECT_NEAR(static_cast<double>(wave->data.size()), c.rate * 4.0 * sound_ms / 1000, 4 * 2048.0);
        EXPECT_GT(wave->peak16(), 8000);
    }
}

TEST_F(KvmixVideo, MuxAddsTheRenderedMixToACopyOfTheFilm) {
    tone_file("a.wav", 660, 300);
    ASSERT_EQ(kvmix({"new", "mix.KVM", "a.wav"}).status, 0);
    Outcome run = kvmix({"mux", "film.avi", "mix.KVM", "-o", "out.mkv"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto streams = media::read_media(path("out.mkv"));
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0].packets, media::read_media(path("film.avi"))[0].packets);
    EXPECT_EQ(streams[3].title, "Movane Audio Mix");
    EXPECT_NEAR(static_cast<double>(media::decode_audio(path("out.mkv"), 3).size()), 44100 * 2 * 0.3, 2.0);
}

TEST_F(KvmixVideo, BadCommandLinesAndFailures) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"extract", "film.avi"},
                                                      {"extract", "film.avi", "b.avi", "-o", "out.wav"},
                                                      {"extract", "film.avi", "-o", "out.wav", "--rate", "22050"},
                                                      {"mux", "film.avi", "-o", "out.avi"},
                                                      {"mux", "film.avi", "mix.KVM"}}) {
        Outcome run = kvmix(arguments);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find("usage: kvmix"), std::string::npos);
    }
    struct Failure {
        std::vector<std::string> arguments;
        std::string message;
    };
    for (const Failure& f : {Failure{{"extract", "missing.avi", "-o", "out.wav"}, "Disk read error..."},
                             Failure{{"extract", "film.avi", "-o", "none/out.wav"}, "Disk write error..."},
                             Failure{{"mux", "film.avi", "missing.KVM", "-o", "out.avi"}, "Disk read error..."}}) {
        Outcome run = kvmix(f.arguments);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_NE(run.err.find(f.message), std::string::npos) << describe(run);
    }
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_FALSE(fs::exists(path("out.avi")));
}

TEST_F(KvmixVideo, WithoutTheBridgeTheVideoCommandsReport37) {
    const fs::path alone = path("kvmix");  // a copy with no video bridge beside it
    fs::copy_file(TRV_KVMIX, alone);
    tone_file("a.wav", 660, 300);
    ASSERT_EQ(kvmix({"new", "mix.KVM", "a.wav"}, alone).status, 0);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"extract", "film.avi", "-o", "out.wav"},
                                                      {"mux", "film.avi", "mix.KVM", "-o", "out.avi"}}) {
        Outcome run = kvmix(arguments, alone);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_NE(run.err.find("Video File Functions not available ! (code 37)"), std::string::npos) << describe(run);
    }
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_FALSE(fs::exists(path("out.avi")));
}

}  // namespace
}  // namespace kvmix_test
