// The video file device: a small MPEG-4 film in AVI, 64 x 48 pixels at
// 25 frames a second with a key frame every 7 frames, made for each test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_fixtures.h"
#include "platform/media.h"
#include "platform/ui_bridge.h"

namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
using media::Error;
using Pixels = std::vector<std::uint32_t>;
using namespace std::chrono_literals;

// The film runs 75 frames of 40 ms each, so 3000 ms in all; 40 ms is one frame at 25 frames a
// second.
constexpr int film_frames = 75;  // 3 s
constexpr std::uint32_t frame_ms = 40;

// Each test gets its own folder holding a freshly written film, and a scripted UI bridge that
// records every frame the device shows; TearDown closes every device opened through open(), puts
// back the bridge that was installed before, and deletes the folder.
class VideoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and separate tests from writing to
        // the same folder.
        folder_ = fs::temp_directory_path() / ("video-device-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        // One MPEG-4 video stream of film_frames frames and no sound streams, matching the
        // sound-only file in FilesThatAreNotVideosGiveCodes, where the two lists are swapped.
        ASSERT_TRUE(media_fixtures::write_media(film(), {{{AV_CODEC_ID_MPEG4, film_frames, ""}}, {}}));
        // install hands back the bridge it replaces, which TearDown reinstalls.
        previous_ = platform::ui::install(ui_);
    }
    void TearDown() override {
        for (media::DeviceId id : opened_) media::close(id);
        platform::ui::install(previous_);
        fs::remove_all(folder_);
    }

    fs::path film() const { return folder_ / "film.avi"; }

    // The id is recorded whatever open returns, so TearDown also closes ids from failed opens.
    media::DeviceId open(const fs::path& file, const std::string& type = "mpegvideo") {
        media::DeviceId id = 0;
        EXPECT_EQ(media::open({.type = type, .element = file}, id), Error::ok) << type << " " << file;
        opened_.push_back(id);
        return id;
    }

    // Flags a failed query and returns 0 in that case, so later checks fail on the value instead
    // of reading garbage.
    static std::uint32_t status(media::DeviceId id, media::Item item) {
        std::uint32_t value = 0;
        EXPECT_EQ(media::status(id, item, value), Error::ok);
        return value;
    }

    // The picture a seek shows.
    Pixels seek_picture(media::DeviceId id, std::uint32_t position) {
        // Clearing first leaves only the frames this seek shows; an empty vector comes back if
        // none was shown, so callers compare rather than index past the end.
        ui_->clear_video_frames();
        EXPECT_EQ(media::seek(id, position), Error::ok);
        const auto frames = ui_->video_frames();
        EXPECT_EQ(frames.size(), 1u) << position;
        return frames.empty() ? Pixels{} : frames.back().pixels;
    }

    fs::path folder_;
    std::vector<media::DeviceId> opened_;
    std::shared_ptr<platform::ui::ScriptedBridge> ui_ = std::make_shared<platform::ui::ScriptedBridge>();
    std::shared_ptr<platform::ui::Bridge> previous_;
};

TEST_F(VideoDeviceTest, OpensByTypeOrExtension) {
    // The empty type makes the device be chosen from the .avi extension, and "MPEGVideo" checks
    // that the type is matched regardless of case.
    for (const std::string type : {"mpegvideo", "avivideo", "MPEGVideo", ""}) {
        SCOPED_TRACE(type);
        const media::DeviceId id = open(film(), type);
        // 75 frames × 40 ms = 3000 ms.
        EXPECT_EQ(status(id, media::Item::length), film_frames * frame_ms);
        EXPECT_EQ(status(id, media::Item::frame_rate), 25000u);
        EXPECT_EQ(static_cast<media::Mode>(status(id, media::Item::mode)), media::Mode::stopped);
        EXPECT_EQ(status(id, media::Item::ready), 1u);
        EXPECT_EQ(status(id, media::Item::shown), 1u);
        EXPECT_NE(status(id, media::Item::window), 0u);
    }
}

