#pragma once

// The real engine opened for one test, at 44100 Hz with four undo levels,
// and one registered sound of a second in the test's folder.

#include <gtest/gtest.h>

#include <vector>

#include "app_fixture.h"
#include "platform/windows.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace app_test {

class EngineTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        window_ = platform::windows::create([](auto, auto, auto, auto) { return platform::windows::LParam{0}; });
        TrvOpenRecord record{};
        ASSERT_EQ(trvOpen(window_, &record, 0, 4), 0);
        ASSERT_EQ(trvSetBaseWorkFreq(44100), 0);
        ASSERT_EQ(trvSetUndoLevel(4), 4);
        sound_ = sound_of("tone.wav", std::vector<std::int16_t>(44100 * 2, 4000));
        ASSERT_NE(sound_, 0u);
    }
    void TearDown() override {
        trvClose();
        platform::windows::destroy(window_);
        FolderTest::TearDown();
    }

    // A stereo sound at 44100 Hz of the samples, registered; 0 on failure.
    std::uint32_t sound_of(const char* name, const std::vector<std::int16_t>& samples) const {
        const auto file = folder / name;
        std::uint32_t sound = 0;
        if (!kvmix::write_wave(file, 44100, 2, samples) || trvRegisterWave(file.c_str(), &sound) != 0) {
            ADD_FAILURE() << "cannot register " << name;
            return 0;
        }
        return sound;
    }

    platform::windows::Hwnd window_ = 0;
    std::uint32_t sound_ = 0;
};

}  // namespace app_test
