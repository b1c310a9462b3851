// The engine report (kvmix without arguments) and the mix listing (kvmix info).

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "json.h"
#include "mix_building.h"
#include "platform/devices.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "project.h"
#include "session.h"
#include "trvfx32.h"
#include "trvmix32.h"

namespace kvmix {
namespace {

// Wave-out devices are checked with trvCheckPort(3, i), the same 3 that report_settings and
// report_engine use for what they print as port 0. Wave-in devices are only named.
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

// Set in report_engine before report_settings prints it.
constexpr std::int32_t work_frequency = 44100;

void report_settings() {
    // Only the frequency comes from the constant here; the rest of this line is fixed text and is
    // not read from the engine.
    std::printf("Work frequency: %d Hz, 16-bit stereo, 10 ms blocks, 50 ms buffers\n", work_frequency);
    std::printf("Output resolution: %u bits\n", trvGetOutputRes());
    std::printf("Volume law: %s\n", trvGetVolMode() ? "square" : "linear");
    std::printf("File read buffer: %u bytes\n", trvGetFileOpenBufSize());
    std::printf("Wave-out port 0: device %d\n", static_cast<int>(trvGetPort(3)));
    char text[32];
    // The volume text for level 64 is written into a 32-byte buffer.
    trvGetVolText(64, text);
    std::printf("Volume 64 reads %s\n", text);
}

void report_effects() {
    int count = trvFXGetNumber();
    std::printf("Effects loaded: %d\n", count);
    for (int slot = 0; slot < count; ++slot) {
        char name[32] = {};
        // 17 zeroed bytes, printed with %.16s, so at most 16 characters are shown even if the
        // first 16 hold no terminator.
        std::uint8_t mark[17] = {};
        trvFXGetName(static_cast<std::uint32_t>(slot), name);
        trvFXGetMark(static_cast<std::uint32_t>(slot), mark);
        std::printf("  %2d  %-24s [%.16s]\n", slot, name, reinterpret_cast<char*>(mark));
    }
}

// A registered sound as the listings show it.
struct SoundFacts {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t length_ms = 0;
    std::string file;
    std::optional<std::string> working_copy;  // when the engine plays a converted copy
};

// Locks the sound's record to read its format, asks the engine for its length, and reports a
// working copy only when the engine's path differs from the sound's name.
SoundFacts facts_of(std::uint32_t sound) {
    platform::memory::Locked record{sound};
    const auto* r = record.as<TrvSoundRecord>();
    SoundFacts facts{r->format.samples_per_second, r->format.channels, r->format.bits_per_sample, 0,
                     sound_name(sound), std::nullopt};
    trvTimeOfWave(sound, 1, &facts.length_ms);
    // strnlen limits the read to the array, so a path filling the array without a terminator is
    // taken whole.
    const std::string working(r->working_path, strnlen(r->working_path, sizeof r->working_path));
    if (working != facts.file) facts.working_copy = working;
    return facts;
}

std::vector<TrvElemRecord> elements() {
    // A negative element count is treated as 0.
    std::vector<TrvElemRecord> all(static_cast<std::size_t>(std::max(trvGetElemNumb(), 0)));
    for (std::size_t i = 0; i < all.size(); ++i) trvGetElemInfo(&all[i], static_cast<std::int32_t>(i));
    return all;
}

void print_sounds(const Console& console) {
    std::printf("Sounds:\n  %-4s %-8s %-5s %-4s %-10s %s\n", "#", "rate", "chan", "bits", "length ms", "file");
    // The loop stops at the first index for which trvGetWaveInfo returns 0.
    for (std::uint32_t i = 0; std::uint32_t sound = trvGetWaveInfo(i); ++i) {
        const SoundFacts f = facts_of(sound);
        std::printf("  %-4u %-8u %-5u %-4u %-10u %s\n", i, f.rate, unsigned{f.channels}, unsigned{f.bits}, f.length_ms,
                    f.file.c_str());
        // The working copy is shown only at verbose level.
        if (console.verbose() && f.working_copy) std::printf("       working copy: %s\n", f.working_copy->c_str());
    }
}

void print_elements() {
    std::printf("Elements:\n  %-4s %-5s %-5s %-10s %-10s %-10s %-10s %-6s %s\n", "#", "track", "sound", "start",
                "end", "in sound", "to", "ratio", "flags");
    int i = 0;
    for (const TrvElemRecord& e : elements()) {
        std::printf("  %-4d %-5u %-5d %-10u %-10u %-10u %-10u %-6u %s%s%s\n", i++, unsigned{e.track},
                    trvGetWaveIndex(e.sound), unsigned{e.start}, unsigned{e.real_end}, unsigned{e.begin_in_sound},
                    unsigned{e.end_in_sound}, unsigned{e.stretch_ratio}, e.flags & trv_flag_real_time ? "play " : "",
                    e.flags & trv_flag_selected ? "selected " : "", e.flags & trv_flag_locked ? "locked" : "");
    }
}

void write_sounds(JsonWriter& json) {
    json.key("sounds").begin_array();
    for (std::uint32_t i = 0; std::uint32_t sound = trvGetWaveInfo(i); ++i) {
        const SoundFacts f = facts_of(sound);
        json.begin_object().key("index").number(i).key("file").string(f.file).key("rate").number(f.rate);
        json.key("channels").number(f.channels).key("bits").number(f.bits).key("length_ms").number(f.length_ms);
        json.key("working_copy");
        // JSON null when the engine plays the file itself.
        f.working_copy ? json.string(*f.working_copy) : json.null();
        json.end_object();
    }
    json.end_array();
}

void write_elements(JsonWriter& json) {
    json.key("elements").begin_array();
    int i = 0;
    for (const TrvElemRecord& e : elements()) {
        json.begin_object().key("index").number(i++).key("track").number(e.track);
        json.key("sound").number(trvGetWaveIndex(e.sound)).key("start_ms").number(e.start);
        json.key("end_ms").number(e.real_end).key("begin_in_sound_ms").number(e.begin_in_sound);
        json.key("end_in_sound_ms").number(e.end_in_sound).key("stretch_ratio").number(e.stretch_ratio);
        json.key("play").boolean(e.flags & trv_flag_real_time).key("selected").boolean(e.flags & trv_flag_selected);
        json.key("locked").boolean(e.flags & trv_flag_locked).end_object();
    }
    json.end_array();
}

void write_mix(const std::string& mix) {
    JsonWriter json;
    json.begin_object().key("mix").string(mix);
    // first_ms is 0 when the mix has no elements.
    json.key("first_ms").number(trvGetElemNumb() ? trvBegOfTrackPos() : 0).key("last_ms").number(trvEndOfTrackPos());
    write_sounds(json);
    write_elements(json);
    json.end_object();
    std::printf("%s\n", json.text().c_str());
}

constexpr std::array<OptionSpec, 1> info_options{{{"--json", false}}};

}  // namespace

int show_info(Arguments arguments) {
    const CommandLine line = CommandLine::parse(arguments, info_options);
    const std::string mix = line.positional(1, 1, "MIX.KVM")[0];
    // Project files are handed off before any engine is opened.
    if (is_project_file(mix)) return show_project_info(mix, line.has("--json"));
    const Console console(line.verbosity());
    EngineSession session(EngineSession::Effects::skip);
    if (!session) return 1;
    if (std::int32_t error = load_mix(mix, console)) return report_error(mix, error);
    if (line.has("--json")) {
        write_mix(mix);
        return 0;
    }
    std::printf("Mix %s: %s\n", mix.c_str(), mix_summary().c_str());
    print_sounds(console);
    print_elements();
    return 0;
}

int report_engine(Arguments arguments) {
    // Accepts no options and no positional arguments.
    CommandLine::parse(arguments, {}).positional(0, 0, "");
    EngineSession session(EngineSession::Effects::load);
    if (!session) return 1;
    std::printf("Mix engine version %d\n", trvVersion());
    std::printf("Settings: %s\n", platform::profile::config_dir().c_str());
    // Setup errors are printed but not fatal: the report goes on and the exit status stays 0.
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
