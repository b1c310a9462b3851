// kvmix: the mix engine from the command line. Opens the engine, reports its
// version, settings, devices and the loaded effects.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/devices.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/windows.h"
#include "trvfx32.h"
#include "trvmix32.h"

namespace {

namespace win = platform::windows;

// Lists every wave-out device with whether trvCheckPort(3, i) returns 0, then the wave-in devices
// by name only.
void report_devices() {
    namespace dev = platform::devices;
    std::printf("Wave-out devices:\n");
    auto outputs = dev::wave_outputs();
    for (std::size_t i = 0; i < outputs.size(); ++i)
        std::printf("  %zu  %-36s %s\n", i, outputs[i].name.c_str(),
                    trvCheckPort(3, static_cast<std::uint32_t>(i)) == 0 ? "usable" : "not usable");
    std::printf("Wave-in devices:\n");
    auto inputs = dev::wave_inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) std::printf("  %zu  %s\n", i, inputs[i].name.c_str());
}

// The rate passed to trvSetBaseWorkFreq and printed in the settings, so the two agree.
constexpr std::int32_t work_frequency = 44100;

// Reads the settings back from the opened engine; only the first line is fixed text.
void report_settings() {
    std::printf("Work frequency: %d Hz, 16-bit stereo, 10 ms blocks, 50 ms buffers\n", work_frequency);
    std::printf("Output resolution: %u bits\n", trvGetOutputRes());
    std::printf("Volume law: %s\n", trvGetVolMode() ? "square" : "linear");
    std::printf("File read buffer: %u bytes\n", trvGetFileOpenBufSize());
    std::printf("Wave-out port 0: device %d\n", static_cast<int>(trvGetPort(3)));
    // 32 bytes given to trvGetVolText for the text of volume 64.
    char text[32];
    trvGetVolText(64, text);
    std::printf("Volume 64 reads %s\n", text);
}

// Effect slots run from 0 to one below trvFXGetNumber; each name and mark buffer starts zeroed.
void report_effects() {
    int count = trvFXGetNumber();
    std::printf("Effects loaded: %d\n", count);
    for (int slot = 0; slot < count; ++slot) {
        char name[32] = {};
        std::uint8_t mark[17] = {};
        trvFXGetName(static_cast<std::uint32_t>(slot), name);
        trvFXGetMark(static_cast<std::uint32_t>(slot), mark);
        // %.16s prints at most 16 bytes of the mark, and its 17th byte stays zero.
        std::printf("  %2d  %-24s [%.16s]\n", slot, name, reinterpret_cast<char*>(mark));
    }
}

}  // namespace

// Opens the engine on a window whose procedure answers 0 to every message, applies the work
// frequency and port, prints the reports, then closes the engine before destroying the window it
// was given.
int main() {
    win::Hwnd window = win::create([](win::Hwnd, std::uint32_t, win::WParam, win::LParam) -> win::LParam { return 0; },
                                   "kvmix");
    TrvOpenRecord record{};
    record.language = 'E';
    std::int32_t result = trvOpen(window, &record, 1, 4);
    // A failed open ends the program with 1 and the engine's error text.
    if (result != 0) {
        std::fprintf(stderr, "kvmix: the engine did not open: %s (code %d)\n",
                     std::string(trv::error_text(result)).c_str(), result);
        return 1;
    }
    std::printf("Mix engine version %d\n", trvVersion());
    std::printf("Settings: %s\n", platform::profile::config_dir().c_str());
    // Failures of the two settings are reported but do not stop the reports.
    if (std::int32_t error = trvSetBaseWorkFreq(work_frequency))
        std::fprintf(stderr, "kvmix: work frequency: code %d\n", error);
    if (std::int32_t error = trvSetPort(3, platform::devices::virtual_realtime_output))
        std::fprintf(stderr, "kvmix: port 0: code %d\n", error);
    report_settings();
    report_devices();
    report_effects();
    trvClose();
    win::destroy(window);
    return 0;
}
