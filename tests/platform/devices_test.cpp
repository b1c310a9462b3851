/*
 * Checks the platform layer's device lists, format queries and per-device volumes. The virtual
 * devices sit at fixed indices at the head of each list. Test devices are appended after them and
 * removed again by clear_test_devices. Volumes are looked up by exact device name within a volume
 * class, and any level a test changes goes through a VolumeSetting, so later tests still see each
 * virtual device at full level.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/devices.h"
#include "volume_setting.h"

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

    // play is default-constructed and device 0 must accept it, so its defaults have to form a
    // format that device supports.
    dev::PcmFormat play;
    // 264600 bytes a second is 44100 frames of 6 bytes, two channels of 24 bits each; the values
    // agree with one another, so device 1 accepts it.
    dev::PcmFormat wide{1, 2, 44100, 264600, 6, 24};
    // A block size of 3 does not fit two 16-bit channels, which need 4, so this is refused even
    // though its rate matches.
    dev::PcmFormat broken{1, 2, 44100, 176400, 3, 16};
    // A format tag other than the 1 the plain PCM formats here carry is refused, whatever the
    // other fields say.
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
    // 99 and 0xFFFFFFFF both lie past the list and must come back as bad_device_id rather than any
    // verdict on the format.
    for (const Case& c : cases) EXPECT_EQ(dev::query_wave_output(c.id, c.format), c.expected) << c.id;
}

TEST(Devices, TestDevicesExtendTheList) {
    // The sizes are read before adding, so the test holds whatever hardware devices the machine
    // lists after the virtual ones.
    std::size_t base = dev::wave_outputs().size();
    auto midi_base = static_cast<std::uint32_t>(dev::midi_outputs().size());
    dev::add_test_wave_output({"sync card", dev::format_44k_stereo_16, 2, dev::support_sync});
    dev::add_test_midi_output({"synth", dev::midi_synth});
    ASSERT_EQ(dev::wave_outputs().size(), base + 1);
    // An added device takes the first free index, which is the old size of the list.
    EXPECT_EQ(dev::wave_output(static_cast<std::uint32_t>(base))->name, "sync card");
    EXPECT_EQ(dev::midi_output(midi_base)->technology, dev::midi_synth);
    dev::clear_test_devices();
    // Only the added entries go; the list is back to its earlier size.
    EXPECT_EQ(dev::wave_outputs().size(), base);
    EXPECT_FALSE(dev::midi_output(midi_base).has_value());
}

using dev::VolumeClass;

TEST(DeviceVolumes, AuxiliaryListStartsWithTheVirtualCdLine) {
    auto aux = dev::auxiliary_devices();
    ASSERT_FALSE(aux.empty());
    EXPECT_EQ(aux[dev::virtual_cd_audio_line].name, "Virtual CD Audio");
    EXPECT_EQ(aux[0].technology, dev::aux_cd_audio);
    EXPECT_TRUE(aux[0].support & dev::support_lr_volume);
    // Sound card lines, where there are any, answer too; their levels are
    // left as the machine's user set them.
    for (const dev::AuxCaps& device : aux) {
        std::uint32_t volume = 0;
        EXPECT_EQ(dev::get_volume(VolumeClass::auxiliary, device.name, volume), dev::Result::ok) << device.name;
    }
}

TEST(DeviceVolumes, VirtualDevicesKeepLeftAndRightLevels) {
    const struct {
        VolumeClass kind;
        const char* name;
    } devices[] = {
        {VolumeClass::auxiliary, "Virtual CD Audio"},
        {VolumeClass::wave_output, "Virtual Output (real-time)"},
        {VolumeClass::wave_output, "Virtual Output (capture to WAV)"},
        {VolumeClass::wave_output, "Virtual Output (manual steps)"},
        {VolumeClass::midi_output, "Virtual loopback"},
        {VolumeClass::midi_output, "Virtual recorder"},
    };
    // Distinct left and right levels show that the two halves are kept apart rather than one
    // copied into both.
    const std::uint32_t volume = dev::packed_volume(0x1234, 0xFEDC);
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        std::uint32_t got = 0;
        ASSERT_EQ(dev::get_volume(d.kind, d.name, got), dev::Result::ok);
        EXPECT_EQ(got, dev::full_volume) << "devices start at the full level";
        // setting lives until the end of this iteration, and the next iteration expects this
        // device back at full level, so the test relies on VolumeSetting putting the old level
        // back when it goes out of scope.
        VolumeSetting setting(d.kind, d.name, volume);
        ASSERT_EQ(dev::get_volume(d.kind, d.name, got), dev::Result::ok);
        EXPECT_EQ(dev::left_level(got), 0x1234);
        EXPECT_EQ(dev::right_level(got), 0xFEDC);
        for (const auto& other : devices) {
            // Comparing addresses skips the device under test itself, whose level was just
            // changed.
            if (&other == &d) continue;
            ASSERT_EQ(dev::get_volume(other.kind, other.name, got), dev::Result::ok);
            EXPECT_EQ(got, dev::full_volume) << "changed along: " << other.name;
        }
    }
}

TEST(DeviceVolumes, UnknownNamesAndDevicesWithoutVolume) {
    // No support flags at all, so this card is known by name yet offers no volume.
    dev::add_test_wave_output({"test card", dev::format_44k_stereo_16, 2, 0});
    dev::add_test_midi_output({"test synth", dev::midi_synth});
    const struct {
        VolumeClass kind;
        std::string name;
        dev::Result expected;
    } cases[] = {
        {VolumeClass::wave_output, "No Such Device", dev::Result::bad_device_id},
        {VolumeClass::auxiliary, "", dev::Result::bad_device_id},
        {VolumeClass::wave_output, "Virtual Output (real-time) ", dev::Result::bad_device_id},
        {VolumeClass::wave_output, "virtual output (real-time)", dev::Result::bad_device_id},
        {VolumeClass::wave_output, "Virtual Input (WAV file)", dev::Result::bad_device_id},
        {VolumeClass::auxiliary, "Virtual loopback", dev::Result::bad_device_id},
        {VolumeClass::midi_output, "Virtual CD Audio", dev::Result::bad_device_id},
        {VolumeClass::midi_output, std::string("Virtual loopback\0x", 18), dev::Result::bad_device_id},
        {VolumeClass::wave_output, "test card", dev::Result::not_supported},
        {VolumeClass::midi_output, "test synth", dev::Result::not_supported},
    };
    // Every case must fail for both get and set. Names match exactly, so a trailing space or other
    // case fails. A name is found only within its own class, and an input device is not a wave
    // output. The 18-character name holds the full loopback name, a NUL and an x, so a lookup that
    // stopped at the NUL would find Virtual loopback.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fill value that a failed get must leave unwritten.
        std::uint32_t volume = 0x5555;
        EXPECT_EQ(dev::get_volume(c.kind, c.name, volume), c.expected);
        EXPECT_EQ(volume, 0x5555u) << "a failed get leaves the volume alone";
        // A set to 0 that wrongly succeeded would mute a device; the check after the loop catches
        // that for Virtual loopback.
        EXPECT_EQ(dev::set_volume(c.kind, c.name, 0), c.expected);
    }
    dev::clear_test_devices();
    std::uint32_t volume = 0;
    ASSERT_EQ(dev::get_volume(VolumeClass::midi_output, "Virtual loopback", volume), dev::Result::ok);
    EXPECT_EQ(volume, dev::full_volume) << "no failed set reached a listed device";
}

}  // namespace
