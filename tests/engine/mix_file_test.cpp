/*
 * Tests saving and loading mix files by name, by file handle and inside a RIFF chunk. The tests
 * round-trip mixes and also feed hand-built files to the loader. Such a file holds "TRVM", a
 * 2-byte name count, each sound path with a 2-byte length that counts its trailing zero, and a
 * 4-byte word with the element count in the low 24 bits and the version in the top byte. A 4-byte
 * frequency follows unless the version is 0, and then the element records. MixFileTest registers
 * CD-audio fixtures as sounds and keeps its output under config_.
 */
#include <array>
#include <cstring>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::operator+;
using fixtures::little_endian;
using fixtures::text;
namespace fs = std::filesystem;

// Reads every element in index order into a vector, ignoring the return code of trvGetElemInfo.
std::vector<TrvElemRecord> elements() {
    std::vector<TrvElemRecord> all;
    for (std::int32_t i = 0; i < trvGetElemNumb(); ++i) {
        TrvElemRecord r;
        trvGetElemInfo(&r, i);
        all.push_back(r);
    }
    return all;
}

// The first 64 bytes of a record are the part a version 3 file stores. The tests check sound, file
// and real_end separately.
Bytes persistent(const TrvElemRecord& r) {
    const auto* p = reinterpret_cast<const std::byte*>(&r);
    return Bytes(p, p + 64);
}

// A stored element record: the first `size` bytes of the in-memory layout.
Bytes stored(TrvElemRecord r, std::size_t size) {
    // Cutting to 58 or 62 bytes gives the shorter records that the older versions use in these
    // tests.
    Bytes all = persistent(r);
    all.resize(size);
    return all;
}

// A mix file written by hand: sound names, count and version, frequency.
Bytes mix_file(const std::vector<std::string>& names, std::uint32_t version, std::uint32_t frequency,
               const std::vector<Bytes>& records) {
    Bytes out = text("TRVM") + little_endian(names.size(), 2);
    // The stored length is one more than the string, to count the zero byte appended after it.
    for (const std::string& name : names) out = out + little_endian(name.size() + 1, 2) + text(name) + Bytes(1);
    // For example, one record at version 3 gives the word 0x03000001.
    out = out + little_endian(records.size() | version << 24, 4);
    // Version 0 files have no frequency word.
    if (version != 0) out = out + little_endian(frequency, 4);
    for (const Bytes& r : records) out = out + r;
    return out;
}

// Places the sound's slice from begin to end at start, so the element ends at start + end - begin.
// For example, start 1000, begin 100 and end 1200 give an end of 2100. A ratio of 1000 makes
// real_end equal end.
TrvElemRecord placed(std::uint16_t sound_index, std::uint16_t track, std::uint32_t start, std::uint32_t begin,
                     std::uint32_t end) {
    TrvElemRecord r{};
    r.sound_index = sound_index;
    r.track = track;
    r.start = start;
    r.end = start + end - begin;
    r.begin_in_sound = begin;
    r.end_in_sound = end;
    r.volume_level[0] = 128;
    r.stretch_ratio = 1000;
    return r;
}

// A locate callback that leaves the name as it is and returns 0, so a missing sound is dropped.
std::int32_t decline(char*) { return 0; }

class MixFileTest : public SoundTest {
protected:
    // Writes a CD-audio fixture of the given length in milliseconds and registers it, returning
    // its handle.
    std::uint32_t sound(const std::string& name, std::uint32_t ms = 2000) {
        std::uint32_t handle = 0;
        EXPECT_EQ(trvRegisterWave(put(name, fixtures::cd_audio(ms)).c_str(), &handle), 0);
        return handle;
    }
    std::string path(const std::string& name) { return (config_ / name).string(); }
    // A mix of one element on a registered sound.
    void one_element_mix() {
        TrvElemRecord r = placed(0, 0, 0, 0, 100);
        r.sound = sound("a.wav");
        ASSERT_EQ(trvAddElemDirect(r), 0);
    }
    // Duplicating element 0 marks the mix as changed without saving it.
    void add_copy_of_first_element() {
        TrvElemRecord r;
        ASSERT_EQ(trvGetElemInfo(&r, 0), 0);
        ASSERT_EQ(trvAddElemDirect(r), 0);
    }
};

