#pragma once

// The engine's settings: the mix settings the kernel applies, and the
// configuration of devices, transport and processing.

#include <array>
#include <cstdint>
#include <string>

#include "mix_snapshot.h"
#include "ports.h"
#include "shared_value.h"
#include "trv_records.h"

namespace trv {

struct Arrangement {
    const TrvArrangeSegment* segments = nullptr;  // the caller's
    std::uint16_t count = 0;
    std::uint16_t index = 0;
};

// The mix settings (the base) are what the kernel and the fill apply; the
// rest configures devices, transport and processing.
struct Settings : MixSettings {
    std::uint32_t midi_in = no_device;
    std::uint32_t midi_out = no_device;
    std::uint32_t wave_in = no_device;
    std::array<Port, max_ports> ports;
    std::uint32_t play_status = 0;
    // Changes reallocate the play buffers: only made while nothing plays.
    std::uint32_t output_resolution = 16;
    std::uint32_t output_buffer_method = 0;
    std::uint32_t internal_timer = 1;
    std::uint32_t timer_period = 0;
    std::uint32_t play_buffer_count = 4;
    SharedValue<std::uint32_t> notify_mask = 0xFFFF;  // read by every thread that notifies
    std::uint32_t sequencer_window = 0;
    Arrangement arrangement;
    ProcessingParams element_processing;
    std::string temp_path;  // working copies go here when set (trvSetTempPath)
};

}  // namespace trv
