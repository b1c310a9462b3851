#pragma once

// Sets a device volume for one test and puts the full level back after it,
// so the devices of later tests play unscaled.

#include <gtest/gtest.h>

#include <string>

#include "platform/devices.h"

class VolumeSetting {
public:
    VolumeSetting(platform::devices::VolumeClass kind, std::string name, std::uint32_t volume)
        : kind_(kind), name_(std::move(name)) {
        EXPECT_EQ(platform::devices::set_volume(kind_, name_, volume), platform::devices::Result::ok) << name_;
    }
    ~VolumeSetting() { platform::devices::set_volume(kind_, name_, platform::devices::full_volume); }
    VolumeSetting(const VolumeSetting&) = delete;
    VolumeSetting& operator=(const VolumeSetting&) = delete;

private:
    platform::devices::VolumeClass kind_;
    std::string name_;
};