// The file is 4 bytes of magic, a 2-byte count of zero sounds, the 4-byte word with version 3 and
// no elements, and the 4-byte frequency 44100.
TEST_F(MixFileTest, EmptyMixIsFourteenBytes) {
    std::string file = path("empty.kvm");
    ASSERT_EQ(trvSave(file.data()), 0);
    EXPECT_EQ(fixtures::read_file(file), text("TRVM") + little_endian(0, 2) + little_endian(0x03000000, 4) +
                                             little_endian(44100, 4));
}

TEST_F(MixFileTest, RoundTripRestoresEveryPersistentByte) {
    std::uint32_t a = sound("a.wav"), b = sound("b.wav", 3000);
    std::vector<TrvElemRecord> made;
    for (int i = 0; i < 3; ++i) {
        // This gives tracks 0, 40 and 80, starts 0, 1000 and 2000, and slices ending in the sound
        // at 900, 1200 and 1500, with the middle element on b.
        TrvElemRecord r = placed(0, static_cast<std::uint16_t>(i * 40), 1000u * i, 100, 900 + 300u * i);
        r.sound = i == 1 ? b : a;
        r.volume_time[0] = 200;
        r.volume_time[1] = 300 + i;
        r.pan_level[2] = static_cast<std::uint8_t>(10 + i);
        r.flags = static_cast<std::uint16_t>(i);
        r.stretch_mode = 2;
        r.user_data[9] = 0x5A;
        r.fine_start = static_cast<std::int16_t>(-7 * i);
        r.fine_end = 13;
        r.stretch_ratio = static_cast<std::uint16_t>(1000 + 500 * i);
        ASSERT_EQ(trvAddElemDirect(r), 0);
    }
    made = elements();
    std::string file = path("mix.kvm");
    ASSERT_EQ(trvSave(file.data()), 0);
    // Saving clears the changed flag, and so does loading.
    EXPECT_EQ(trvIsMixChanged(), 0u);

    trvClear();
    ASSERT_EQ(trvLoad(file.c_str(), decline, 128, 65535), 0);
    EXPECT_EQ(trvIsMixChanged(), 0u);
    auto loaded = elements();
    ASSERT_EQ(loaded.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        TrvElemRecord expected = made[i];
        // a comes first in the saved list, and b, used only by element 1, comes second.
        expected.sound_index = i == 1 ? 1 : 0;  // offset 0 holds the sound's place in the file's list
        EXPECT_EQ(persistent(loaded[i]), persistent(expected)) << i;
        // The loaded record must point to the sound registered at that index.
        EXPECT_EQ(+loaded[i].sound, trvGetWaveInfo(expected.sound_index)) << i;
        EXPECT_EQ(+loaded[i].file, 0u);
        EXPECT_EQ(+loaded[i].real_end, +made[i].real_end);
    }
}

// The same mix is saved three ways: by name, to a handle, and inside a RIFF chunk with the id "MIX
// ". The handle and named files must match byte for byte, and the chunk data must match the file
// without its magic.
TEST_F(MixFileTest, HandleAndRiffFormsCarryTheSameStream) {
    std::uint32_t a = sound("a.wav");
    TrvElemRecord r = placed(0, 3, 500, 0, 1000);
    r.sound = a;
    ASSERT_EQ(trvAddElemDirect(r), 0);
    std::string named = path("named.kvm"), handled = path("handle.kvm");
    ASSERT_EQ(trvSave(named.data()), 0);
    platform::Handle out = platform::files::create(handled);
    ASSERT_EQ(trvSaveHandle(out), 0);
    platform::files::close(out);
    EXPECT_EQ(fixtures::read_file(handled), fixtures::read_file(named));

    namespace mmio = platform::mmio;
    platform::Handle riff = mmio::create_memory().handle;
    mmio::ChunkInfo chunk{mmio::fourcc("MIX "), 0, 0, 0, 0};
    ASSERT_EQ(mmio::create_chunk(riff, chunk, mmio::ChunkKind::Chunk), mmio::Error::None);
    ASSERT_EQ(trvSaveRiff(riff), 0);
    ASSERT_EQ(mmio::ascend(riff, chunk), mmio::Error::None);
    Bytes whole = *mmio::contents(riff);
    Bytes file = fixtures::read_file(named);
    ASSERT_GE(whole.size(), file.size() + 4);
    // Chunk data begins after the 4-byte id and the 4-byte size, so it starts at byte 8.
    EXPECT_EQ(Bytes(whole.begin() + 8, whole.begin() + 8 + (file.size() - 4)), Bytes(file.begin() + 4, file.end()))
        << "no magic inside a chunk";

    trvClear();
    // The stream is rewound and entered at the chunk before loading, so trvLoadRiff reads the
    // chunk data.
    mmio::seek(riff, 0, mmio::Origin::Begin);
    ASSERT_EQ(mmio::descend(riff, chunk, nullptr, mmio::Find::Chunk), mmio::Error::None);
    ASSERT_EQ(trvLoadRiff(riff, decline, 128, 65535), 0);
    mmio::close(riff);
    EXPECT_EQ(trvGetElemNumb(), 1);

    trvClear();
    platform::Handle in = platform::files::open(handled, platform::files::Access::Read);
    ASSERT_EQ(trvLoadHandle(in, decline, 128, 65535), 0);
    platform::files::close(in);
    EXPECT_EQ(trvGetElemNumb(), 1);
}

