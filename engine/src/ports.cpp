/*
 * Keeps the port settings behind the trv port calls. MIDI in, MIDI out and wave in store only a
 * device number, while each wave-out port also owns a set of play buffers sized from the work
 * buffer and the output resolution. trvSetPort builds a port's buffers before it records the
 * device, and setting no_device leaves the port with no buffers. reallocate_used_ports rebuilds
 * the buffers of every port that has a device, all or nothing. The volume and mono calls write
 * settings and publish a snapshot of them, and trvTestInOutPort asks each used device whether it
 * accepts the play format.
 */
#include "ports.h"

#include <algorithm>

#include "elements.h"
#include "engine.h"
#include "platform/devices.h"
#include "platform/memory.h"

namespace trv {
namespace {

constexpr std::int32_t kind_midi_in = 0;
constexpr std::int32_t kind_midi_out = 1;
constexpr std::int32_t kind_wave_in = 2;
constexpr std::int32_t kind_first_wave_out = 3;

// Wave-out kinds come after the three fixed kinds: kind 3 is port 0 and kind 3 + max_ports - 1 is
// the last port. Any other kind, including a negative one, has no port.
std::optional<std::size_t> wave_out_port(std::int32_t kind) {
    if (kind < kind_first_wave_out || kind >= kind_first_wave_out + static_cast<std::int32_t>(max_ports))
        return std::nullopt;
    return static_cast<std::size_t>(kind - kind_first_wave_out);
}

// Two work buffers' worth of bytes. With 24-bit output each 16-bit sample takes three bytes, so
// the size grows by half. For example, a work buffer of 8820 bytes gives 17640, or 26460 at 24
// bits.
std::uint32_t play_buffer_data_size(const Engine& e) {
    std::uint32_t size = 2u * e.work.buffer_bytes;
    return e.settings.output_resolution == 24 ? size * 3 / 2 : size;
}

// The play format, widened to 24 bits when the output resolution asks for it.
platform::devices::PcmFormat device_play_format(const Engine& e) {
    // Only a 16-bit format is widened; other widths are passed on as they are.
    TrvPcmFormat f = e.play_format;
    if (e.settings.output_resolution == 24 && f.bits_per_sample == 16)
        f = pcm_format(f.channels, f.samples_per_second, 24);
    return device_format(f);
}

// A port has tracks when at least one entry of the track port map names it.
bool port_has_tracks(const Engine& e, std::size_t port) {
    const auto& map = e.settings.tracks.port_map;
    return std::ranges::find(map, static_cast<std::uint8_t>(port)) != map.end();
}

// A device counts as usable only when it lists 44.1 kHz 16-bit stereo, reports exactly two
// channels and lacks the support_sync flag.
bool usable_wave_out(std::uint32_t device) {
    namespace dev = platform::devices;
    auto caps = dev::wave_output(device);
    return caps && (caps->formats & dev::format_44k_stereo_16) && caps->channels == 2 &&
           !(caps->support & dev::support_sync);
}

}  // namespace

PlayBuffer::~PlayBuffer() {
    // An unset handle is skipped, so a buffer whose allocation failed can still be destroyed.
    if (data) platform::memory::free(data);
}

// Clearing the vector destroys each PlayBuffer, and each destructor frees its data block.
void free_play_buffers(Port& port) { port.buffers.clear(); }

// The 30 buffers of a port at the current sizes; nothing when memory is short.
std::optional<PlayBuffers> make_play_buffers(const Engine& e, std::size_t port) {
    PlayBuffers buffers;
    std::uint32_t size = play_buffer_data_size(e);
    for (std::size_t i = 0; i < play_buffers_per_port; ++i) {
        auto buffer = std::make_unique<PlayBuffer>();
        buffer->data = platform::memory::alloc(size);
        // Returning here drops the buffers made so far, and their destructors free their blocks.
        if (!buffer->data) return std::nullopt;
        buffer->port = static_cast<std::uint16_t>(port);
        buffer->index = static_cast<std::uint16_t>(i);
        buffer->data_size = size;
        // The device is given only the first half of the block.
        buffer->header.length = size / 2;
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// Allocates the buffers of every port in use again at the current sizes. All
// or nothing: when memory runs short every port keeps its old buffers.
std::int32_t reallocate_used_ports(Engine& e) {
    // Buffers are first built into fresh and moved into the ports only after every used port has
    // succeeded. An early return destroys the fresh sets and leaves the ports untouched, and a
    // port without a device keeps what it had.
    std::array<std::optional<PlayBuffers>, max_ports> fresh;
    for (std::size_t p = 0; p < max_ports; ++p) {
        if (e.settings.ports[p].device == no_device) continue;
        fresh[p] = make_play_buffers(e, p);
        if (!fresh[p]) return err_memory;
    }
    for (std::size_t p = 0; p < max_ports; ++p)
        if (fresh[p]) e.settings.ports[p].buffers = std::move(*fresh[p]);
    return ok;
}

}  // namespace trv

using namespace trv;

// MIDI and wave-in kinds store the device number without any check. For a wave-out kind, the
// buffers are made before anything changes, so on err_memory the port keeps its old device and
// buffers.
std::int32_t trvSetPort(std::int32_t kind, std::uint32_t device) {
    Settings& s = engine().settings;
    switch (kind) {
        case kind_midi_in: s.midi_in = device; return ok;
        case kind_midi_out: s.midi_out = device; return ok;
        case kind_wave_in: s.wave_in = device; return ok;
    }
    auto port = wave_out_port(kind);
    if (!port) return err_wave_out_port;
    PlayBuffers buffers;
    if (device != no_device) {
        auto made = make_play_buffers(engine(), *port);
        if (!made) return err_memory;
        buffers = std::move(*made);
    }
    s.ports[*port].buffers = std::move(buffers);
    s.ports[*port].device = device;
    return ok;
}

// An unknown kind reads as no_device.
std::uint32_t trvGetPort(std::int32_t kind) {
    const Settings& s = engine().settings;
    switch (kind) {
        case kind_midi_in: return s.midi_in;
        case kind_midi_out: return s.midi_out;
        case kind_wave_in: return s.wave_in;
    }
    auto port = wave_out_port(kind);
    return port ? s.ports[*port].device : no_device;
}

std::int32_t trvCheckPort(std::int32_t kind, std::uint32_t device) {
    // The value 2 reports the device as unusable. A MIDI output must be a port-type device, only
    // kinds 3 to 6 get the wave-out check, and every other kind reports ok.
    constexpr std::int32_t unusable = 2;
    if (kind == kind_midi_out) {
        auto caps = platform::devices::midi_output(device);
        return caps && caps->technology == platform::devices::midi_port ? ok : unusable;
    }
    if (kind >= kind_first_wave_out && kind <= kind_first_wave_out + 3) return usable_wave_out(device) ? ok : unusable;
    return ok;
}

void trvTestInOutPort(std::uint32_t* results, std::uint32_t count) {
    const Engine& e = engine();
    if (!results) return;
    auto format = device_play_format(e);
    for (std::size_t p = 0; p < std::min<std::size_t>(count, max_ports); ++p) {
        const Port& port = e.settings.ports[p];
        // An entry is written only for a port that has buffers and, past port 0, has some track
        // mapped to it. Port 0 needs buffers only, and skipped entries keep whatever the caller
        // put there.
        if (port.buffers.empty() || (p != 0 && !port_has_tracks(e, p))) continue;
        results[p] = static_cast<std::uint32_t>(platform::devices::query_wave_output(port.device, format));
    }
}

void trvSetPortVol(const std::uint8_t* volumes, std::uint32_t count) {
    Engine& e = engine();
    if (!volumes) return;
    // At most port_context_count volumes are copied. The whole mix is then marked changed and the
    // settings published, so the new volumes apply everywhere.
    std::uint32_t n = std::min(count, e.port_context_count);
    for (std::uint32_t p = 0; p < n; ++p) e.settings.port_volume[p] = volumes[p];
    mark_whole_mix_changed(e);
    snapshot::publish_settings(e);
}

void trvSetPortMono(std::uint32_t port, std::uint32_t flag) {
    Engine& e = engine();
    // An out-of-range port is ignored, and the flag is stored as given, not reduced to 0 or 1.
    if (port >= max_ports) return;
    e.settings.port_mono[port] = flag;
    snapshot::publish_settings(e);
}

// An out-of-range port reads as 0.
std::uint32_t trvGetPortMono(std::uint32_t port) { return port < max_ports ? engine().settings.port_mono[port] : 0; }
