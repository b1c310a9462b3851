/*
 * Tests the engine's element table through its C-style entry points: adding, updating, flag
 * setting, deleting, lookup by track and position, enumeration, edit-record initialisation and
 * search. Records are built with the element helper. ElementTest adds a byte snapshot of the table
 * and a way to register sound records directly in the model. Most tests check the returned error
 * code together with side effects: the derived end fields, the changed range, the mix flags and
 * whether the table bytes stay the same. platform::memory::fail_after injects allocation failures,
 * and each test resets it to -1 before continuing.
 */
#include "engine_fixture.h"
#include "elements.h"

#include <cstring>
#include <vector>

namespace {

// Starts from a zero-initialised record, so every field not set here is 0. A ratio of 1000 leaves
// playback unstretched: the tests expect real_end to equal end at 1000 and twice the sound span at
// 2000.
TrvElemRecord element(std::uint16_t track, std::uint32_t start, std::uint32_t begin, std::uint32_t end,
                      std::uint16_t ratio = 1000) {
    TrvElemRecord e{};
    e.track = track;
    e.start = start;
    e.begin_in_sound = begin;
    e.end_in_sound = end;
    e.stretch_ratio = ratio;
    e.flags = trv_flag_real_time;
    return e;
}

class ElementTest : public EngineTest {
protected:
    // Copies the table out of the locked handle so that a snapshot taken before a call can be
    // compared afterwards, byte for byte, with the table after it.
    std::vector<std::byte> table_bytes() {
        platform::memory::Locked table{engine().model.element_table};
        auto bytes = table.bytes();
        return {bytes.begin(), bytes.end()};
    }
    // A sound record placed straight into the table: 16-bit stereo 44.1 kHz.
    std::uint32_t fake_sound(std::uint32_t milliseconds) {
        platform::Handle h = platform::memory::alloc(sizeof(TrvSoundRecord));
        platform::memory::Locked record{h};
        auto* r = record.as<TrvSoundRecord>();
        std::strcpy(r->working_path, "/music/take.wav");
        r->format = trv::pcm_format(2, 44100, 16);
        // Dividing by 10 before multiplying by 4 keeps a whole frame count at 4 bytes per stereo
        // 16-bit frame. For example, 1234 ms gives 1234*441 = 544194, then 54419 frames and 217676
        // bytes, just under 1234 ms of audio.
        r->data_length = milliseconds * 441 / 10 * 4;
        // Appends the handle after the sounds registered so far. The returned handle is what
        // trvInitEditElem takes as its sound.
        engine().model.sounds[engine().model.sound_count++] = h;
        return h;
    }
};

TEST_F(ElementTest, AddDerivesEndAndRealEndAndClearsRunTimeFields) {
    // The span in the sound is 1500-500 = 1000. That gives end = 10000+1000 = 11000 and, at ratio
    // 2000, real_end = 10000+2000 = 12000. The end, file and runtime82 values set below must all
    // be overwritten on add.
    TrvElemRecord e = element(3, 10000, 500, 1500, 2000);
    e.end = 1;
    e.file = 0x1234;
    e.runtime82 = 9;
    ASSERT_EQ(trvAddElemDirect(e), 0);
    TrvElemRecord stored;
    ASSERT_EQ(trvGetElemInfo(&stored, 0), 0);
    EXPECT_EQ(+stored.end, 11000u);
    EXPECT_EQ(+stored.real_end, 12000u);
    EXPECT_EQ(+stored.file, 0u);
    EXPECT_EQ(+stored.runtime82, 0u);
    EXPECT_EQ(trvIsMixChanged(), 1u);
    EXPECT_EQ(trvIsMixOK(), 0);
    EXPECT_EQ(engine().model.changed_begin, 10000u);
    EXPECT_EQ(engine().model.changed_end, 11000u) << "the changed range uses the end, not the real end";
    EXPECT_EQ(trvEndOfTrackPos(), 12000u) << "the mix end uses the real end";

    // Lookups: start inclusive, (real) end exclusive; first and last on a track.
    ASSERT_EQ(trvAddElemDirect(element(3, 11500, 0, 1000)), 0);
    // The second element covers 11500 to 12500. At 11600 both elements overlap, so the first index
    // is 0 and the last is 1. At 12000 element 0 has ended (its real end is exclusive). A track of
    // 0x10003 still finds track 3, so only the low 16 bits are compared.
    struct Case {
        std::uint32_t track, position;
        std::int32_t first, last;
    } cases[] = {{3, 9999, -1, -1}, {3, 10000, 0, 0}, {3, 11600, 0, 1}, {3, 12000, 1, 1},
                 {3, 12500, -1, -1}, {4, 10000, -1, -1}, {0x10003, 10000, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(trvGetElemIndex(c.track, c.position), c.first) << c.position;
        EXPECT_EQ(trvGetElemIndexTrack(c.track, c.position), c.last) << c.position;
    }
}

TEST_F(ElementTest, LockedElementsRefuseUpdateAndDeleteByteForByte) {
    ASSERT_EQ(trvAddElemDirect(element(0, 0, 0, 100)), 0);
    ASSERT_EQ(trvSetElemFlags(trv_flag_locked, 0), 0);
    // The snapshot and range are taken after locking, so a refused update or delete must leave
    // both exactly as they are.
    auto before = table_bytes();
    auto range = std::pair(engine().model.changed_begin, engine().model.changed_end);
    EXPECT_EQ(trvUpdateElemDirect(element(1, 50, 0, 500), 0, 1), trv::err_element_locked);
    EXPECT_EQ(trvDelElem(0), trv::err_element_locked);
    EXPECT_EQ(table_bytes(), before);
    EXPECT_EQ(std::pair(engine().model.changed_begin, engine().model.changed_end), range);
}

TEST_F(ElementTest, UpdateCannotLockAndWidensTheRangeOnlyWhenAsked) {
    ASSERT_EQ(trvAddElemDirect(element(0, 1000, 0, 100)), 0);
    // Clears the mix flag and the changed range so that the update below can be seen not to touch
    // them when its last argument is 0.
    engine().model.mix_changed = 0;
    trv::reset_changed_range(engine());

    TrvElemRecord moved = element(0, 5000, 0, 100);
    moved.flags = trv_flag_locked | trv_flag_selected;
    ASSERT_EQ(trvUpdateElemDirect(moved, 0, 0), 0);
    EXPECT_EQ(trvIsMixOK(), 1) << "no range update without the flag";
    EXPECT_EQ(trvIsMixChanged(), 0u);
    TrvElemRecord stored;
    trvGetElemInfo(&stored, 0);
    EXPECT_EQ(+stored.flags, trv_flag_selected) << "the locked bit is dropped";
    EXPECT_EQ(+stored.end, 5100u);

    // Moves the element from 5000..5100 to 200..300. The widened range has to cover both the old
    // and the new position.
    ASSERT_EQ(trvUpdateElemDirect(element(0, 200, 0, 100), 0, 1), 0);
    EXPECT_EQ(engine().model.changed_begin, 200u);
    EXPECT_EQ(engine().model.changed_end, 5100u) << "old and new extents";
    EXPECT_EQ(trvIsMixChanged(), 1u);
}

TEST_F(ElementTest, IndexChecks) {
    TrvElemRecord any = element(0, 0, 0, 10);
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. That is why
        // each one builds its own record instead of using any.
        std::int32_t (*call)(std::int32_t);
    } calls[] = {
        {"update", [](std::int32_t i) { return trvUpdateElemDirect(element(0, 0, 0, 10), i, 1); }},
        {"flags", [](std::int32_t i) { return trvSetElemFlags(0, i); }},
        {"delete", [](std::int32_t i) { return trvDelElem(i); }},
        {"info", [](std::int32_t i) {
             TrvElemRecord r;
             return trvGetElemInfo(&r, i);
         }},
    };
    // With an empty table every call reports err_no_element. Once one element exists, indices
    // outside 0..0 report err_element_not_found instead.
    for (const Case& c : calls) EXPECT_EQ(c.call(0), trv::err_no_element) << c.what;
    ASSERT_EQ(trvAddElemDirect(any), 0);
    for (const Case& c : calls) {
        EXPECT_EQ(c.call(-1), trv::err_element_not_found) << c.what;
        EXPECT_EQ(c.call(1), trv::err_element_not_found) << c.what;
    }
    EXPECT_EQ(trvGetElemInfo(nullptr, 0), trv::err_element_not_found);
}

TEST_F(ElementTest, DeleteKeepsOrderAndTheLastOneLeavesNoTable) {
    for (std::uint32_t i = 1; i <= 5; ++i) ASSERT_EQ(trvAddElemDirect(element(0, i * 1000, 0, 10)), 0);
    ASSERT_EQ(trvDelElem(2), 0);  // the third element
    std::vector<std::uint32_t> starts;
    // The vector's address travels through the intptr_t user argument and is cast back inside the
    // callback.
    trvEnumElem([](TrvElemRecord* e, std::int32_t, std::intptr_t user) -> std::int32_t {
        reinterpret_cast<std::vector<std::uint32_t>*>(user)->push_back(std::uint32_t{e->start});
        return 1;
    }, reinterpret_cast<std::intptr_t>(&starts));
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{1000, 2000, 4000, 5000}));

    // With the next allocation failing, delete returns err_memory and the count stays at 4.
    // Deleting therefore allocates before it changes the table.
    platform::memory::fail_after(0);
    EXPECT_EQ(trvDelElem(0), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_EQ(trvGetElemNumb(), 4);

    engine().model.mix_changed = 0;
    while (trvGetElemNumb() > 1) ASSERT_EQ(trvDelElem(0), 0);
    // The flag is cleared again just before the last delete, so the check below sees only what
    // removing the sole element does.
    engine().model.mix_changed = 0;
    ASSERT_EQ(trvDelElem(0), 0);
    EXPECT_EQ(engine().model.element_table, 0u);
    EXPECT_EQ(trvIsMixChanged(), 0u) << "deleting the only element does not mark the mix";
    TrvElemRecord r;
    EXPECT_EQ(trvGetElemInfo(&r, 0), trv::err_no_element);
    // Once the table is gone, the begin position is all ones.
    EXPECT_EQ(trvBegOfTrackPos(), 0xFFFFFFFFu);
}