// The expected values show the fix-ups. Versions 0 and 1 reset the ratio to 1000 and the mode to
// 0, and version 0 also clears the fine offsets. In version 2, byte 46 holding 150 turns into
// ratio 1500, and the byte ends cleared. Ratios of 50 and 5000 are reset to 1000 with mode 0. A
// file written at 22050 keeps the ratio and mode but halves the fine offsets, from 100 and -60 to
// 50 and -30.
TEST_F(MixFileTest, OlderVersionsAndOtherRatesAreFixedUp) {
    std::string wav = put("v.wav", fixtures::cd_audio(5000)).string();
    TrvElemRecord base = placed(0, 1, 0, 0, 1000);
    base.fine_start = 100;
    base.fine_end = -60;
    base.stretch_ratio = 3000;
    base.stretch_mode = 4;
    TrvElemRecord v2 = base;
    v2.reserved46 = 150;
    TrvElemRecord slow = base, fast = base;
    slow.stretch_ratio = 50;
    fast.stretch_ratio = 5000;
    struct Case {
        const char* what;
        Bytes file;
        std::uint16_t ratio;
        std::uint8_t mode, byte46;
        std::int16_t fine_start, fine_end;
    } cases[] = {
        {"version 0", mix_file({wav}, 0, 0, {stored(base, 58)}), 1000, 0, 0, 0, 0},
        {"version 1", mix_file({wav}, 1, 44100, {stored(base, 62)}), 1000, 0, 0, 100, -60},
        {"version 2", mix_file({wav}, 2, 44100, {stored(v2, 62)}), 1500, 4, 0, 100, -60},
        {"ratio 50", mix_file({wav}, 3, 44100, {stored(slow, 64)}), 1000, 0, 0, 100, -60},
        {"ratio 5000", mix_file({wav}, 3, 44100, {stored(fast, 64)}), 1000, 0, 0, 100, -60},
        {"written at 22050", mix_file({wav}, 3, 22050, {stored(base, 64)}), 3000, 4, 0, 50, -30},
    };
    for (const Case& c : cases) {
        fixtures::write_file(path("old.kvm"), c.file);
        ASSERT_EQ(trvLoad(path("old.kvm").c_str(), decline, 128, 65535), 0) << c.what;
        auto loaded = elements();
        ASSERT_EQ(loaded.size(), 1u) << c.what;
        EXPECT_EQ(+loaded[0].stretch_ratio, c.ratio) << c.what;
        EXPECT_EQ(+loaded[0].stretch_mode, c.mode) << c.what;
        EXPECT_EQ(+loaded[0].reserved46, c.byte46) << c.what;
        EXPECT_EQ(+loaded[0].fine_start, c.fine_start) << c.what;
        EXPECT_EQ(+loaded[0].fine_end, c.fine_end) << c.what;
    }
}

