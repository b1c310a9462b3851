#pragma once

// The volumes of the virtual devices, kept in software: the capture output
// and the "cdaudio" device scale the samples they pass by them. Device
// threads read them without a lock.

#include <atomic>
#include <cstdint>
#include <span>

#include "platform/devices.h"

namespace platform::devices::detail {

inline constexpr std::uint32_t virtual_auxiliary_count = 1;

// The volume of the virtual device at `index` among the virtual devices of
// its class; an index past them is the caller's error.
std::atomic<std::uint32_t>& software_volume(VolumeClass kind, std::uint32_t index);

// Scales the whole frames at the start of `samples` (8-bit unsigned, 16 or
// 24-bit signed PCM, one or two channels): the first channel by the left
// level, the second by the right. Other sample widths stay as they are.
void apply_volume(std::span<std::byte> samples, const PcmFormat& format, std::uint32_t volume);

}  // namespace platform::devices::detail
