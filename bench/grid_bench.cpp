// The grid pane with a full mix: 2000 elements of eight sounds on 128 tracks.
// Painting the whole grid (all 128 rows) or a screen's worth into an image,
// with names or with waveforms, and opening that mix from its file.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/grid_geometry.h"
#include "core/grid_tools.h"
#include "core/mix_files.h"
#include "core/program_state.h"
#include "offscreen_main.h"
#include "open_engine.h"
#include "trvmix32.h"
#include "ui/grid_view.h"
#include "ui/wave_overviews.h"
#include "wave_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int element_count = 2000;
constexpr int sound_count = 8;
constexpr int tracks = 128;


// A folder of sounds of 1 to 8 seconds and the mix made of them.
class BenchMix {
public:
    BenchMix() : folder_(fs::temp_directory_path() / ("grid-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
        std::vector<std::uint32_t> sounds;
        for (int i = 0; i < sound_count; ++i) {
            const fs::path file = folder_ / ("sound" + std::to_string(i) + ".wav");
            std::vector<std::int16_t> samples(static_cast<std::size_t>(44100 * (i + 1)) * 2);
            for (std::size_t s = 0; s < samples.size(); ++s)
                samples[s] = static_cast<std::int16_t>((s * 37 % 2000) * (i + 1) * 3);
            kvmix::write_wave(file, 44100, 2, samples);
            std::uint32_t sound = 0;
            if (trvRegisterWave(file.c_str(), &sound) != 0) std::abort();
            sounds.push_back(sound);
        }
        for (int i = 0; i < element_count; ++i) {
            TrvElemRecord e{};
            trvInitEditElem(&e, sounds[static_cast<std::size_t>(i % sound_count)], 0);
            const std::uint32_t length = e.end;
            e.track = static_cast<std::uint16_t>(i % tracks);
            e.start = static_cast<std::uint32_t>(i / tracks) * 9000;
            e.end = e.start + length;
            e.flags = static_cast<std::uint16_t>(i % 4);
            trvAddElemDirect(e);
        }
        std::string path = (folder_ / "bench.KVM").string();
        if (trvSave(path.data()) != 0) std::abort();
    }
    ~BenchMix() { fs::remove_all(folder_); }
    BenchMix(const BenchMix&) = delete;
    BenchMix& operator=(const BenchMix&) = delete;
    fs::path mix() const { return folder_ / "bench.KVM"; }

private:
    fs::path folder_;
};

// rows: how many track rows the image holds; flags: the display flags.
void PaintGrid(benchmark::State& state) {
    OpenEngine engine;
    BenchMix mix;
    core::ProgramState program;
    program.settings.grdzoom = 16;  // 160 ms a pixel: the whole mix in 1000 pixels
    program.settings.grdwave = static_cast<std::int16_t>(state.range(1));
    ui::WaveOverviews overviews;
    ui::GridView view(program, overviews);
    const int rows = static_cast<int>(state.range(0));
    view.resize(1280, core::GridGeometry::ruler_height + rows * core::RowHeight::smallest);
    view.setPosition(60000);
    QImage image(view.size(), QImage::Format_RGB32);
    {
        QPainter warm_up(&image);
        view.paintGrid(warm_up);  // asks for the overviews
    }
    overviews.waitForAll();
    for (auto _ : state) {
        QPainter painter(&image);
        view.paintGrid(painter);
    }
    benchmark::DoNotOptimize(image.constBits());
}

// The mix in a grid of a screen's worth of rows, and an image to paint it into.
struct ScreenOfRows {
    static core::ProgramState zoomed() {
        core::ProgramState program;
        program.settings.grdzoom = 16;
        return program;
    }
    ScreenOfRows() : view(state, overviews) {
        view.resize(1280, core::GridGeometry::ruler_height + 20 * core::RowHeight::smallest);
        image = QImage(view.size(), QImage::Format_RGB32);
    }

    OpenEngine engine;
    BenchMix mix;
    core::ProgramState state = zoomed();
    ui::WaveOverviews overviews;
    ui::GridView view;
    QImage image;
};

// A screen's worth of rows where only the cursor's column moved.
void PaintCursorColumn(benchmark::State& state) {
    ScreenOfRows screen;
    std::uint32_t position = 0;
    for (auto _ : state) {
        position = (position + 160) % 150000;
        screen.view.setPosition(position);
        const auto x = static_cast<int>(screen.view.gridGeometry().x_of(position));
        QPainter painter(&screen.image);
        screen.view.paintGrid(painter, QRect(x - 1, 0, 3, screen.view.height()));
    }
}
BENCHMARK(PaintCursorColumn)->Unit(benchmark::kMillisecond);

BENCHMARK(PaintGrid)
    ->ArgNames({"rows", "flags"})
    ->Args({128, 16})
    ->Args({128, 17})
    ->Args({128, 18})
    ->Args({20, 16})
    ->Args({20, 17})
    ->Unit(benchmark::kMillisecond);

// The rubber band let go over half the tracks of the whole mix: the
// selection (range 0) alone, or with the repaint of a screen's worth of rows
// (range 1) that shows it.
void RubberBandSelect(benchmark::State& state) {
    ScreenOfRows screen;
    const bool repaint = state.range(0) != 0;
    const core::Band bands[2] = {{0, tracks / 2 - 1, 0, 200000}, {tracks / 2, tracks - 1, 0, 200000}};
    std::size_t selected = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        // Each band replaces the other's selection: every element changes.
        selected = core::select_in_band(bands[round++ % 2], core::BandMode::replace, trv_flag_selected);
        if (!repaint) continue;
        QPainter painter(&screen.image);
        screen.view.paintGrid(painter);
    }
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["elements"] = trvGetElemNumb();
}
BENCHMARK(RubberBandSelect)->ArgName("repaint")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void OpenMix(benchmark::State& state) {
    OpenEngine engine;
    BenchMix mix;
    const core::LocateSound none = [](const std::string&) -> std::optional<std::filesystem::path> { std::abort(); };
    for (auto _ : state) {
        trvClear();
        if (core::load_mix(mix.mix(), tracks, none) != 0) std::abort();
    }
    state.counters["elements"] = trvGetElemNumb();
}
BENCHMARK(OpenMix)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_offscreen_benchmarks(argc, argv); }