// gone.wav is never written, and declining it drops its element. The slice 500..4000 on the 1000
// ms sound is clamped to end at 1000, so its end in the mix is 0 + 1000 - 500 = 500. Track 128 is
// dropped and 127 kept, leaving one sound registered.
TEST_F(MixFileTest, DroppedSoundsTracksAndTheRepairWalk) {
    std::string kept = put("kept.wav", fixtures::cd_audio(1000)).string();
    std::string gone = (files_ / "gone.wav").string();
    TrvElemRecord too_long = placed(0, 2, 0, 500, 4000);
    Bytes file = mix_file({kept, gone}, 3, 44100,
                          {stored(too_long, 64), stored(placed(1, 2, 0, 0, 100), 64),
                           stored(placed(0, 128, 0, 0, 100), 64), stored(placed(0, 127, 0, 0, 100), 64)});
    fixtures::write_file(path("drop.kvm"), file);
    ASSERT_EQ(trvLoad(path("drop.kvm").c_str(), decline, 128, 65535), 0);
    auto loaded = elements();
    ASSERT_EQ(loaded.size(), 2u) << "the declined sound's element and track 128 are gone";
    EXPECT_EQ(+loaded[0].end_in_sound, 1000u) << "clamped to the sound";
    EXPECT_EQ(+loaded[0].begin_in_sound, 500u);
    EXPECT_EQ(+loaded[0].end, 500u);
    EXPECT_EQ(+loaded[1].track, 127);
    EXPECT_EQ(engine().model.sound_count, 1u);
}

TEST_F(MixFileTest, LocateCallbackCanPointToTheMovedFile) {
    std::string moved = put("moved.wav", fixtures::cd_audio(1000)).string();
    // The variable is static so that the lambda, which has no captures, can reach it and still
    // convert to a plain function pointer.
    static std::string answer;
    answer = moved;
    fixtures::write_file(path("loc.kvm"), mix_file({"/nowhere/old.wav"}, 3, 44100, {stored(placed(0, 0, 0, 0, 100), 64)}));
    auto relocate = [](char* name) -> std::int32_t {
        // Overwrites the name in the loader's buffer, at most 512 bytes, and returns 1 to accept
        // the new path.
        std::snprintf(name, 512, "%s", answer.c_str());
        return 1;
    };
    ASSERT_EQ(trvLoad(path("loc.kvm").c_str(), relocate, 128, 65535), 0);
    EXPECT_EQ(trvGetElemNumb(), 1);
    EXPECT_NE(trvIsWaveRegistered(moved.c_str()), 0u);
}

// A file refused while it is read leaves the loaded mix in place; the
// mix-changed flag ends cleared once the file could be opened.
TEST_F(MixFileTest, BadFilesLeaveTheMixAsItWas) {
    std::string good = path("good.kvm");
    one_element_mix();
    ASSERT_EQ(trvSave(good.data()), 0);
    trvClear();
    // The good file is loaded and then edited, so each refused load below must leave two elements
    // on the loaded sound, including the unsaved copy.
    ASSERT_EQ(trvLoad(good.c_str(), decline, 128, 65535), 0);
    Bytes whole = fixtures::read_file(good);
    add_copy_of_first_element();  // an unsaved edit
    const std::vector<TrvElemRecord> before = elements();
    const std::uint32_t sound = trvGetWaveInfo(0);
    const std::string wav = (files_ / "a.wav").string();

    Bytes huge_count = mix_file({}, 3, 44100, {}) + Bytes(10);
    // Offsets 6 to 8 are the low three bytes of the count word, right after the magic and the
    // 2-byte name count.
    huge_count[6] = huge_count[7] = huge_count[8] = std::byte{0xFF};  // 16.7 million elements claimed
    // A single name with a length of 513, one byte past the 512 the loader accepts.
    Bytes long_name = text("TRVM") + little_endian(1, 2) + little_endian(513, 2) + Bytes(513, std::byte{'x'});
    // The slice is 100 ms long but stretched four times, so 400 ms past 0xFFFFFF00 goes beyond
    // 2^32.
    TrvElemRecord stretched_past_the_end = placed(0, 0, 0xFFFFFF00, 0, 100);
    stretched_past_the_end.stretch_ratio = 4000;
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t code;
    } cases[] = {
        {"foreign", text("RIFF....WAVE"), trv::err_format},
        {"empty", Bytes{}, trv::err_format},
        {"truncated record", Bytes(whole.begin(), whole.end() - 1), trv::err_disk_read},
        {"truncated list", Bytes(whole.begin(), whole.begin() + 9), trv::err_disk_read},
        {"name over 512 bytes", long_name, trv::err_disk_read},
        {"huge element count", huge_count, trv::err_disk_read},
        {"version 4", mix_file({wav}, 4, 44100, {stored(placed(0, 0, 0, 0, 100), 64)}), trv::err_format},
        {"begin after end", mix_file({wav}, 3, 44100, {stored(placed(0, 0, 0, 500, 100), 64)}), trv::err_format},
        {"start + length past 2^32 ms", mix_file({wav}, 3, 44100, {stored(placed(0, 0, 0xFFFFFFF0, 0, 100), 64)}),
         trv::err_format},
        {"stretched past 2^32 ms", mix_file({wav}, 3, 44100, {stored(stretched_past_the_end, 64)}), trv::err_format},
    };
    for (const Case& c : cases) {
        fixtures::write_file(path("bad.kvm"), c.file);
        // Setting the flag beforehand shows that a refused but opened file still ends with the
        // flag cleared.
        engine().model.mix_changed = 1;
        EXPECT_EQ(trvLoad(path("bad.kvm").c_str(), decline, 128, 65535), c.code) << c.what;
        ASSERT_EQ(trvGetElemNumb(), 2) << c.what;
        // memcmp compares whole records, including the fields beyond the persistent 64 bytes.
        EXPECT_EQ(std::memcmp(elements().data(), before.data(), 2 * sizeof(TrvElemRecord)), 0) << c.what;
        EXPECT_EQ(trvGetWaveInfo(0), sound) << c.what;
        EXPECT_EQ(engine().model.sound_count, 1u) << c.what;
        EXPECT_EQ(trvIsMixChanged(), 0u) << c.what;
    }
    EXPECT_EQ(trvLoad(path("missing.kvm").c_str(), decline, 128, 65535), trv::err_disk_read);
    EXPECT_EQ(trvLoad(nullptr, decline, 128, 65535), trv::err_disk_read);
    add_copy_of_first_element();
    // After another edit, a file that cannot be opened must leave the changed flag set.
    EXPECT_EQ(trvLoad(path("missing.kvm").c_str(), decline, 128, 65535), trv::err_disk_read);
    EXPECT_EQ(trvIsMixChanged(), 1u) << "a file that cannot be opened changes nothing";
}

