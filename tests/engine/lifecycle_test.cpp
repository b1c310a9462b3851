/*
 * Tests how the engine opens and closes, using the EngineTest fixture, which leaves an engine open
 * before each test (the refused second open shows this). Tests that need a fresh open call
 * trvClose first and reopen with the same arguments. The tests cover removal of stale temporary
 * files, refusal of a second client, full release on close, the defaults set by open, allocation
 * failures during open, queries on empty tables, the real-end computation, notification masking
 * and the undo level.
 */
#include "engine_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "notifications.h"
#include "platform/file_system.h"
#include "platform/timer.h"
#include "video_bridge.h"

namespace {

namespace fs = std::filesystem;

// The id of a child process that has ended and been reaped: no process has
// it now.
pid_t ended_process() {
    // The child leaves at once through _exit, skipping the parent's exit handlers and stdio
    // flushing. waitpid then reaps it, so the returned id belongs to a process that has ended.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(EngineTest, TemporaryFilesOfEnginesThatNoLongerRunAreRemoved) {
    // dead names an ended engine; live is this test process, which is still running.
    const std::string dead = std::to_string(ended_process());
    const std::string live = std::to_string(::getpid());
    struct Name {
        std::string name;
        bool stale;
    };
    // Only the two names with the dead owner, a four-character counter and an upper-case .TMP must
    // go, with or without the leading ~. A live owner, a lower-case extension, a missing or
    // two-character counter, an extra dash or another prefix must each leave the file in place.
    const Name names[] = {
        {"trv" + dead + "-0001.TMP", true},
        {"~trv" + dead + "-03E7.TMP", true},
        {"trv" + live + "-0001.TMP", false},
        {"~trv" + live + "-0000.TMP", false},
        {"trv" + dead + "-0001.tmp", false},
        {"trv" + dead + ".TMP", false},
        {"trv" + dead + "-01.TMP", false},
        {"trv-" + dead + "-0001.TMP", false},
        {"song" + dead + "-0001.TMP", false},
    };
    // This directory matches the stale pattern, so it checks that the cleanup leaves directories
    // alone.
    const fs::path stale_folder_name = "trv" + dead + "-0002.TMP";
    struct Folder {
        const char* when;
        std::function<void(const fs::path&)> act;
    };
    // Three triggers for the cleanup, each run against a freshly built folder: reopening with the
    // temporary folder set, trvSetTempPath, and trvSetRecTempPath.
    const Folder folders[] = {
        {"the engine opens on the temporary folder",
         [&](const fs::path& folder) {
             // The fixture's engine is still open, and opening again would be refused with
             // err_in_use.
             trvClose();
             platform::file_system::set_temp_folder(folder);
             EXPECT_EQ(trvOpen(app_window_, &record_, 0, 4), 0);
             // An empty path restores the default, so later tests do not scan this folder.
             platform::file_system::set_temp_folder({});
         }},
        {"the temporary path is set", [](const fs::path& folder) { EXPECT_EQ(trvSetTempPath(folder.c_str()), 0); }},
        {"the recording path is set", [](const fs::path& folder) { EXPECT_EQ(trvSetRecTempPath(folder.c_str()), 0); }},
    };
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.when);
        const fs::path folder = config_ / "temporary";
        // Each round starts from an empty folder, so files removed in an earlier round cannot hide
        // a missed removal.
        fs::remove_all(folder);
        fs::create_directories(folder / stale_folder_name);
        for (const Name& n : names) std::ofstream(folder / n.name) << "x";
        f.act(folder);
        for (const Name& n : names) EXPECT_EQ(fs::exists(folder / n.name), !n.stale) << n.name;
        EXPECT_TRUE(fs::is_directory(folder / stale_folder_name)) << "only files are removed";
    }
}

TEST_F(EngineTest, SecondOpenIsRefusedAndFirstClientKeepsWorking) {
    trvSetMasterVol(77);
    // The refused open must leave everything in place: the session stays open, the volume set just
    // before stays at 77, and the first client can still set a port.
    EXPECT_EQ(trvOpen(app_window_, &record_, 0, 4), trv::err_in_use);
    EXPECT_TRUE(engine().session.open);
    EXPECT_EQ(engine().settings.master_volume, 77) << "state untouched by the refused open";
    EXPECT_EQ(trvSetPort(3, 0), 0);
}

