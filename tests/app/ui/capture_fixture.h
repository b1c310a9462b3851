#pragma once

// Plays heard on the capture device, compared with the engine's render: a
// sound whose every frame differs from its neighbours, the render of a
// stretch of the mix and the sample data of a wave file.

#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "application_fixture.h"
#include "media_fixtures.h"
#include "platform/devices.h"
#include "platform/wave_io.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace app_test {

inline constexpr std::int32_t wave_out_port_0 = 3;
inline constexpr std::uint16_t all_stages = 0xFFFF;
inline constexpr int play_timeout_ms = 10000;

inline std::string wave_data(const fs::path& file) {
    auto wave = media_fixtures::read_wave(file);
    return wave ? std::string(wave->data.begin(), wave->data.end()) : std::string{};
}

// A stereo sound whose every frame differs from its neighbours: a play that
// starts or repeats at the wrong place does not match the render.
inline fs::path writeRamp(const ProgramRun& run, const std::string& name, int ms, int step) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(44100 * ms / 1000) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i / 2 * step % 20000) - 10000);
    const fs::path file = run.folder() / name;
    kvmix::write_wave(file, 44100, 2, samples);
    return file;
}

inline std::string render(const fs::path& file, std::uint32_t start, std::uint32_t end) {
    return trvRemixSelBetweenPos(file.c_str(), start, end, all_stages) == 0 ? wave_data(file) : std::string{};
}

// Plays go to the capture device, which writes them into the file.
inline void captureInto(const fs::path& file) {
    QCOMPARE(trvSetPort(wave_out_port_0, platform::devices::virtual_capture_output), 0);
    platform::wave::set_capture_file(file);
}

}  // namespace app_test