// A seek shows the frame at or before the position: from the key frame
// before it the device decodes forward, and lands on the same picture that
// playing from the start shows.
TEST_F(VideoDeviceTest, SeekShowsTheFrameAtOrBeforeThePosition) {
    const media::DeviceId id = open(film());
    std::vector<Pixels> by_seek;
    // The first 20 frames span the key frames at 0, 7 and 14. A seek to the last millisecond of a
    // frame (frame × 40 + 39) must show the same picture, and neighbouring frames must differ, so
    // every frame of the fixture film is distinct.
    for (std::uint32_t frame = 0; frame < 20; ++frame) {
        by_seek.push_back(seek_picture(id, frame * frame_ms));
        EXPECT_EQ(status(id, media::Item::position), frame * frame_ms);
        EXPECT_EQ(seek_picture(id, frame * frame_ms + frame_ms - 1), by_seek.back()) << "within frame " << frame;
        if (frame > 0) {
            EXPECT_NE(by_seek[frame], by_seek[frame - 1]) << frame;
        }
    }
    // The device last sat at 799 ms in frame 19. 530 ms falls in frame 13 (520 to 559 ms), so this
    // backward seek crosses key frame 14 and must decode forward from key frame 7.
    EXPECT_EQ(seek_picture(id, 530), by_seek[13]) << "backwards, past a key frame";

    ASSERT_EQ(media::seek(id, 0), Error::ok);
    ui_->clear_video_frames();
    // Plays up to 760 ms, the start of frame 19.
    ASSERT_EQ(media::play(id, {.to = 19 * frame_ms}, {.wait = true}), Error::ok);
    std::size_t next = 1;  // the seek to 0 showed frame 0
    // Each played picture must equal a seek picture at or after the last match. Frames may be
    // skipped or repeated, but never shown out of order or differ from what seeking shows.
    for (const auto& shown : ui_->video_frames()) {
        while (next < by_seek.size() && by_seek[next] != shown.pixels) ++next;
        ASSERT_LT(next, by_seek.size()) << "a played frame that no seek showed, or out of order";
    }
    EXPECT_EQ(status(id, media::Item::position), 19 * frame_ms);
}

TEST_F(VideoDeviceTest, PlayRunsInRealTimeAndShowsFrames) {
    const media::DeviceId id = open(film());
    // 1000 ms is the start of frame 25.
    ASSERT_EQ(media::seek(id, 1000), Error::ok);
    ui_->clear_video_frames();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(media::play(id), Error::ok);
    EXPECT_EQ(static_cast<media::Mode>(status(id, media::Item::mode)), media::Mode::playing);
    std::this_thread::sleep_for(300ms);
    const std::uint32_t position = status(id, media::Item::position);
    const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // On a busy machine the sleep may last longer: the video keeps up with it.
    EXPECT_GE(position, 1300u - frame_ms);
    // The upper bound uses the time that really passed plus two frames, so a slow sleep cannot
    // fail the test.
    EXPECT_LE(position, 1000u + static_cast<std::uint32_t>(played.count()) + 2 * frame_ms);
    ASSERT_EQ(media::stop(id), Error::ok);
    const std::uint32_t stopped_at = status(id, media::Item::position);
    const auto frames = ui_->video_frames();
    EXPECT_GE(frames.size(), 5u);
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.width, 64);
        EXPECT_EQ(frame.height, 48);
        EXPECT_EQ(frame.pixels.size(), 64u * 48u);
        // Every frame goes to the device's own window, since none was set.
        EXPECT_EQ(frame.window, status(id, media::Item::window));
    }
    // 60 ms is longer than one frame, so an unchanged position shows that playback really halted.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(status(id, media::Item::position), stopped_at) << "stopped";
    EXPECT_EQ(static_cast<media::Mode>(status(id, media::Item::mode)), media::Mode::stopped);

    ASSERT_EQ(media::seek(id, 2900), Error::ok);
    // From 2900 ms with no end given, a waiting play returns once the film ends at 3000 ms.
    ASSERT_EQ(media::play(id, {}, {.wait = true}), Error::ok);
    EXPECT_EQ(status(id, media::Item::position), film_frames * frame_ms) << "played to the end";
    // With the position at 3000 ms, an end of 100 ms lies behind it.
    EXPECT_EQ(media::play(id, {.to = 100}), Error::out_of_range) << "a range that ends before the position";
}

TEST_F(VideoDeviceTest, CountsInFrames) {
    const media::DeviceId id = open(film());
    const Pixels frame_13 = seek_picture(id, 13 * frame_ms);
    // Switching the format converts the position: 520 ms becomes frame 13.
    ASSERT_EQ(media::set_time_format(id, media::TimeFormat::frames), Error::ok);
    EXPECT_EQ(status(id, media::Item::length), static_cast<std::uint32_t>(film_frames));
    EXPECT_EQ(status(id, media::Item::position), 13u);
    EXPECT_EQ(seek_picture(id, 13), frame_13);
    ASSERT_EQ(media::play(id, {.to = 16}, {.wait = true}), Error::ok);
    EXPECT_EQ(status(id, media::Item::position), 16u);
    ASSERT_EQ(media::set_time_format(id, media::TimeFormat::milliseconds), Error::ok);
    // Back in milliseconds, frame 16 reads as 16 × 40 = 640 ms.
    EXPECT_EQ(status(id, media::Item::position), 16 * frame_ms);
}

