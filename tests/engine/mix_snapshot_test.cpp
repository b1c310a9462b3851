/*
 * Tests how the engine publishes its mix as snapshots: each edit replaces the latest snapshot and
 * keeps the voice of every element it left unchanged. A held snapshot and its voices stay alive
 * until the publication is collected. Other tests start real-time playback on a virtual output and
 * undo, edit or change settings from the test thread while the engine's worker thread refills.
 * They check that playback stops or keeps going as expected, that no descriptor leaks, and that
 * the refill allocates nothing. Random edits come from seeded generators, and TearDown stops
 * playback before the fixture's own teardown.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "allocation_counter.h"
#include "engine.h"
#include "kernel.h"
#include "mix_fixture.h"
#include "platform/devices.h"
#include "platform/wave_io.h"
#include "trv_errors.h"

namespace {

namespace wave = platform::wave;
namespace snapshot = trv::snapshot;
using Voice = trv::kernel::Voice;
using namespace std::chrono_literals;

constexpr std::uint32_t no_end = 0xFFFFFFFF;

class MixSnapshotTest : public MixTest {
protected:
    void TearDown() override {
        trvStopWave();
        MixTest::TearDown();
    }

    std::vector<std::shared_ptr<Voice>> voices() {
        std::vector<std::shared_ptr<Voice>> out;
        // Reads the latest published snapshot, so index i here is element i.
        for (const snapshot::Element& element : *engine().model.published.latest()->elements)
            out.push_back(element.voice);
        return out;
    }

    std::uint32_t a_sound(const std::string& name, std::size_t frames) {
        // The ramp repeats with values from -6000 to 5999, and the right channel runs 3 ahead of
        // the left.
        return add_sound(name, frames_of(frames, [](std::size_t i, int c) {
                             return static_cast<std::int16_t>((i * 17 + c * 3) % 12000 - 6000);
                         }));
    }

    static std::size_t open_descriptors() {
        // Counts the entries of /proc/self/fd, the descriptors the process has open on Linux.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                      std::filesystem::directory_iterator()));
    }
};

TEST_F(MixSnapshotTest, AnEditRestartsOnlyTheElementsItChanged) {
    const std::uint32_t sound = a_sound("a.wav", 4410);
    ASSERT_EQ(place(sound, 0, 0), 0);
    ASSERT_EQ(place(sound, 1, 0), 0);
    // Voice pointers taken now show afterwards which elements the engine restarted.
    const auto before = voices();

    TrvElemRecord moved{};
    ASSERT_EQ(trvGetElemInfo(&moved, 0), 0);
    // Moves element 0 by 10 and keeps its length.
    moved.start += 10;
    moved.end += 10;
    ASSERT_EQ(trvUpdateElemDirect(moved, 0, 1), 0);
    EXPECT_NE(voices()[0], before[0]) << "a moved element starts afresh";
    EXPECT_EQ(voices()[1], before[1]);

    ASSERT_EQ(trvSetElemFlags(trv_flag_selected, 1), 0);
    EXPECT_EQ(voices()[1], before[1]) << "flags keep the voice";
    trvSetTrackVol(std::array<std::uint8_t, 1>{90}.data(), 1);
    EXPECT_EQ(voices()[1], before[1]) << "track settings keep the voice";

    // The weak pointer tells whether the deleted element's voice was destroyed; before still owns
    // it, so it must survive.
    std::weak_ptr<Voice> second = before[1];
    ASSERT_EQ(trvDelElem(1), 0);
    EXPECT_FALSE(second.expired()) << "still held by the test's copy";
}

TEST_F(MixSnapshotTest, AHeldCopyOutlivesItsReplacementUntilReleased) {
    ASSERT_EQ(place(a_sound("a.wav", 4410), 0, 0), 0);
    std::weak_ptr<const snapshot::Mix> first = engine().model.published.latest();
    std::weak_ptr<Voice> voice = voices()[0];
    {
        // Hold pins the snapshot that is latest now; the delete and add below publish new ones
        // without releasing it.
        const snapshot::Publication::Hold hold(engine().model.published);
        ASSERT_EQ(hold.get(), first.lock().get());
        ASSERT_EQ(trvDelElem(0), 0);
        ASSERT_EQ(place(a_sound("b.wav", 4410), 0, 0), 0);
        EXPECT_FALSE(first.expired());
        EXPECT_FALSE(voice.expired());
        // The held snapshot still has its one element, now deleted from the model.
        EXPECT_EQ(hold.get()->elements->size(), 1u);
    }
    EXPECT_EQ(engine().model.published.latest()->elements->size(), 1u);
    // Replaced snapshots stay alive until collect, and only collect frees the first snapshot and
    // the deleted element's voice.
    engine().model.published.collect();
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(voice.expired()) << "the deleted element's file is closed";
}

TEST_F(MixSnapshotTest, UndoWhilePlayingStopsAndClosesEveryFile) {
    // Four one-second sounds, on tracks 0 to 3.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(place(a_sound("s" + std::to_string(i) + ".wav", 44100), i, 0), 0);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
    ASSERT_EQ(trvPrepareUndo(), 0);
    // The descriptors open with nothing playing are the count the rounds must not exceed.
    const std::size_t idle = open_descriptors();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(trvPlayMixRealTime(0, 0, no_end, 0, 1, 0), 0);
        std::this_thread::sleep_for(20ms);
        // round % 2 alternates between 0 and 1, and each undo or redo must leave playback stopped.
        ASSERT_EQ(trvUndoRedo(round % 2), 0);
        EXPECT_EQ(trvIsPlaying(), 0) << round;
    }
    EXPECT_LE(open_descriptors(), idle);
    std::string saved = (files_ / "after.kvm").string();
    // After the rounds, the model must still save.
    EXPECT_EQ(trvSave(saved.data()), 0);
}

// Edits from this thread while the mix plays from the engine's worker
// thread; run under the sanitizers, a race or a stale read is a failure.
TEST_F(MixSnapshotTest, EditsWhilePlayingAreSafe) {
    struct Device {
        const char* name;
        std::uint32_t id;
        bool stepped;
    };
    const std::uint32_t sound = a_sound("a.wav", 22050);
    // b.wav is registered but never placed.
    a_sound("b.wav", 4410);
    ASSERT_EQ(place(sound, 0, 0), 0);
    ASSERT_EQ(place(sound, 1, 200), 0);
    std::string saved = (files_ / "stress.kvm").string();
    // The saved two-element model is what the load edit and the final check read back.
    ASSERT_EQ(trvSave(saved.data()), 0);
    trvSetVolTransMode(1);

    platform::Handle list = platform::memory::alloc(16);
    {
        platform::memory::Locked events{list};
        // Sixteen bytes are copied into the handle's memory under its lock and passed to
        // trvSetAuto as its event list.
        const std::uint8_t bytes[16] = {0, 0, 0, 0, 60, 0, 0, 1, 0xF4, 0x01, 0, 0, 128, 0, 1, 2};
        std::memcpy(events.data(), bytes, sizeof bytes);
    }
    TrvLock* lock = trvCreateLock();
    // A fixed seed makes the generator's draws repeat from run to run.
    std::mt19937 random(16);
    // any(0) yields 0 instead of dividing by zero, for when the model has no elements.
    auto any = [&](std::uint32_t below) { return below ? static_cast<std::uint32_t>(random() % below) : 0u; };
    auto any_element = [&] { return static_cast<std::int32_t>(any(static_cast<std::uint32_t>(trvGetElemNumb()))); };
    const std::vector<std::function<void()>> edits{
        [&] {
            TrvElemRecord el{};
            // An element is added only when trvInitEditElem returns nonzero; its start is a
            // multiple of 10 below 1000, and one draw in three stretches it by 1500.
            if (trvInitEditElem(&el, 0, 0)) {
                el.track = static_cast<std::uint16_t>(any(6));
                el.start = any(100) * 10;
                el.end += el.start;
                el.flags = trv_flag_real_time;
                el.stretch_ratio = any(3) == 0 ? 1500 : 1000;
                trvCalcRealEnd(&el);
                trvAddElemDirect(el);
            }
        },
        [&] {
            TrvElemRecord el{};
            const std::int32_t index = any_element();
            // A failed lookup, such as for an index past the last element, skips this edit.
            if (trvGetElemInfo(&el, index) != 0) return;
            el.start = any(100) * 10;
            // The new end keeps the element's span within the sound.
            el.end = el.start + (el.end_in_sound - el.begin_in_sound);
            trvCalcRealEnd(&el);
            trvUpdateElemDirect(el, index, 1);
        },
        [&] { trvSetElemFlags(static_cast<std::uint16_t>(any(2) ? trv_flag_real_time : 0), any_element()); },
        [&] {
            // Deletes only while more than two elements remain.
            if (trvGetElemNumb() > 2) trvDelElem(any_element());
        },
        [&] {
            trvPrepareUndo();
            trvUndoRedo(static_cast<std::int32_t>(any(2)));
        },
        [&] {
            std::array<std::uint8_t, 8> values{};
            for (auto& v : values) v = static_cast<std::uint8_t>(any(129));
            trvSetTrackVol(values.data(), 8);
            trvSetTrackPan(values.data(), 8);
            for (auto& v : values) v = static_cast<std::uint8_t>(any(4) != 0);
            trvSetTrackEna(values.data(), 8);
            trvSetTrackGroupVol(any(8), static_cast<std::uint8_t>(any(129)));
            trvSetMasterVol(static_cast<std::uint16_t>(any(129)));
        },
        [&] {
            const std::uint8_t bits = static_cast<std::uint8_t>(any(256));
            trvEnterLock(lock);
            trvSetAuto(lock, any(2), list, 2, &bits, 1);
            trvLeaveLock(lock);
        },
        [&] {
            // Reloads the saved model on one draw in four.
            if (any(4) == 0) trvLoad(saved.c_str(), nullptr, 128, 65535);
        },
    };

    // The same edits run against a paced output and a manual one that a second thread steps every
    // 2 ms.
    for (const Device& device : {Device{"paced", platform::devices::virtual_realtime_output, false},
                                 Device{"stepped", platform::devices::virtual_manual_output, true}}) {
        SCOPED_TRACE(device.name);
        ASSERT_EQ(trvSetPort(3, device.id), 0);
        std::atomic<bool> done{false};
        std::thread stepper;
        if (device.stepped)
            stepper = std::thread([&] {
                while (!done) {
                    wave::step_manual_output(1);
                    std::this_thread::sleep_for(2ms);
                }
            });
        for (int round = 0; round < 400; ++round) {
            // Playback is restarted whenever an edit or reaching its end has stopped it.
            if (!trvIsPlaying()) trvPlayMixRealTime(0, 0, 1000, 1, 1, 0);
            edits[any(static_cast<std::uint32_t>(edits.size()))]();
            std::this_thread::sleep_for(2ms);  // room for the worker's refills between edits
        }
        done = true;
        if (stepper.joinable()) stepper.join();
        trvStopWave();
    }
    // Clears the automation before the lock and the event list it used are freed.
    trvSetAuto(nullptr, 0, 0, 0, nullptr, 0);
    trvFreeLock(lock);
    platform::memory::free(list);
    // The engine still plays what the model holds, from the start.
    ASSERT_EQ(trvLoad(saved.c_str(), nullptr, 128, 65535), 0);
    // The reload gives back the two saved elements.
    EXPECT_EQ(trvGetElemNumb(), 2);
}

// Equaliser, send and port settings from this thread while the worker
// thread fills; under ThreadSanitizer a race is a failure.
TEST_F(MixSnapshotTest, SettingsEditsWhilePlayingAreSafe) {
    const std::uint32_t sound = a_sound("a.wav", 22050);
    ASSERT_EQ(place(sound, 0, 0), 0);
    ASSERT_EQ(place(sound, 1, 100), 0);
    // The third element is stretched by 1300, so the worker also fills a stretched voice.
    ASSERT_EQ(place(sound, 2, 250, [](TrvElemRecord& el) { el.stretch_ratio = 1300; }), 0);
    trvSetVolTransMode(1);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
    std::mt19937 random(8);
    auto any = [&](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
    const std::vector<std::function<void()>> edits{
        [&] { trvEq_SetParam(any(3), any(3), any(3), static_cast<std::int32_t>(any(16000)) - 15); },
        [&] {
            // Of the three entries, only the first one's middle value is random, from -15 to 15.
            TrvEqSet set{{{100, static_cast<std::int16_t>(static_cast<int>(any(31)) - 15), 2}, {3000, 6, 1}, {12000, -9, 0}}};
            trvEq_SetParamSet(any(3), &set);
        },
        [&] { trvEq_SetBypass(any(3), any(2)); },
        [&] { trvSetAuxInfo(any(4) != 0, 100, static_cast<std::uint16_t>(any(9))); },
        [&] { trvSetAuxPar(any(3), any(8), any(3), static_cast<std::uint8_t>(any(3) == 2 ? any(3) : any(256))); },
        [&] { trvSetAuxVol(any(8), static_cast<std::uint8_t>(any(129)), 3); },
        [&] { trvSetAuxSolo(static_cast<std::uint16_t>(any(3) == 0 ? any(8) : 0xFFFF)); },
        [&] { trvSetAuxPort(any(8), static_cast<std::uint8_t>(any(2))); },
        [&] {
            const std::uint8_t volumes[2] = {static_cast<std::uint8_t>(any(129)), 128};
            trvSetPortVol(volumes, 2);
            trvSetPortMono(0, any(2));
            trvSetAudioPortSync(any(2));
            trvSetExtMsgMap(any(2) ? 0xFFFF : 0);
        },
    };
    for (int round = 0; round < 300; ++round) {
        if (!trvIsPlaying()) {
            // Playback is restarted only when it has stopped, and each start must succeed.
            ASSERT_EQ(trvPlayMixRealTime(0, 0, 600, 1, 1, 0), 0);
        }
        edits[any(static_cast<std::uint32_t>(edits.size()))]();
        std::this_thread::sleep_for(2ms);  // room for the worker's refills between edits
    }
    EXPECT_EQ(trvIsPlaying(), 1) << "the loop plays on";
    trvStopWave();
}

// Once the play has started, the refill (on the worker thread) allocates
// nothing while stretched elements play, loop and are edited: their files
// and stretch states are made ahead of it, and its notifications wait in a
// queue made in advance.
TEST_F(MixSnapshotTest, TheRefillAllocatesNothingWhilePlaying) {
    const std::uint32_t sound = a_sound("a.wav", 22050);
    const std::uint32_t other = a_sound("b.wav", 8820);
    ASSERT_EQ(place(sound, 0, 0), 0);
    // Two of the four elements are stretched, so stretch states run on the worker while it is
    // watched.
    ASSERT_EQ(place(sound, 1, 120, [](TrvElemRecord& el) { el.stretch_ratio = 1500; }), 0);
    ASSERT_EQ(place(other, 2, 300, [](TrvElemRecord& el) { el.stretch_ratio = 800; }), 0);
    ASSERT_EQ(place(other, 3, 650), 0);
    const TrvEqSet set{{{100, 6, 2}, {3000, -9, 1}, {12000, 3, 0}}};
    ASSERT_EQ(trvEq_SetParamSet(0, &set), 1);
    ASSERT_EQ(trvSetAuxInfo(1, 100, 2), 0);
    trvSetAuxPar(1, 0, 0, 100);
    trvSetVolTransMode(1);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
    std::mt19937 random(2);
    auto any = [&](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
    const std::vector<std::function<void()>> edits{
        [&] {
            TrvElemRecord el{};
            ASSERT_EQ(trvGetElemInfo(&el, static_cast<std::int32_t>(any(4))), 0);
            el.start = any(60) * 10;
            el.end = el.start + (el.end_in_sound - el.begin_in_sound);
            trvCalcRealEnd(&el);
            trvUpdateElemDirect(el, static_cast<std::int32_t>(any(4)), 1);
        },
        [&] {
            place(any(2) ? sound : other, static_cast<std::uint16_t>(4 + any(2)), any(60) * 10,
                  [&](TrvElemRecord& el) { el.stretch_ratio = any(2) ? 1200 : 1000; });
            // Deleting the last element keeps the model at six elements or fewer.
            if (trvGetElemNumb() > 6) trvDelElem(trvGetElemNumb() - 1);
        },
        [&] { trvSetElemFlags(static_cast<std::uint16_t>(any(3) ? trv_flag_real_time : 0), any(4)); },
        [&] { trvEq_SetParam(any(2), any(3), 2, static_cast<std::int32_t>(any(31)) - 15); },
        [&] { trvSetAuxPar(any(4), any(2), 0, static_cast<std::uint8_t>(any(129))); },
        [&] {
            const std::uint8_t volumes[4] = {128, static_cast<std::uint8_t>(any(129)), 100, 128};
            trvSetTrackVol(volumes, 4);
        },
    };
    // Playback starts before the counter watches, so whatever starting it allocates is not
    // counted.
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 500, 1, 1, 0), 0);
    // Only the worker thread is watched; the edits on this thread may allocate.
    allocation_counter::watch(engine().worker->id());
    for (int round = 0; round < 300; ++round) {
        edits[any(static_cast<std::uint32_t>(edits.size()))]();
        std::this_thread::sleep_for(3ms);
    }
    // The count is read before playback stops, so stopping is not counted.
    const std::size_t allocations = allocation_counter::count();
    allocation_counter::stop_watching();
    EXPECT_EQ(trvIsPlaying(), 1);
    trvStopWave();
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
