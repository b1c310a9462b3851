// The engine report (kvmix without arguments) and the mix listing (kvmix info).

#include <cstdio>
#include <string>

#include "commands.h"
#include "mix_building.h"
#include "platform/devices.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "session.h"
#include "trvfx32.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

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

constexpr std::int32_t work_frequency = 44100;

void report_settings() {
    std::printf("Work frequency: %d Hz, 16-bit stereo, 10 ms blocks, 50 ms buffers\n", work_frequency);
    std::printf("Output resolution: %u bits\n", trvGetOutputRes());
    std::printf("Volume law: %s\n", trvGetVolMode() ? "square" : "linear");
    std::printf("File read buffer: %u bytes\n", trvGetFileOpenBufSize());
    std::printf("Wave-out port 0: device %d\n", static_cast<int>(trvGetPort(3)));
    char text[32];
    trvGetVolText(64, text);
    std::printf("Volume 64 reads %s\n", text);
}

void report_effects() {
    int count = trvFXGetNumber();
    std::printf("Effects loaded: %d\n", count);
    for (int slot = 0; slot < count; ++slot) {
        char name[32] = {};
        std::uint8_t mark[17] = {};
        trvFXGetName(static_cast<std::uint32_t>(slot), name);
        trvFXGetMark(static_cast<std::uint32_t>(slot), mark);
        std::printf("  %2d  %-24s [%.16s]\n", slot, name, reinterpret_cast<char*>(mark));
    }
}

std::uint32_t engine_sound_count() {
    std::uint32_t count = 0;
    while (trvGetWaveInfo(count)) ++count;
    return count;
}

void print_sounds() {
    std::printf("Sounds:\n  %-4s %-8s %-5s %-4s %-10s %s\n", "#", "rate", "chan", "bits", "length ms", "file");
    for (std::uint32_t i = 0; std::uint32_t sound = trvGetWaveInfo(i); ++i) {
        platform::memory::Locked record{sound};
        const auto* r = record.as<TrvSoundRecord>();
        std::uint32_t length = 0;
        trvTimeOfWave(sound, 1, &length);
        std::printf("  %-4u %-8u %-5u %-4u %-10u %s\n", i, r->format.samples_per_second, r->format.channels,
                    r->format.bits_per_sample, length, sound_name(sound).c_str());
    }
}

void print_elements() {
    std::printf("Elements:\n  %-4s %-5s %-5s %-10s %-10s %-10s %-10s %-6s %s\n", "#", "track", "sound", "start",
                "end", "in sound", "to", "ratio", "flags");
    for (std::int32_t i = 0; i < trvGetElemNumb(); ++i) {
        TrvElemRecord e;
        trvGetElemInfo(&e, i);
        std::printf("  %-4d %-5u %-5d %-10u %-10u %-10u %-10u %-6u %s%s%s\n", i, unsigned{e.track},
                    trvGetWaveIndex(e.sound), unsigned{e.start}, unsigned{e.real_end}, unsigned{e.begin_in_sound},
                    unsigned{e.end_in_sound}, unsigned{e.stretch_ratio}, e.flags & trv_flag_real_time ? "play " : "",
                    e.flags & trv_flag_selected ? "selected " : "", e.flags & trv_flag_locked ? "locked" : "");
    }
}

}  // namespace

int show_info(Arguments arguments) {
    const std::string mix = CommandLine::parse(arguments, {}).positional(1, 1, "MIX.KVM")[0];
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    if (std::int32_t error = load_mix(mix)) return report_error(mix, error);
    std::printf("Mix %s: %u sounds, %d elements, %u..%u ms\n", mix.c_str(), engine_sound_count(), trvGetElemNumb(),
                trvGetElemNumb() ? trvBegOfTrackPos() : 0u, trvEndOfTrackPos());
    print_sounds();
    print_elements();
    return 0;
}

int report_engine() {
    EngineSession session(EngineSession::Effects::load);
    if (!session) return 1;
    std::printf("Mix engine version %d\n", trvVersion());
    std::printf("Settings: %s\n", platform::profile::config_dir().c_str());
    if (std::int32_t error = trvSetBaseWorkFreq(work_frequency))
        std::fprintf(stderr, "kvmix: work frequency: code %d\n", error);
    if (std::int32_t error = trvSetPort(3, platform::devices::virtual_realtime_output))
        std::fprintf(stderr, "kvmix: port 0: code %d\n", error);
    report_settings();
    report_devices();
    report_effects();
    return 0;
}

}  // namespace kvmix