// Hidden, the frames are decoded but not shown; another window receives
// them once set; the placement moves the best rectangle along.
TEST_F(VideoDeviceTest, WindowShownFlagAndRectangles) {
    const media::DeviceId id = open(film());
    const std::uint32_t own = status(id, media::Item::window);
    ASSERT_EQ(media::set(id, media::Setting::shown, 0), Error::ok);
    ui_->clear_video_frames();
    ASSERT_EQ(media::seek(id, 400), Error::ok);
    ASSERT_EQ(media::play(id, {.to = 600}, {.wait = true}), Error::ok);
    EXPECT_TRUE(ui_->video_frames().empty());
    EXPECT_EQ(status(id, media::Item::position), 600u);

    // 4242 is just a window handle for the device to forward frames to; showing again sends the
    // current frame to that window at once.
    ASSERT_EQ(media::set(id, media::Setting::window, 4242), Error::ok);
    ASSERT_EQ(media::set(id, media::Setting::shown, 1), Error::ok);
    auto frames = ui_->video_frames();
    ASSERT_EQ(frames.size(), 1u) << "showing shows the frame at once";
    EXPECT_EQ(frames[0].window, 4242u);
    // Setting window 0 returns the device to its own window.
    ASSERT_EQ(media::set(id, media::Setting::window, 0), Error::ok);
    EXPECT_EQ(status(id, media::Item::window), own);

    media::Rect rect;
    ASSERT_EQ(media::rectangle(id, media::Area::placement, rect), Error::ok);
    // Rectangles read left, top, right, bottom; by default the placement is the film's 64 × 48 at
    // the origin.
    EXPECT_EQ(rect, (media::Rect{0, 0, 64, 48}));
    ASSERT_EQ(media::set_placement(id, {10, 20, 210, 170}), Error::ok);
    ASSERT_EQ(media::rectangle(id, media::Area::placement, rect), Error::ok);
    EXPECT_EQ(rect, (media::Rect{10, 20, 210, 170}));
    ASSERT_EQ(media::rectangle(id, media::Area::best, rect), Error::ok);
    // The best rectangle keeps the film's size at the placement's top left: 10 + 64 = 74 and 20 +
    // 48 = 68.
    EXPECT_EQ(rect, (media::Rect{10, 20, 74, 68}));
    // A right edge of 5 lies left of the left edge of 10.
    EXPECT_EQ(media::set_placement(id, {10, 20, 5, 170}), Error::out_of_range);
}

TEST_F(VideoDeviceTest, FilesThatAreNotVideosGiveCodes) {
    // The text starts like a RIFF file but holds no real AVI structure.
    std::ofstream(folder_ / "text.avi") << "RIFF but not really";
    // An AVI with one PCM sound stream and no video stream, which the video device must refuse.
    ASSERT_TRUE(media_fixtures::write_media(folder_ / "sound.avi",
                                            {{}, {{AV_CODEC_ID_PCM_S16LE, 8000, 1, media_fixtures::tone(8000, 1, 200, 440), ""}}}));
    struct Case {
        fs::path file;
        Error error;
    };
    // A missing path and a directory both give file_not_found.
    for (const Case& c : {Case{folder_ / "missing.avi", Error::file_not_found}, Case{folder_, Error::file_not_found},
                          Case{folder_ / "text.avi", Error::invalid_file},
                          Case{folder_ / "sound.avi", Error::invalid_file}}) {
        // Starting at 7 proves that a failed open writes 0 to the id.
        media::DeviceId id = 7;
        EXPECT_EQ(media::open({.type = "mpegvideo", .element = c.file}, id), c.error) << c.file;
        EXPECT_EQ(id, 0u);
    }
}

// A film cut anywhere opens or is refused, and what opens seeks and plays.
TEST_F(VideoDeviceTest, CutFilmsNeverCrash) {
    std::ifstream in(film(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // The step of size / 23 + 1 cuts the file at about 23 points, beginning with an empty file and
    // never reaching the full length.
    for (std::size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 23 + 1) {
        const fs::path file = folder_ / ("cut" + std::to_string(cut) + ".avi");
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
        media::DeviceId id = 0;
        const Error opened = media::open({.type = "avivideo", .element = file}, id);
        // Any result other than opening or invalid_file stops the test at that cut.
        ASSERT_TRUE(opened == Error::ok || opened == Error::invalid_file) << cut;
        if (opened != Error::ok) continue;
        // Even a film cut short must accept a seek to 2000 ms and a play to 2100 ms. These devices
        // bypass the fixture's open(), so each is closed here.
        EXPECT_EQ(media::seek(id, 2000), Error::ok) << cut;
        EXPECT_EQ(media::play(id, {.to = 2100}, {.wait = true}), Error::ok) << cut;
        EXPECT_EQ(media::close(id), Error::ok);
    }
}

}  // namespace
