/*
 * Opens MIDI ports by device id, picking the backend from where the id falls in the device lists.
 * Each open port goes into a handle table either as an input (a Delivery plus the backend Source
 * that posts to it) or as an Output. Each call looks the port up by handle and holds a shared_ptr
 * to it while working, so a close on another thread only takes it out of the table. Inputs are
 * opened, then started or stopped through their Delivery, and shut down on close.
 */
#include "platform/midi_io.h"

#include <memory>
#include <variant>

#include "midi_device_list.h"
#include "midi_port.h"
#include "midi_rtmidi.h"
#include "midi_virtual.h"

namespace platform::midi {
namespace {

using detail::Delivery;
using detail::Opened;
using detail::Output;
using detail::Source;
using devices::detail::Family;

// An open input: the backend's source posts to the delivery, which is made
// first and goes last.
struct OpenInput {
    explicit OpenInput(InputCallback callback) : delivery(std::move(callback)) {}

    // The source goes first so that the backend stops posting before the delivery closes.
    // Delivery::close then waits for any callback that is still running.
    void shut_down() {
        source.reset();
        delivery.close();
    }

    Delivery delivery;
    std::unique_ptr<Source> source;
};

using OpenPort = std::variant<OpenInput, std::unique_ptr<Output>>;

HandleTable<OpenPort>& open_ports() {
    static HandleTable<OpenPort> table(HandleKind::MidiDevice);
    return table;
}

template <class Kind>
Kind* find(Handle device, std::shared_ptr<OpenPort>& keep) {
    keep = open_ports().get(device);
    return keep ? std::get_if<Kind>(keep.get()) : nullptr;
}

Result add(std::shared_ptr<OpenPort> port, Handle& device) {
    device = open_ports().add(std::move(port));
    // A zero handle from the table is reported as allocated.
    return device ? Result::ok : Result::allocated;
}

Opened<Output> open_output_port(std::uint32_t id) {
    auto where = devices::detail::locate_midi_output(id);
    if (!where) return {nullptr, Result::bad_device_id};
    switch (where->family) {
        case Family::sound_card: return rtmidi::open_output(where->index);
        // Test devices get an output that accepts and drops everything. Virtual devices fall
        // through to the call after the switch.
        case Family::test_device: return {virtual_ports::open_discarding_output()};
        case Family::virtual_device: break;
    }
    return virtual_ports::open_output(where->index);
}

Opened<Source> open_input_source(std::uint32_t id, Delivery& delivery) {
    auto where = devices::detail::locate_midi_input(id);
    if (!where) return {nullptr, Result::bad_device_id};
    // Every id that is not a sound-card port, test devices included, is opened as a virtual input.
    if (where->family == Family::sound_card) return rtmidi::open_input(where->index, delivery);
    return virtual_ports::open_input(where->index, delivery);
}

Result on_input(Handle device, void (Delivery::*operation)()) {
    std::shared_ptr<OpenPort> keep;
    OpenInput* input = find<OpenInput>(device, keep);
    if (!input) return Result::invalid_parameter;
    (input->delivery.*operation)();
    return Result::ok;
}

}  // namespace

Result open_input(std::uint32_t id, InputCallback callback, Handle& device) {
    device = 0;
    // The port is built first so that its delivery already has its final address when the source
    // takes a reference to it. If opening fails, the port is destroyed here.
    auto port = std::make_shared<OpenPort>(std::in_place_type<OpenInput>, std::move(callback));
    auto& input = std::get<OpenInput>(*port);
    auto [source, result] = open_input_source(id, input.delivery);
    if (!source) return result;
    input.source = std::move(source);
    return add(std::move(port), device);
}

Result start_input(Handle device) { return on_input(device, &Delivery::start); }
Result stop_input(Handle device) { return on_input(device, &Delivery::stop); }

Result open_output(std::uint32_t id, Handle& device) {
    device = 0;
    auto [output, result] = open_output_port(id);
    if (!output) return result;
    return add(std::make_shared<OpenPort>(std::move(output)), device);
}

Result send_short(Handle device, std::uint32_t message) {
    std::shared_ptr<OpenPort> keep;
    auto* output = find<std::unique_ptr<Output>>(device, keep);
    auto checked = detail::checked_short(message);
    // checked_short cuts the message to the length its status calls for. Note on 0x00643C90 passes
    // as is, 0x0000C5C0 (program change) keeps only 0xC5C0, and a message whose low byte is below
    // 0x80 is rejected.
    if (!output || !checked) return Result::invalid_parameter;
    return (*output)->send(*checked);
}

// The input is shut down here rather than when the last reference goes, so
// that no callback runs after close returns even while another thread still
// holds the input.
Result close(Handle device) {
    // Removing it first makes every later lookup fail. Callers already holding the port keep it
    // alive until they finish.
    auto port = open_ports().remove(device);
    if (!port) return Result::invalid_parameter;
    if (auto* input = std::get_if<OpenInput>(port.get())) input->shut_down();
    return Result::ok;
}

}  // namespace platform::midi
