/*
 * Exercises the MIDI port layer through two virtual devices: a loopback whose output feeds its own
 * input, and a recorder that stores what it is sent. Inbox collects what an input callback
 * delivers, under a mutex, and lets a test wait on a condition variable for a given count. The
 * Loopback fixture opens one loopback input and one loopback output per test and closes both
 * afterwards. The tests cover message trimming and order, start and stop, close from outside and
 * from inside a running callback, handle and device-id checks, and device enumeration, including
 * ALSA sequencer ports when present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices.h"
#include "platform/midi_io.h"
#include "platform/timer.h"

namespace {

namespace midi = platform::midi;
namespace dev = platform::devices;
using namespace std::chrono_literals;
using platform::Handle;

constexpr auto ok = midi::Result::ok;
// Device ids of the virtual ports; the loopback id names both an input and an output, as the
// enumeration test checks.
constexpr std::uint32_t loopback = dev::virtual_loopback_midi;
constexpr std::uint32_t recorder = dev::virtual_recorder_midi_output;

// One delivery as the callback saw it; the thread id lets a test check which thread ran the
// callback.
struct Received {
    std::uint32_t message;
    std::uint32_t time_ms;
    std::thread::id thread;
};

// Everything an input delivers, in order.
class Inbox {
public:
    // The lambda captures this, so the Inbox must outlive the input it is given to.
    midi::InputCallback callback() {
        return [this](std::uint32_t message, std::uint32_t time_ms) {
            add({message, time_ms, std::this_thread::get_id()});
        };
    }

    void add(const Received& r) {
        std::lock_guard lock(mutex_);
        received_.push_back(r);
        // Wakes any wait_for caller so that it can recheck the count under the lock.
        changed_.notify_all();
    }

    // Generous on purpose: a loaded machine may run the delivery thread late.
    std::vector<Received> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        // On timeout this still returns what arrived, so callers compare the size rather than
        // trusting the wait.
        changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
        // Returns a copy, so the caller can inspect it while deliveries continue.
        return received_;
    }

    std::vector<std::uint32_t> messages() {
        std::lock_guard lock(mutex_);
        std::vector<std::uint32_t> out;
        for (const Received& r : received_) out.push_back(r.message);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
};

// The loopback pair, open; the input is not started.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT failing in SetUp skips the test body, and TearDown still runs.
        ASSERT_EQ(midi::open_input(loopback, inbox_.callback(), in_), ok);
        ASSERT_EQ(midi::open_output(loopback, out_), ok);
    }

    void TearDown() override {
        // Tests that close or replace in_ themselves leave a stale or new handle here, and the
        // result of close is not checked.
        midi::close(in_);
        midi::close(out_);
    }

    void send(std::initializer_list<std::uint32_t> messages) {
        // Stops the test at the first refused message and prints it in hex.
        for (std::uint32_t m : messages) ASSERT_EQ(midi::send_short(out_, m), ok) << std::hex << m;
    }

    Inbox inbox_;
    Handle in_ = 0;
    Handle out_ = 0;
};

TEST_F(Loopback, DeliversEveryKindOfShortMessageInOrderOnItsOwnThread) {
    struct Case {
        std::uint32_t sent;
        std::uint32_t delivered;  // cut to the bytes its status calls for
    } cases[] = {
        {0x00403C90, 0x00403C90},  // note on: 3 bytes
        {0x00007FE0, 0x00007FE0},  // pitch bend
        {0x007F05C0, 0x000005C0},  // program change: 2 bytes
        {0x000030D5, 0x000030D5},  // channel pressure
        {0xAB0000F8, 0x000000F8},  // clock: 1 byte
        {0x000000FA, 0x000000FA},  // start
        {0x000000FE, 0x000000FE},  // active sensing
        {0x000000F6, 0x000000F6},  // tune request
        {0x000018F2, 0x000018F2},  // song position 24
        {0x003301F3, 0x000001F3},  // song select
    };
    std::vector<std::uint32_t> expected;
    ASSERT_EQ(midi::start_input(in_), ok);
    for (const Case& c : cases) {
        send({c.sent});
        expected.push_back(c.delivered);
    }
    for (std::uint32_t piece = 0; piece < 8; ++piece) {  // a full time code, 01:00:00:00 at 25 frames
        // Each piece number goes in the high nibble of the data byte; pieces 6 and 7 also carry a
        // low value, so piece 6 gives 0xF1 | 0x6000 | 0x100 = 0x61F1 and piece 7 gives 0x72F1.
        std::uint32_t quarter_frame = 0xF1 | (piece << 12) | ((piece == 6 ? 1u : piece == 7 ? 2u : 0u) << 8);
        send({quarter_frame});
        expected.push_back(quarter_frame);
    }

    // Waits for all 18 messages: ten single cases and eight quarter frames.
    auto received = inbox_.wait_for(expected.size());
    EXPECT_EQ(inbox_.messages(), expected);
    ASSERT_FALSE(received.empty());
    // The callback runs on a delivery thread, never the test's own, and the next line checks that
    // it is the same thread each time.
    EXPECT_NE(received[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(std::ranges::all_of(received, [&](const Received& r) { return r.thread == received[0].thread; }));
    // Times may repeat but must not go backwards across deliveries.
    EXPECT_TRUE(std::ranges::is_sorted(received, {}, &Received::time_ms));
}

// A marker sent last proves the messages before it were dropped, not late:
// the loopback delivers in order.
TEST_F(Loopback, DeliversOnlyWhileStartedWithTimesFromTheStart) {
    send({0x00403C90});  // before start
    ASSERT_EQ(midi::start_input(in_), ok);
    send({0x000000F8});
    // Waiting for the clock before stopping makes sure it was delivered while started.
    ASSERT_EQ(inbox_.wait_for(1).size(), 1u);
    ASSERT_EQ(midi::stop_input(in_), ok);
    send({0x000000FC});  // while stopped
    // Gives a wrongly delivered stop message time to arrive before the marker is sent.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(midi::start_input(in_), ok);
    send({0x000000FA});

    auto received = inbox_.wait_for(2);
    EXPECT_EQ(inbox_.messages(), (std::vector<std::uint32_t>{0xF8, 0xFA}));
    ASSERT_EQ(received.size(), 2u);
    // Anything near 100 or more would mean the time kept counting from the first start, across the
    // 100 ms sleep.
    EXPECT_LT(received[1].time_ms, 100u) << "the time restarts with each start";
}

TEST_F(Loopback, CloseWaitsForTheRunningCallbackAndEndsDelivery) {
    // Frees the loopback input so that the test can open it again with its own callback.
    midi::close(in_);
    std::atomic<bool> entered = false, finished = false;
    std::atomic<int> calls = 0;
    ASSERT_EQ(midi::open_input(loopback,
                               [&](std::uint32_t, std::uint32_t) {
                                   ++calls;
                                   entered = true;
                                   entered.notify_all();
                                   // Keeps the first callback running long enough for close to be
                                   // called while it is inside.
                                   std::this_thread::sleep_for(50ms);
                                   finished = true;
                               },
                               in_),
              ok);
    ASSERT_EQ(midi::start_input(in_), ok);
    send({0xF8, 0xF8, 0xF8});
    // Blocks until the first callback has started, so that close below overlaps it.
    entered.wait(false);
    ASSERT_EQ(midi::close(in_), ok);
    EXPECT_TRUE(finished) << "close returned while the callback ran";
    int after_close = calls;
    send({0xF8});
    std::this_thread::sleep_for(100ms);
    // A message sent after close must not reach the old callback.
    EXPECT_EQ(calls, after_close);
    EXPECT_EQ(after_close, 1) << "the messages queued behind the running callback are dropped";
}

TEST_F(Loopback, CallbackMayCloseItsOwnInput) {
    // The fixture's input is closed so the port can be reopened; TearDown later closes the stale
    // handle again.
    midi::close(in_);
    std::atomic<int> calls = 0;
    std::atomic<midi::Result> closed = midi::Result::error;
    std::atomic<bool> returned = false;
    ASSERT_EQ(midi::open_input(loopback,
                               [&](std::uint32_t, std::uint32_t) {
                                   ++calls;
                                   // Closing from the delivery thread itself must return ok rather
                                   // than wait on the callback that is running.
                                   closed = midi::close(in_);
                                   returned = true;
                                   returned.notify_all();
                               },
                               in_),
              ok);
    ASSERT_EQ(midi::start_input(in_), ok);
    send({0xF8, 0xF8, 0xF8});
    // Waits until the first callback has returned from close before checking what close reported.
    returned.wait(false);
    EXPECT_EQ(closed.load(), ok);

    // The port is free again; a message through a new input proves the old
    // one's queue has been passed.
    Inbox next;
    Handle again = 0;
    // Opening succeeds only because the closed input released the loopback port.
    ASSERT_EQ(midi::open_input(loopback, next.callback(), again), ok);
    ASSERT_EQ(midi::start_input(again), ok);
    send({0xFA});
    EXPECT_EQ(next.wait_for(1).size(), 1u);
    // Only the first of the three clocks reached the closed input.
    EXPECT_EQ(calls, 1);
    midi::close(again);
}

TEST(MidiRecorder, KeepsWhatItIsSentWithTheTimeOfTheSend) {
    // The recorder's store outlives its handles, so it is cleared first.
    midi::clear_recorded();
    Handle out = 0;
    ASSERT_EQ(midi::open_output(recorder, out), ok);
    // The send times are bracketed by these two readings, which the loop below checks against.
    std::uint32_t before = platform::timer::now_ms();
    ASSERT_EQ(midi::send_short(out, 0x00643C90), ok);
    ASSERT_EQ(midi::send_short(out, 0x123456F8), ok);
    ASSERT_EQ(midi::send_short(out, 0x000002F1), ok);
    std::uint32_t after = platform::timer::now_ms();

    // A data byte where the status belongs, a data byte with the high bit and
    // system exclusive are not short messages.
    for (std::uint32_t bad : {0x00000000u, 0x00403C45u, 0x00408090u, 0x000080C0u, 0x000000F0u, 0x000000F7u})
        EXPECT_EQ(midi::send_short(out, bad), midi::Result::invalid_parameter) << std::hex << bad;

    auto recorded = midi::recorded_messages();
    ASSERT_EQ(recorded.size(), 3u);
    // The clock sent with junk upper bytes is recorded as the bare status byte, 0xF8.
    std::uint32_t expected[] = {0x00643C90, 0xF8, 0x02F1};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorded[i].message, expected[i]);
        EXPECT_GE(recorded[i].time_ms, before);
        EXPECT_LE(recorded[i].time_ms, after);
    }
    midi::clear_recorded();
    EXPECT_TRUE(midi::recorded_messages().empty());
    midi::close(out);
}

TEST(MidiPorts, RefuseBadIdsHandlesAndSecondOpensOfAVirtualPort) {
    // A list's size is the first id past its end, so these ids must be refused.
    auto outputs = static_cast<std::uint32_t>(dev::midi_outputs().size());
    auto inputs = static_cast<std::uint32_t>(dev::midi_inputs().size());
    Handle h = 123;
    EXPECT_EQ(midi::open_output(outputs, h), midi::Result::bad_device_id);
    // A failed open sets the out handle to 0 even though it held 123 before.
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(midi::open_output(0xFFFFFFFF, h), midi::Result::bad_device_id);
    EXPECT_EQ(midi::open_input(inputs, {}, h), midi::Result::bad_device_id);

    Handle in = 0, out = 0, rec = 0;
    ASSERT_EQ(midi::open_input(loopback, {}, in), ok);
    ASSERT_EQ(midi::open_output(loopback, out), ok);
    ASSERT_EQ(midi::open_output(recorder, rec), ok);
    // A virtual port already open is refused as allocated, for its input, its output and the
    // recorder alike.
    EXPECT_EQ(midi::open_input(loopback, {}, h), midi::Result::allocated);
    EXPECT_EQ(midi::open_output(loopback, h), midi::Result::allocated);
    EXPECT_EQ(midi::open_output(recorder, h), midi::Result::allocated);
    EXPECT_EQ(h, 0u);

    constexpr auto invalid = midi::Result::invalid_parameter;
    EXPECT_EQ(midi::send_short(in, 0xF8), invalid) << "an input sends nothing";
    EXPECT_EQ(midi::start_input(out), invalid) << "an output does not start";
    EXPECT_EQ(midi::stop_input(out), invalid);
    EXPECT_EQ(midi::send_short(0, 0xF8), invalid);
    EXPECT_EQ(midi::start_input(0xDEADBEEF), invalid);
    EXPECT_EQ(midi::close(0), invalid);

    // Each handle closes once; a second close of the same handle is refused.
    for (Handle* handle : {&in, &out, &rec}) {
        ASSERT_EQ(midi::close(*handle), ok);
        EXPECT_EQ(midi::close(*handle), invalid) << "a stale handle";
    }
    EXPECT_EQ(midi::send_short(out, 0xF8), invalid);
    EXPECT_EQ(midi::start_input(in), invalid);

    // Closing frees the virtual port, so the recorder can be opened again.
    ASSERT_EQ(midi::open_output(recorder, rec), ok) << "a closed virtual port opens again";
    midi::close(rec);
    midi::clear_recorded();
}

TEST(MidiDevices, VirtualPortsComeFirstAndTestDevicesLast) {
    auto outputs = dev::midi_outputs();
    auto inputs = dev::midi_inputs();
    ASSERT_GE(outputs.size(), 2u);
    ASSERT_GE(inputs.size(), 1u);
    EXPECT_EQ(outputs[loopback].name, "Virtual loopback");
    EXPECT_EQ(outputs[recorder].name, "Virtual recorder");
    EXPECT_EQ(inputs[loopback].name, "Virtual loopback");
    for (const auto& caps : outputs) EXPECT_EQ(caps.technology, dev::midi_port) << caps.name;

    dev::add_test_midi_output({"test synth", dev::midi_synth});
    // The snapshot was taken before the test device was added, so its old size is the new device's
    // id.
    auto test_id = static_cast<std::uint32_t>(outputs.size());
    EXPECT_EQ(dev::midi_output(test_id)->name, "test synth");
    EXPECT_FALSE(dev::midi_output(test_id + 1).has_value());
    EXPECT_FALSE(dev::midi_input(static_cast<std::uint32_t>(inputs.size())).has_value());
    Handle h = 0;
    ASSERT_EQ(midi::open_output(test_id, h), ok);
    EXPECT_EQ(midi::send_short(h, 0x00403C90), ok);
    EXPECT_EQ(midi::close(h), ok);
    // Removes the test output so that later tests see the device lists unchanged.
    dev::clear_test_devices();
}

// The sequencer's ports follow the virtual ones. Its "Midi Through" port, when
// present, echoes what is sent to it, which closes the loop through ALSA.
TEST(SequencerPorts, EnumerateOpenAndClose) {
    if (!std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine: only the virtual MIDI ports are listed";
    auto outputs = dev::midi_outputs();
    auto inputs = dev::midi_inputs();
    // With no ALSA ports, only the two virtual outputs and the one virtual input remain.
    if (outputs.size() == 2 || inputs.size() == 1) GTEST_SKIP() << "the ALSA sequencer has no MIDI ports";
    // Ids 0 and 1 are the virtual outputs; the sequencer's ports start at 2.
    for (std::uint32_t id = 2; id < outputs.size(); ++id) {
        EXPECT_FALSE(outputs[id].name.empty());
        EXPECT_EQ(outputs[id].technology, dev::midi_port);
    }

    // Picks the first port from first onwards whose name starts with Midi Through, or first itself
    // if there is none.
    auto through = [](const std::vector<dev::MidiCaps>& list, std::uint32_t first) {
        for (auto id = first; id < list.size(); ++id)
            if (list[id].name.starts_with("Midi Through")) return id;
        return first;
    };
    std::uint32_t out_id = through(outputs, 2), in_id = through(inputs, 1);
    Inbox inbox;
    Handle in = 0, out = 0;
    ASSERT_EQ(midi::open_input(in_id, inbox.callback(), in), ok) << inputs[in_id].name;
    ASSERT_EQ(midi::open_output(out_id, out), ok) << outputs[out_id].name;
    // Opening ports must not add this process's own sequencer ports to the list.
    EXPECT_EQ(dev::midi_outputs().size(), outputs.size()) << "our own ports are not listed";
    ASSERT_EQ(midi::start_input(in), ok);
    ASSERT_EQ(midi::send_short(out, 0x00403C90), ok);
    ASSERT_EQ(midi::send_short(out, 0x000000F8), ok);
    // Only a Midi Through pair is known to echo, so delivery is checked just then.
    if (outputs[out_id].name.starts_with("Midi Through") && inputs[in_id].name.starts_with("Midi Through")) {
        EXPECT_EQ(inbox.wait_for(2).size(), 2u);
    }
    EXPECT_EQ(midi::close(out), ok);
    EXPECT_EQ(midi::close(in), ok);
}

}  // namespace