TEST_F(EngineTest, CloseReleasesEverythingAndOpenAgainWorks) {
    ASSERT_EQ(trvSetPort(3, 0), 0);
    // The timer period requests are counted before closing, so close must release exactly one of
    // them.
    unsigned requests = platform::timer::active_period_requests();
    trvClose();
    EXPECT_FALSE(engine().session.open);
    EXPECT_EQ(platform::timer::active_period_requests(), requests - 1);
    EXPECT_EQ(engine().session.hidden_window, 0u);
    EXPECT_EQ(engine().worker, nullptr);
    EXPECT_TRUE(engine().settings.ports[0].buffers.empty());
    trvClose();  // closing twice is harmless
    ASSERT_EQ(trvOpen(app_window_, &record_, 0, 4), 0);
    // Port 3 was set before the close, so reading no_device proves that reopening resets the
    // settings.
    EXPECT_EQ(trvGetPort(3), trv::no_device) << "defaults again after reopening";
}

TEST_F(EngineTest, OpenSetsDefaultsAndHiddenWindow) {
    const trv::Settings& s = engine().settings;
    EXPECT_EQ(trvVersion(), 1037);
    EXPECT_EQ(engine().undo.level, 3u);
    EXPECT_EQ(s.play_buffer_count, 4u);
    EXPECT_EQ(trvGetFileOpenBufSize(), 8192u);
    EXPECT_EQ(s.notify_mask, 0xFFFFu);
    EXPECT_EQ(s.internal_timer, 1u);
    EXPECT_EQ(s.master_volume, 128);
    EXPECT_EQ(s.port_volume[0], 128);
    EXPECT_EQ(s.group_volume[7], 128);
    EXPECT_EQ(s.tracks.group[255], -1);
    EXPECT_EQ(s.tracks.gain[0], 256);
    EXPECT_EQ(s.automation_track, -1);
    EXPECT_EQ(trvGetOutputRes(), 16u);
    // Every one of the 11 port kinds starts with no device.
    for (int kind = 0; kind < 11; ++kind) EXPECT_EQ(trvGetPort(kind), trv::no_device) << kind;
    EXPECT_EQ(platform::windows::find_by_class("TORVD Window"), engine().session.hidden_window);
    EXPECT_EQ(engine().port_contexts.size(), 4u);
    EXPECT_EQ(engine().recording->buffer_ms, 120u);
    // The worker thread exists after open and is either suspended or not asked to stop.
    EXPECT_TRUE(engine().worker->suspended() || !engine().worker->stop_requested());
    for (platform::Handle h : engine().render.working_sounds)
        EXPECT_EQ(platform::memory::size(h), sizeof(TrvSoundRecord));
    // The bridge is expected to stay unbound until trv::video::available() is called, and to be
    // bound once that call returns.
    EXPECT_FALSE(engine().video_bridge) << "the video bridge is bound on first use";
    EXPECT_TRUE(trv::video::available()) << "the video bridge is built beside the test program";
    EXPECT_TRUE(engine().video_bridge && engine().video_bridge->bound());
}

