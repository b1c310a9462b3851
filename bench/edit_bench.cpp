// The Edit menu's paste of 500 elements from the element clipboard, after
// its undo point, and the undo that takes it back.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/element_clipboard.h"
#include "core/element_edits.h"
#include "core/prompts.h"
#include "open_engine.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace {

namespace fs = std::filesystem;

// A mix of 500 selected elements of one sound over 100 tracks, copied to a
// clipboard.
class SelectedMix {
public:
    explicit SelectedMix(std::int64_t elements) {
        file_ = fs::temp_directory_path() / "edit-bench-tone.wav";
        if (!kvmix::write_wave(file_, 44100, 2, std::vector<std::int16_t>(44100 * 2, 4000))) std::abort();
        std::uint32_t sound = 0;
        if (trvRegisterWave(file_.c_str(), &sound) != 0) std::abort();
        for (std::int64_t i = 0; i < elements; ++i) {
            TrvElemRecord e{};
            trvInitEditElem(&e, sound, 0);
            e.track = static_cast<std::uint16_t>(i % 100);
            e.start = static_cast<std::uint32_t>(i / 100 * 1500);
            e.end += e.start;
            e.flags = trv_flag_selected;
            trvAddElemDirect(e);
        }
        clipboard = core::ElementClipboard::of_selection(0);
    }
    ~SelectedMix() {
        trvClear();
        fs::remove(file_);
    }
    core::ElementClipboard clipboard;

private:
    fs::path file_;
};

void paste(const core::ElementClipboard& clipboard, core::Prompter& prompter) {
    const auto pasting = clipboard.paste(60000, 0);
    core::undoable_change(prompter, [&] { return core::apply(pasting.change); });
}

void PasteElements(benchmark::State& state) {
    OpenEngine engine;
    SelectedMix mix(state.range(0));
    core::ScriptedPrompter prompter;
    for (auto _ : state) {
        paste(mix.clipboard, prompter);
        state.PauseTiming();
        trvUndoRedo(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PasteElements)->Arg(500);

void UndoPaste(benchmark::State& state) {
    OpenEngine engine;
    SelectedMix mix(state.range(0));
    core::ScriptedPrompter prompter;
    for (auto _ : state) {
        state.PauseTiming();
        paste(mix.clipboard, prompter);
        state.ResumeTiming();
        trvUndoRedo(0);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Each iteration pastes again untimed (80 ms): a fixed count keeps the run short.
BENCHMARK(UndoPaste)->Arg(500)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
