#include <gtest/gtest.h>

#include "platform/devices.h"

namespace {

namespace dev = platform::devices;

TEST(Devices, VirtualDevicesComeFirstAndCheckFormats) {
    auto outputs = dev::wave_outputs();
    ASSERT_GE(outputs.size(), 2u);
    EXPECT_EQ(outputs[dev::virtual_realtime_output].name, "Virtual Output (real-time)");
    EXPECT_TRUE(outputs[0].formats & dev::format_44k_stereo_16);
    EXPECT_EQ(outputs[0].channels, 2);
    EXPECT_FALSE(outputs[0].support & dev::support_sync);
    EXPECT_EQ(dev::wave_inputs().at(dev::virtual_file_input).name, "Virtual Input (WAV file)");

    dev::PcmFormat play;
    dev::PcmFormat wide{1, 2, 44100, 264600, 6, 24};
    dev::PcmFormat broken{1, 2, 44100, 176400, 3, 16};
    dev::PcmFormat compressed{2, 2, 44100, 44100, 1024, 4};
    struct Case {
        std::uint32_t id;
        dev::PcmFormat format;
        dev::Result expected;
    } cases[] = {
        {0, play, dev::Result::ok},
        {1, wide, dev::Result::ok},
        {0, broken, dev::Result::bad_format},
        {0, compressed, dev::Result::bad_format},
        {99, play, dev::Result::bad_device_id},
        {0xFFFFFFFF, play, dev::Result::bad_device_id},
    };
    for (const Case& c : cases) EXPECT_EQ(dev::query_wave_output(c.id, c.format), c.expected) << c.id;
}

TEST(Devices, TestDevicesExtendTheList) {
    std::size_t base = dev::wave_outputs().size();
    auto midi_base = static_cast<std::uint32_t>(dev::midi_outputs().size());
    dev::add_test_wave_output({"sync card", dev::format_44k_stereo_16, 2, dev::support_sync});
    dev::add_test_midi_output({"synth", dev::midi_synth});
    ASSERT_EQ(dev::wave_outputs().size(), base + 1);
    EXPECT_EQ(dev::wave_output(static_cast<std::uint32_t>(base))->name, "sync card");
    EXPECT_EQ(dev::midi_output(midi_base)->technology, dev::midi_synth);
    dev::clear_test_devices();
    EXPECT_EQ(dev::wave_outputs().size(), base);
    EXPECT_FALSE(dev::midi_output(midi_base).has_value());
}

}  // namespace
