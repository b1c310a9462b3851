/*
 * Gives wave devices handle-based open, queue, control and close calls. Opening checks the format,
 * maps the device id to a virtual device, a sound card or a test device, and opens a stream of the
 * matching kind. The stream is registered in one shared table. Every later call looks its handle
 * up, checks the direction where the call applies to only one, and forwards to the stream.
 */
#include "platform/wave_io.h"

#include <optional>

#include "wave_device_list.h"
#include "wave_portaudio.h"
#include "wave_stream.h"
#include "wave_virtual.h"

namespace platform::wave {
namespace {

using detail::Direction;
using detail::Stream;
using devices::detail::Family;

HandleTable<Stream>& streams() {
    static HandleTable<Stream> table(HandleKind::Device);
    return table;
}

// The open device behind a handle; nothing for a stale handle or one of the
// other direction.
std::shared_ptr<Stream> find(Handle device, std::optional<Direction> direction = std::nullopt) {
    auto stream = streams().get(device);
    // A handle of the other direction is treated as not open.
    return stream && (!direction || stream->direction() == *direction) ? stream : nullptr;
}

template <class Operation>
Result on_stream(Handle device, std::optional<Direction> direction, Operation&& operation) {
    auto stream = find(device, direction);
    // A missing stream reports not_open without running the operation.
    return stream ? operation(*stream) : not_open;
}

detail::Opened open_device(Direction direction, std::uint32_t device, const devices::PcmFormat& format,
                           Callback callback) {
    bool output = direction == Direction::output;
    Result accepted = output ? devices::query_wave_output(device, format) : devices::query_wave_input(device, format);
    auto where = output ? devices::detail::locate_output(device) : devices::detail::locate_input(device);
    // An unknown id reports bad_device_id; otherwise the query's refusal is passed on.
    if (accepted != Result::ok || !where) return {nullptr, where ? accepted : Result::bad_device_id};
    switch (where->family) {
        case Family::sound_card: return portaudio::open(direction, where->index, format, std::move(callback));
        case Family::test_device:
            // Every test device opens the virtual real-time output, whatever its index.
            return virtual_devices::open_output(devices::virtual_realtime_output, format, std::move(callback));
        case Family::virtual_device: break;
    }
    return output ? virtual_devices::open_output(where->index, format, std::move(callback))
                  : virtual_devices::open_input(where->index, format, std::move(callback));
}

Result open(Direction direction, std::uint32_t device, const devices::PcmFormat& format, Callback callback,
            Handle& handle) {
    // Cleared first, so every failure leaves the handle at 0.
    handle = 0;
    auto [stream, result] = open_device(direction, device, format, std::move(callback));
    if (!stream) return result;
    // The stream announces its opening before it can be reached through a handle.
    stream->announce_open();
    handle = streams().add(stream);
    if (handle) return Result::ok;
    // If the table gives no handle, the stream is closed again and the call reports allocated.
    stream->close();
    return Result::allocated;
}

}  // namespace

Result open_output(std::uint32_t device, const devices::PcmFormat& format, Callback callback, Handle& handle) {
    return open(Direction::output, device, format, std::move(callback), handle);
}

Result open_input(std::uint32_t device, const devices::PcmFormat& format, Callback callback, Handle& handle) {
    return open(Direction::input, device, format, std::move(callback), handle);
}

Result prepare(Handle device, Header& header) {
    return on_stream(device, {}, [&](Stream& s) { return s.prepare(header); });
}

Result unprepare(Handle device, Header& header) {
    return on_stream(device, {}, [&](Stream& s) { return s.unprepare(header); });
}

Result write(Handle device, Header& header) {
    // write accepts only output streams, and add_buffer only input streams.
    return on_stream(device, Direction::output, [&](Stream& s) { return s.enqueue(header); });
}

Result add_buffer(Handle device, Header& header) {
    return on_stream(device, Direction::input, [&](Stream& s) { return s.enqueue(header); });
}

Result pause(Handle device) {
    // pause and restart apply to outputs, and start and stop to inputs; each only changes whether
    // the stream runs.
    return on_stream(device, Direction::output, [](Stream& s) { return s.set_running(false); });
}

Result restart(Handle device) {
    return on_stream(device, Direction::output, [](Stream& s) { return s.set_running(true); });
}

Result start(Handle device) {
    return on_stream(device, Direction::input, [](Stream& s) { return s.set_running(true); });
}

Result stop(Handle device) {
    return on_stream(device, Direction::input, [](Stream& s) { return s.set_running(false); });
}

Result reset(Handle device) {
    return on_stream(device, {}, [](Stream& s) { return s.reset(); });
}

Result close(Handle device) {
    return on_stream(device, {}, [&](Stream& s) {
        Result r = s.close();
        // The handle stays registered when close fails, so the caller can retry.
        if (r == Result::ok) streams().remove(device);
        return r;
    });
}

Result position_bytes(Handle device, std::uint64_t& bytes) {
    return on_stream(device, {}, [&](Stream& s) { return s.position(bytes); });
}

std::uint32_t default_output() {
    auto card = portaudio::default_output();
    // Cards follow the 3 virtual outputs, so card 1 becomes id 4. Without a card, the virtual
    // real-time output is the default.
    return card ? devices::detail::virtual_output_count + *card : devices::virtual_realtime_output;
}

std::uint32_t default_input() {
    auto card = portaudio::default_input();
    // Cards follow the 2 virtual inputs, so card 0 becomes id 2. Without a card, the virtual file
    // input is used.
    return card ? devices::detail::virtual_input_count + *card : devices::virtual_file_input;
}

std::uint32_t step_manual_output(std::uint32_t buffers) {
    std::uint32_t completed = 0;
    // Steps every open stream and sums what each one reports.
    streams().for_each([&](Handle, Stream& s) { completed += s.step(buffers); });
    return completed;
}

}  // namespace platform::wave