TEST_F(MixFileTest, FailedSaveKeepsThePreviousFile) {
    one_element_mix();
    std::string file = path("keep.kvm");
    ASSERT_EQ(trvSave(file.data()), 0);
    Bytes before = fixtures::read_file(file);
    add_copy_of_first_element();

    // mmio writes fail past the given count, and -1 lifts the limit again.
    platform::mmio::fail_writes_after(20);
    // The path goes into a copy because a failed trvSave clears the buffer it is given.
    std::string buffer = file;
    EXPECT_EQ(trvSave(buffer.data()), trv::err_disk_write);
    platform::mmio::fail_writes_after(-1);
    EXPECT_EQ(buffer[0], '\0') << "the caller's path is cleared";
    EXPECT_EQ(fixtures::read_file(file), before);
    EXPECT_EQ(trvIsMixChanged(), 1u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(config_)) ++files;
    // Counting entries in config_ shows that the failed save left no extra file behind.
    EXPECT_EQ(files, 3u) << "sounds, tmp and keep.kvm; no temporary file left";
}

TEST_F(MixFileTest, BothHalvesOfAFourChannelFileComeBack) {
    std::uint32_t first = 0, second = 0;
    std::string file = put("four.K4C", fixtures::k4c(fixtures::numbered_frames(44100, 8))).string();
    // Registering a four-channel file gives one handle for each pair of channels.
    ASSERT_EQ(trvRegisterK4CWave(file.c_str(), &first, &second), 0);
    TrvElemRecord on_first = placed(0, 0, 0, 0, 100), on_second = placed(0, 1, 0, 0, 100);
    on_first.sound = first;
    on_second.sound = second;
    ASSERT_EQ(trvAddElemDirect(on_first), 0);
    ASSERT_EQ(trvAddElemDirect(on_second), 0);
    std::string mix = path("k4c.kvm");
    ASSERT_EQ(trvSave(mix.data()), 0);
    ASSERT_EQ(trvLoad(mix.c_str(), decline, 128, 65535), 0);
    auto loaded = elements();
    ASSERT_EQ(loaded.size(), 2u);
    std::uint32_t halves[2];
    // trvGetK4CWave returns 1 for a registered file and gives back both handles, which the loaded
    // elements must match in order.
    ASSERT_EQ(trvGetK4CWave(file.c_str(), &halves[0], &halves[1]), 1);
    EXPECT_EQ(+loaded[0].sound, halves[0]) << "channels 1 and 2";
    EXPECT_EQ(+loaded[1].sound, halves[1]) << "channels 3 and 4";
}

}  // namespace
