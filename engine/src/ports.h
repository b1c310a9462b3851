#pragma once

// The output ports: the device each one plays on and its play buffers.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/handles.h"
#include "platform/wave_io.h"
#include "trv_records.h"

namespace trv {

struct Engine;

inline constexpr std::size_t play_buffers_per_port = 30;
inline constexpr std::uint32_t no_device = 0xFFFFFFFF;

struct PlayBuffer {
    platform::wave::Header header;  // user: this record
    std::uint16_t port = 0;
    std::uint16_t index = 0;
    TrvBufferLevels levels{};
    platform::Handle data = 0;  // memory block: two 50 ms buffers (x 1.5 for 24-bit output)
    std::uint32_t data_size = 0;
    PlayBuffer* next = nullptr;  // refill queue link
    std::chrono::steady_clock::time_point due{};  // when its refill must be done, once handed back

    PlayBuffer() = default;
    PlayBuffer(const PlayBuffer&) = delete;
    PlayBuffer& operator=(const PlayBuffer&) = delete;
    ~PlayBuffer();
};

using PlayBuffers = std::vector<std::unique_ptr<PlayBuffer>>;

struct Port {
    std::uint32_t device = no_device;
    PlayBuffers buffers;  // empty while the port is unused
};

// The per-port record the playback driver works on while a device is open.
struct PortContext {
    TrvPcmFormat format{};
    std::recursive_mutex lock;
};

std::optional<PlayBuffers> make_play_buffers(const Engine& e, std::size_t port);
void free_play_buffers(Port& port);
std::int32_t reallocate_used_ports(Engine& e);

}  // namespace trv