TEST_F(EngineTest, OpenFailsCleanlyWithoutMemory) {
    trvClose();
    // fail_after(0) makes the very next allocation fail, and -1 turns failures off again. The
    // check also confirms that no hidden window is left behind.
    platform::memory::fail_after(0);
    EXPECT_EQ(trvOpen(app_window_, &record_, 0, 4), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_FALSE(engine().session.open);
    EXPECT_EQ(engine().session.hidden_window, 0u);
    // Fails later, at the working sound records.
    platform::memory::fail_after(1);
    EXPECT_EQ(trvOpen(app_window_, &record_, 0, 4), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_FALSE(engine().session.open);
    // This failure comes after the hidden window was created, so the window must be gone again.
    EXPECT_EQ(platform::windows::find_by_class("TORVD Window"), 0u);
    // A normal open must still succeed after both failed attempts.
    EXPECT_EQ(trvOpen(app_window_, &record_, 0, 4), 0);
}

TEST_F(EngineTest, OpenWithoutRecordIsRefused) {
    trvClose();
    // A null record is refused with some nonzero code, and the engine stays closed.
    EXPECT_NE(trvOpen(app_window_, nullptr, 0, 4), 0);
    EXPECT_FALSE(engine().session.open);
    ASSERT_EQ(trvOpen(app_window_, &record_, 0, 4), 0);
}

TEST_F(EngineTest, EmptyTablesAnswerSafely) {
    TrvElemRecord element{};
    struct Case {
        std::uint32_t index;
        std::uint32_t expected;
    } wave_cases[] = {{0, 0}, {255, 0}, {256, 0}, {0xFFFFFFFF, 0}};
    for (auto c : wave_cases) EXPECT_EQ(trvGetWaveInfo(c.index), c.expected) << c.index;
    EXPECT_EQ(trvGetWaveIndex(0), -1);
    EXPECT_EQ(trvGetWaveIndex(0x12345), -1);
    // Enumeration returns 0 both with a callback and with null.
    EXPECT_EQ(trvEnumRegWave([](std::uint32_t) { return 1; }), 0);
    EXPECT_EQ(trvEnumRegWave(nullptr), 0);

    EXPECT_EQ(trvGetElemNumb(), 0);
    EXPECT_EQ(trvGetElemInfo(&element, 0), trv::err_no_element);
    EXPECT_EQ(trvGetElemInfo(&element, -1), trv::err_no_element);
    EXPECT_EQ(trvGetElemIndex(0, 0), -1);
    EXPECT_EQ(trvGetElemIndexTrack(0, 0), -1);
    // On an empty mix the beginning is the largest value and the end is 0, so the beginning lies
    // after the end.
    EXPECT_EQ(trvBegOfTrackPos(), 0xFFFFFFFFu);
    EXPECT_EQ(trvEndOfTrackPos(), 0u);
    EXPECT_EQ(trvIsMixOK(), 1);
    EXPECT_EQ(trvIsMixChanged(), 0u);
    // The callback fails the test if it is ever called.
    trvEnumElem([](TrvElemRecord*, std::int32_t, std::intptr_t) -> std::int32_t {
        ADD_FAILURE() << "no elements to enumerate";
        return 1;
    }, 0);
}

// real_end is start + (end - start) * ratio / 1000. For example, 500 + 1000 * 2000 / 1000 = 2500,
// and 999 * 333 / 1000 = 332.667 is cut to 332. In the last case, 1,200,000 * 4000 = 4.8e9 exceeds
// 2^32, yet the result must be 4,800,000.
TEST(RealEnd, FollowsTheStretchRatio) {
    struct Case {
        std::uint32_t start, end;
        std::uint16_t ratio;
        std::uint32_t real_end;
    } cases[] = {
        {500, 1500, 2000, 2500},
        {0, 1000, 1000, 1000},
        {0, 999, 333, 332},                              // truncating division
        {0, 1'200'000, 4000, 4'800'000},  // the product exceeds 32 bits
    };
    for (const Case& c : cases) {
        TrvElemRecord element{};
        element.start = c.start;
        element.end = c.end;
        element.stretch_ratio = c.ratio;
        trvCalcRealEnd(&element);
        // Unary plus turns the field into a plain integer for the comparison and the message.
        EXPECT_EQ(+element.real_end, c.real_end) << c.start << ".." << c.end << " at " << c.ratio;
    }
    // A null record must be ignored without crashing.
    trvCalcRealEnd(nullptr);
}

TEST_F(EngineTest, NotificationsFollowTheMask) {
    // This message is posted before the mask changes, so bit 5 does not affect it.
    trv::notify_application(trv_notify_position, 1, 2, trv::Delivery::post);
    trvSetExtMsgMap(0xFFFF & ~(1u << 5));
    trv::notify_application(trv_notify_sounds_changed, 0, 0, trv::Delivery::post);  // bit 5 cleared
    trv::notify_application(trv_notify_play_ended, 0, 0, trv::Delivery::send);
    platform::windows::dispatch_pending();
    std::vector<std::uint32_t> got;
    for (auto& m : received_)
        if (m.message >= 0x400) got.push_back(m.message);
    // Messages below 0x400 are ignored. A sent message reaches received_ at once, while a posted
    // one arrives only at dispatch_pending, so the sent one comes first and the masked one never
    // arrives.
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0x401, 0x400})) << "sent at once, posted on dispatch, 1029 masked";
}

TEST_F(EngineTest, UndoLevelCanChangeAndSurvivesFailedAllocation) {
    // trvSetUndoLevel returns the level in force after the call.
    EXPECT_EQ(trvSetUndoLevel(5), 5u);
    platform::memory::fail_after(0);
    EXPECT_EQ(trvSetUndoLevel(9), 5u) << "the old level stays when memory is short";
    platform::memory::fail_after(-1);
    EXPECT_EQ(engine().undo.level, 5u);
    // Level 0 leaves no undo slots.
    EXPECT_EQ(trvSetUndoLevel(0), 0u);
    EXPECT_EQ(engine().undo.slots, 0u);
    trvResetUndoRedo();
    EXPECT_EQ(engine().undo.top, -1);
    // This restores the level of 3 that open sets.
    EXPECT_EQ(trvSetUndoLevel(3), 3u);
}

}  // namespace
