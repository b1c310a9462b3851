#pragma once

// What the mix file and the mix backup share: element records of older
// versions and of another work frequency.

#include <cstddef>
#include <cstdint>

#include "trv_records.h"

namespace trv {

// Bytes of one stored element record in a file of this version.
std::size_t record_size(std::uint32_t version);
// Versions 0 and 1 had no ratio; version 2 kept it in percent in byte 46.
void fix_up_version(TrvElemRecord& record, std::uint32_t version);
// Fine offsets count samples of the writer's work frequency.
void fix_up_rate(TrvElemRecord& record, std::uint32_t file_frequency, std::uint32_t frequency);

}  // namespace trv
