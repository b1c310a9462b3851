// The Edit Elements pane's picture of a one-hour sound: painting the
// waveform into an image at zooms from the whole hour down to a fraction of
// a sample a column, once the sound's overview exists. Each paint moves the
// view, so the fine zooms read their frames from the file every time.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/element_editing.h"
#include "core/wave_view.h"
#include "offscreen_main.h"
#include "open_engine.h"
#include "platform/wave_header.h"
#include "trvmix32.h"
#include "ui/element_wave_area.h"
#include "ui/wave_overviews.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t frequency = 44100;
constexpr std::uint32_t hour_ms = 3600 * 1000;
constexpr std::uint64_t hour_bytes = std::uint64_t{frequency} * 3600 * 4;

// A stereo 16-bit sound of an hour: a header, then a sparse stretch of
// silence that costs no disk space, with a loud minute in its middle where
// the finer views look.
class HourSound {
public:
    HourSound() : folder_(fs::temp_directory_path() / ("element-wave-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
        const fs::path file = folder_ / "hour.wav";
        {
            const TrvPcmFormat format{1, 2, frequency, frequency * 4, 4, 16};
            const auto header = platform::wave::pcm_header(format, static_cast<std::uint32_t>(hour_bytes));
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        }
        fs::resize_file(file, platform::wave::pcm_header_bytes + hour_bytes);
        {
            std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(platform::wave::pcm_header_bytes + hour_bytes / 2 -
                                                  std::uint64_t{30} * frequency * 4));
            std::string minute(std::size_t{60} * frequency * 4, '\0');
            for (std::size_t i = 0; i + 1 < minute.size(); i += 2) {
                const auto sample = static_cast<std::uint16_t>((i * 37 % 60000) - 30000);
                minute[i] = static_cast<char>(sample & 0xFF);
                minute[i + 1] = static_cast<char>(sample >> 8);
            }
            out.write(minute.data(), static_cast<std::streamsize>(minute.size()));
        }
        if (trvRegisterWave(file.c_str(), &sound) != 0) std::abort();
    }
    ~HourSound() { fs::remove_all(folder_); }
    HourSound(const HourSound&) = delete;
    HourSound& operator=(const HourSound&) = delete;

    std::uint32_t sound = 0;

private:
    fs::path folder_;
};

// range 0: the zoom's divider, range 1: its multiplier.
void PaintHourWaveform(benchmark::State& state) {
    OpenEngine engine;
    HourSound hour;
    ui::WaveOverviews overviews;
    ui::ElementWaveArea area(overviews);
    area.resize(1200, 150);
    TrvElemRecord element{};
    if (trvInitEditElem(&element, hour.sound, 0) == 0) std::abort();
    ui::ElementWaveArea::Picture picture;
    picture.element = element;
    picture.zoom = core::WaveZoom::of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    picture.colour = Qt::darkCyan;
    picture.work_frequency = frequency;
    QImage image(area.size(), QImage::Format_RGB32);
    overviews.find(hour.sound);
    overviews.waitForAll();
    const std::uint32_t starts[2] = {hour_ms / 2, hour_ms / 2 + 7};
    std::size_t round = 0;
    for (auto _ : state) {
        picture.view.start = picture.zoom.divider >= 256 ? 0 : starts[round++ % 2];
        area.show(picture);
        area.render(&image);
    }
    state.counters["ms_shown"] = picture.zoom.span(area.width());
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(PaintHourWaveform)
    ->ArgNames({"divider", "multiplier"})
    ->Args({4096, 1})
    ->Args({256, 1})
    ->Args({16, 1})
    ->Args({1, 1})
    ->Args({1, 16})
    ->Args({1, 1024})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_offscreen_benchmarks(argc, argv); }
