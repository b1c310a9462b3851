#pragma once

// The plug-in's settings in files: the settings block of all 16 parameter
// sets inside a file the caller has open, and the effect file of one set.
//
// Settings block: L (16 bits) = 20 + 16 × set size, then the 16-byte mark, the
// instance count (32 bits, 16) and the 16 sets in instance order.
// Effect file (.KFX): the mark, the set size (16 bits) and one set.

#include <cstdint>
#include <filesystem>
#include <span>
#include <variant>

#include "fx_definition.h"
#include "fx_plugin.h"
#include "platform/files.h"
#include "platform/handles.h"

namespace fx {

// The file interface a settings block travels through: plain file handles or
// RIFF (multimedia I/O) handles.
struct HandleStream {
    std::int64_t (*read)(platform::Handle, std::span<std::byte>);
    std::int64_t (*write)(platform::Handle, std::span<const std::byte>);
    std::int64_t (*seek)(platform::Handle, std::int64_t, platform::files::Origin);
};
extern const HandleStream plain_stream;
extern const HandleStream riff_stream;

std::size_t settings_block_length(const PluginDefinition& definition);

// Writes the block at the file's position; 1 when every byte was written.
std::int32_t save_settings(Plugin& plugin, const HandleStream& stream, platform::Handle file);
// Reads a block at the file's position. A block of this plug-in replaces all
// 16 sets (clamped into range) and reloads the open parameter dialogs; a
// block of another length or mark is skipped, leaving the file behind it.
// 0 when the file ends inside the part that decides this.
std::int32_t load_settings(Plugin& plugin, const HandleStream& stream, platform::Handle file);

// One set from an effect file, or the message that says why not.
std::variant<ParamSet, StringId> read_effect_file(const PluginDefinition& definition,
                                                  const std::filesystem::path& path);
Message write_effect_file(const PluginDefinition& definition, std::span<const std::int16_t> values,
                          const std::filesystem::path& path);

}  // namespace fx
