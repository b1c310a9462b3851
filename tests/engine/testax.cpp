// Stands in for the outside track-processor library: records the engine's
// calls and inverts the samples it is asked to process.

#include "platform/export.h"
#include "testax.h"

namespace {
// The one record every export writes; testax_state hands out its address, so tests read the
// counters and can set failure before the engine calls in.
TestaxState state;
}

#define TESTAX_EXPORT extern "C" TRV_EXPORT_SYMBOL

TESTAX_EXPORT TestaxState* testax_state() { return &state; }

TESTAX_EXPORT std::int32_t trvax_1(std::int32_t argument, TrvAxTrackFlags* flags) {
    // Starting wipes the whole record, so counters and failure from an earlier start never carry
    // over. A refused argument is still recorded, but starts stays 0 and flags stays null.
    state = TestaxState{};
    state.start_argument = argument;
    if (argument == testax_refused_argument) return 0;
    state.starts = 1;
    state.flags = flags;
    return 1;
}
TESTAX_EXPORT void trvax_2() {
    ++state.exits;
    state.flags = nullptr;
}
TESTAX_EXPORT void trvax_3(std::uint32_t rate) { state.rate = rate; }
TESTAX_EXPORT void trvax_4(std::uint32_t bytes) { state.buffer_bytes = bytes; }
TESTAX_EXPORT void trvax_5(std::uint32_t, std::uint32_t) { ++state.begins; }
TESTAX_EXPORT std::int32_t trvax_6(std::uint32_t, std::uint32_t, std::int16_t* frames, std::uint32_t length_bytes) {
    ++state.processed;
    // A set failure is returned with the call still counted and the frames left as they were.
    if (state.failure) return state.failure;
    // Each 16-bit sample is negated; an odd last byte of length_bytes is left alone.
    for (std::uint32_t i = 0; i < length_bytes / 2; ++i) frames[i] = static_cast<std::int16_t>(-frames[i]);
    return 0;
}
TESTAX_EXPORT void trvax_7(std::uint32_t, std::uint32_t) { ++state.ends; }
TESTAX_EXPORT void trvax_8(std::uint32_t, std::int32_t) {}

// The entries the engine does not call.
#define TESTAX_SPARE(n) \
    TESTAX_EXPORT std::int32_t trvax_##n() { return 0; }
// Defining TESTAX_INCOMPLETE leaves trvax_28 out of the library.
TESTAX_SPARE(9)
TESTAX_SPARE(10)
TESTAX_SPARE(11)
TESTAX_SPARE(12)
TESTAX_SPARE(13)
TESTAX_SPARE(14)
TESTAX_SPARE(15)
TESTAX_SPARE(16)
TESTAX_SPARE(17)
TESTAX_SPARE(18)
TESTAX_SPARE(19)
TESTAX_SPARE(20)
TESTAX_SPARE(21)
TESTAX_SPARE(22)
TESTAX_SPARE(23)
TESTAX_SPARE(24)
TESTAX_SPARE(25)
TESTAX_SPARE(26)
TESTAX_SPARE(27)
#ifndef TESTAX_INCOMPLETE
TESTAX_SPARE(28)
#endif
