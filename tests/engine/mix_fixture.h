/*
 * Gives engine tests a fixture that sets all 128 tracks to fixed defaults, builds 16-bit stereo
 * sounds from per-sample functions, registers them as WAV files, places them on tracks and renders
 * a stretch of the mix back into samples. SetUp must run before add_sound and place, since both go
 * through the engine the base fixture opens. render writes into the test's own folder, and
 * samples_of reads that file back.
 */
#pragma once

// A mix built from synthesised sounds, with the application's track
// defaults, rendered through the engine's own render functions.

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "wave_fixtures.h"

class MixTest : public SoundTest {
public:
    using Frames = std::vector<std::int16_t>;  // interleaved stereo

protected:
    void SetUp() override {
        SoundTest::SetUp();
        // Each track gets port 0 from the zeroed array; the fills below give every one of the 128
        // tracks volume 128, balance 64 and enable flag 1.
        std::array<std::uint8_t, 128> ports{}, volumes{}, balances{}, enables{};
        volumes.fill(128);
        balances.fill(64);
        enables.fill(1);
        trvSetTrackMap(ports.data(), 128);
        trvSetTrackVol(volumes.data(), 128);
        trvSetTrackPan(balances.data(), 128);
        trvSetTrackEna(enables.data(), 128);
    }

    // Calls sample(frame, channel) with channel 0 and then 1, so sample(i, c) lands at index 2 * i
    // + c of the interleaved result.
    static Frames frames_of(std::size_t count, const std::function<std::int16_t(std::size_t, int)>& sample) {
        Frames frames(2 * count);
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c) frames[2 * i + c] = sample(i, c);
        return frames;
    }

    static Frames constant(std::size_t count, std::int16_t value) {
        return frames_of(count, [value](std::size_t, int) { return value; });
    }

    // Copies the frames' raw bytes, two per sample, into the data of a 16-bit stereo WAV at rate,
    // writes it under name and registers it. A failed registration fails the test and returns 0.
    std::uint32_t add_sound(const std::string& name, const Frames& frames, std::uint32_t rate = 44100) {
        fixtures::Bytes data(frames.size() * 2);
        std::memcpy(data.data(), frames.data(), data.size());
        std::uint32_t sound = 0;
        EXPECT_EQ(trvRegisterWave(put(name, fixtures::wav(fixtures::format(2, rate, 16), data)).c_str(), &sound), 0);
        return sound;
    }

    // Places the whole sound on a track; `edit` adjusts the record first.
    std::int32_t place(std::uint32_t sound, std::uint16_t track, std::uint32_t start,
                       const std::function<void(TrvElemRecord&)>& edit = {}) {
        TrvElemRecord element{};
        trvInitEditElem(&element, sound, 0);
        element.track = track;
        // Moves the element but keeps the length trvInitEditElem gave the whole sound: a span of 0
        // to 100 placed at 500 ends at 600. end is set first because it reads the old start.
        element.end = start + (element.end - element.start);
        element.start = start;
        element.flags = trv_flag_real_time;
        // edit runs after the defaults so it can override the flags or set a stretch, and
        // trvCalcRealEnd runs after it so the real end reflects those changes.
        if (edit) edit(element);
        trvCalcRealEnd(&element);
        return trvAddElemDirect(element);
    }

    static Frames samples_of(const std::filesystem::path& file) {
        fixtures::Bytes data = fixtures::wav_data(file);
        // The division drops an odd trailing byte of the data chunk.
        Frames frames(data.size() / 2);
        std::memcpy(frames.data(), data.data(), frames.size() * 2);
        return frames;
    }

    // Renders [start, end) with the given stages into a file of the test's.
    Frames render(std::uint32_t start, std::uint32_t end, std::uint16_t stages = 0xFFFF) {
        const std::filesystem::path out = files_ / "render.wav";
        // stages defaults to all bits set; a nonzero result fails the test, but the file is still
        // read back.
        EXPECT_EQ(trvRemixSelBetweenPos(out.c_str(), start, end, stages), 0);
        return samples_of(out);
    }

    static TrvSoundRecord rendered(std::size_t which = 0) {
        // The record is copied out while its memory is locked, so the returned value stays usable
        // after the lock ends.
        platform::memory::Locked locked{trv::engine().render.working_sounds[which]};
        return *locked.as<TrvSoundRecord>();
    }
};
