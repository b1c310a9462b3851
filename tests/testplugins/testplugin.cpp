// A small effect plug-in for the host's tests. Compile definitions choose
// what it is:
//   TESTPLUGIN_ID             number in its name and mark, and the digit it
//                             appends to the first sample of each buffer
//   TESTPLUGIN_TAIL           a tail generator: sets the tail flag and fills
//                             silent buffers with a constant, instead of
//                             halving the samples
//   TESTPLUGIN_PRESET         exports the optional preset dialog entry point
//   TESTPLUGIN_WITHOUT_SAVERIFF, TESTPLUGIN_WITHOUT_DIALOG
//                             leave out an entry point / the parameter dialog
// The first sample of a buffer records the chain: each plug-in multiplies it
// by ten and adds its digit.

// std::ranges algorithms are left out on purpose: their function objects
// become unique symbols, which keep a library from unloading.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "testplugin_probe.h"

#ifndef TESTPLUGIN_ID
#error "TESTPLUGIN_ID must be defined"
#endif
#ifndef TESTPLUGIN_TAIL
#define TESTPLUGIN_TAIL 0
#endif

#define PLUGIN_VISIBLE __attribute__((visibility("default")))
#define PLUGIN_EXPORT extern "C" PLUGIN_VISIBLE

extern "C" {
PLUGIN_VISIBLE TestPluginProbe testPluginProbe{};

PLUGIN_VISIBLE extern const std::uint16_t trvDialogTemplates[];
#ifdef TESTPLUGIN_WITHOUT_DIALOG
const std::uint16_t trvDialogTemplates[] = {101, 0};
#else
const std::uint16_t trvDialogTemplates[] = {100, 101, 0};
#endif
}

namespace {

TestPluginProbe& probe = testPluginProbe;
constexpr int instance_count = 16;
constexpr std::int16_t tail_level = 1000;
constexpr const char* kind = TESTPLUGIN_TAIL ? "Tail" : "Gain";
constexpr const char* mark_kind = TESTPLUGIN_TAIL ? "TAIL" : "GAIN";

void record(const char* call, long value) {
    std::size_t used = std::strlen(probe.calls);
    std::snprintf(probe.calls + used, sizeof probe.calls - used, "%s %ld;", call, value);
}

bool valid(std::int32_t instance) { return instance >= 0 && instance < instance_count; }
std::uint16_t bit(std::int32_t instance) { return static_cast<std::uint16_t>(1u << instance); }

void set_mark(TrvFxInfo& info) {
    char text[sizeof info.mark + 1];
    std::snprintf(text, sizeof text, "%s %02d", mark_kind, TESTPLUGIN_ID);
    char padded[sizeof info.mark + 1];
    std::snprintf(padded, sizeof padded, "%-16s", text);
    std::memcpy(info.mark, padded, sizeof info.mark);
}

void process(std::span<std::int16_t> samples) {
    if (TESTPLUGIN_TAIL) {
        if (std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; }))
            std::fill(samples.begin(), samples.end(), tail_level);
    } else {
        for (auto& s : samples) s = static_cast<std::int16_t>(s / 2);
    }
}

}  // namespace

PLUGIN_EXPORT std::int32_t TRVFXINIT(TrvFxInfo* info) {
    probe = TestPluginProbe{};
    probe.info = info;
    probe.info_at_init = *info;
    probe.start_result = 1;
    probe.dialog_result = 1;
    std::snprintf(info->name, sizeof info->name, "%s %d", kind, TESTPLUGIN_ID);
    set_mark(*info);
    info->tail = TESTPLUGIN_TAIL;
    return 1;
}

PLUGIN_EXPORT std::int32_t TRVFXSTART(std::int32_t instance) {
    record("start", instance);
    if (valid(instance) && probe.start_result) probe.started_mask |= bit(instance);
    return probe.start_result;
}

PLUGIN_EXPORT void TRVFXSTOP(std::int32_t instance) {
    record("stop", instance);
    if (valid(instance)) probe.started_mask &= static_cast<std::uint16_t>(~bit(instance));
}

PLUGIN_EXPORT void TRVFXSET(std::int32_t parameter, std::int32_t) { record("set", parameter); }

PLUGIN_EXPORT std::int32_t TRVFXGET(std::int32_t parameter) {
    record("get", parameter);
    return 0;
}

PLUGIN_EXPORT void TRVFXFX(std::int32_t instance, std::int16_t* buffer, std::uint32_t length_bytes) {
    std::size_t count = length_bytes / sizeof(std::int16_t);
    if (!valid(instance) || !(probe.started_mask & bit(instance)) || count == 0) return;
    buffer[0] = static_cast<std::int16_t>(buffer[0] * 10 + TESTPLUGIN_ID % 10);
    process(std::span(buffer + 1, count - 1));
}

PLUGIN_EXPORT std::int32_t TRVFXDLGOPEN(std::int32_t instance) {
    record("dlgopen", instance);
    probe.dialog_parent = probe.info->parent_window;
    return probe.dialog_result;
}

PLUGIN_EXPORT void TRVFXDLGCLOSE(std::int32_t instance) { record("dlgclose", instance); }

PLUGIN_EXPORT void TRVFXLOCK(void) {
    int free_instance = 0;
    while (free_instance < instance_count && (probe.reserved_mask & bit(free_instance))) ++free_instance;
    if (free_instance < instance_count) probe.reserved_mask |= bit(free_instance);
    probe.info->locked_instance = free_instance < instance_count ? static_cast<std::uint16_t>(free_instance) : 0xFFFF;
    record("lock", probe.info->locked_instance);
}

PLUGIN_EXPORT void TRVFXRESET(std::int32_t instance) {
    record("reset", instance);
    if (valid(instance)) probe.reserved_mask &= static_cast<std::uint16_t>(~bit(instance));
}

PLUGIN_EXPORT std::int32_t TRVFXLOAD(std::uint32_t file) {
    record("load", file);
    return 1;
}

PLUGIN_EXPORT std::int32_t TRVFXSAVE(std::uint32_t file) {
    record("save", file);
    return 1;
}

PLUGIN_EXPORT void TRVFXFREQ(void) { record("freq", probe.info->sample_rate); }

PLUGIN_EXPORT std::int32_t TRVFXLOADRIFF(std::uint32_t file) {
    record("loadriff", file);
    return 1;
}

#ifndef TESTPLUGIN_WITHOUT_SAVERIFF
PLUGIN_EXPORT std::int32_t TRVFXSAVERIFF(std::uint32_t file) {
    record("saveriff", file);
    return 1;
}
#endif

#ifdef TESTPLUGIN_PRESET
PLUGIN_EXPORT void TRVFXPSTOPEN(std::int32_t instance) { record("preset", instance); }
#endif