TEST_F(ElementTest, AddFailsWithoutMemoryAndKeepsTheTable) {
    ASSERT_EQ(trvAddElemDirect(element(0, 0, 0, 10)), 0);
    auto before = table_bytes();
    // The failed add must leave the existing one-element table unchanged.
    platform::memory::fail_after(0);
    EXPECT_EQ(trvAddElemDirect(element(1, 0, 0, 10)), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_EQ(table_bytes(), before);
}

TEST_F(ElementTest, InitEditElemFromTheSoundLength) {
    TrvElemRecord e;
    // Filling with 0xAB shows exactly which bytes the call writes: any field still holding 0xAB
    // was left alone.
    std::memset(&e, 0xAB, sizeof e);
    EXPECT_EQ(trvInitEditElem(&e, 0, 0), 0) << "no sound registered";
    EXPECT_EQ(+e.start, 0xABABABABu) << "record untouched";

    struct Case {
        std::uint32_t sound_ms;
        std::uint32_t end, second, third;
    } cases[] = {{1234, 1230, 410, 820}, {25, 20, 10, 10}, {10000, 10000, 3330, 6660}};
    for (const Case& c : cases) {
        std::uint32_t sound = fake_sound(c.sound_ms);
        std::memset(&e, 0xAB, sizeof e);
        ASSERT_EQ(trvInitEditElem(&e, sound, 0), 1);
        EXPECT_EQ(+e.end, c.end) << c.sound_ms;
        EXPECT_EQ(+e.end_in_sound, c.end);
        EXPECT_EQ(+e.real_end, c.end);
        EXPECT_EQ(+e.volume_time[0], c.second);
        EXPECT_EQ(+e.volume_time[1], c.third);
        EXPECT_EQ(+e.pan_time[1], c.third);
        EXPECT_EQ(+e.volume_level[3], 128);
        EXPECT_EQ(+e.pan_level[0], 64);
        EXPECT_EQ(+e.stretch_ratio, 1000);
        EXPECT_EQ(+e.sound, sound);
        EXPECT_EQ(+e.sound_index, 0xABAB) << "byte 0 is the caller's";
        EXPECT_EQ(+e.user_data[0], 0);
        EXPECT_EQ(+e.user_data[1], 0xAB);
    }
    e.volume_level[0] = 7;
    // A third argument of 1 rebuilds the times from the first registered sound (1234 ms) but keeps
    // the caller's levels.
    ASSERT_EQ(trvInitEditElem(&e, 0, 1), 1) << "0 takes the first sound";
    EXPECT_EQ(+e.volume_level[0], 7) << "levels kept";
    EXPECT_EQ(+e.end, 1230u);
}

TEST_F(ElementTest, SearchComparesThePersistentBytes) {
    fake_sound(1000);
    TrvElemRecord a = element(1, 100, 0, 50);
    TrvElemRecord b = element(2, 100, 0, 50);
    ASSERT_EQ(trvAddElemDirect(a), 0);
    ASSERT_EQ(trvAddElemDirect(b), 0);
    TrvElemRecord probe;
    trvGetElemInfo(&probe, 1);
    probe.sound = 0xDEAD;  // run-time bytes do not take part
    EXPECT_EQ(trvSearchElem("/music/take.wav", &probe), 1);
    // fine_end is one of the compared bytes, so changing it makes the probe match nothing.
    probe.fine_end = 1;
    EXPECT_EQ(trvSearchElem("/music/take.wav", &probe), -1);
    trvGetElemInfo(&probe, 0);
    EXPECT_EQ(trvSearchElem("/music/other.wav", &probe), -1) << "the name gates the search";
    EXPECT_EQ(trvSearchElem(nullptr, &probe), -1);
    EXPECT_EQ(trvSearchElem("/music/take.wav", nullptr), -1);
}

}  // namespace
