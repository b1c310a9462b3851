/*
 * Saves and restores the settings of every plug-in instance as one length-prefixed block inside a
 * larger stream, and reads and writes single-set effect files. A block holds a 16-bit length
 * counting the bytes after it, the definition's mark, a 32-bit instance count and one parameter
 * set per instance. HandleStream lets the same code run over plain file handles or mmio handles.
 * Loading skips blocks whose length or mark belong to another plug-in, and replace_file_with gives
 * the writers a whole-file replacement through a temporary file.
 */
#include "fx_settings_files.h"

#include <array>

#include "byte_io.h"
#include "platform/file_system.h"
#include "platform/mmio.h"

namespace fx {
namespace {

constexpr std::uint32_t block_instance_count = instance_count;
constexpr std::size_t block_header = mark_size + 4;
constexpr std::size_t effect_header = mark_size + 2;

bool read_exactly(const HandleStream& stream, platform::Handle file, std::span<std::byte> out) {
    return stream.read(file, out) == static_cast<std::int64_t>(out.size());
}

std::int32_t skip(const HandleStream& stream, platform::Handle file, std::size_t count) {
    // Returns 1 when the seek succeeds, so load_settings reports a skipped foreign block as
    // success, with the stream left after that block.
    return stream.seek(file, static_cast<std::int64_t>(count), platform::files::Origin::Current) >= 0 ? 1 : 0;
}

bool is_mark_of(const PluginDefinition& definition, std::span<const std::byte> mark) {
    return std::memcmp(mark.data(), definition.mark.data(), mark_size) == 0;
}

// The count and the 16 sets, as they follow the mark.
void take_sets(Plugin& plugin, std::span<const std::byte> body) {
    ByteReader reader(body);
    // The stored instance count is not checked: a matching length already fixes how many sets
    // follow.
    reader.skip(4);
    for (int i = 0; i < instance_count; ++i) {
        ParamSet values;
        reader.values(values, plugin.definition().parameters.size());
        plugin.instance(i)->set_values(values);
    }
    // Dialogs are told to reload only after every instance has its new values.
    for (int i = 0; i < instance_count; ++i)
        if (plugin.dialog_open(i)) plugin.windows()->post_reload(i);
}

}  // namespace

const HandleStream plain_stream{&platform::files::read, &platform::files::write, &platform::files::seek};
const HandleStream riff_stream{&platform::mmio::read, &platform::mmio::write, &platform::mmio::seek};

std::size_t settings_block_length(const PluginDefinition& definition) {
    return block_header + instance_count * definition.set_size();
}

std::int32_t save_settings(Plugin& plugin, const HandleStream& stream, platform::Handle file) {
    const PluginDefinition& definition = plugin.definition();
    ByteWriter block;
    block.u16(static_cast<std::uint16_t>(settings_block_length(definition)));
    block.text(definition.mark, mark_size);
    block.u32(block_instance_count);
    for (int i = 0; i < instance_count; ++i) block.values(plugin.instance(i)->values());
    return stream.write(file, block.bytes()) == static_cast<std::int64_t>(block.bytes().size()) ? 1 : 0;
}

std::int32_t load_settings(Plugin& plugin, const HandleStream& stream, platform::Handle file) {
    const PluginDefinition& definition = plugin.definition();
    std::array<std::byte, 2> length_bytes;
    if (!read_exactly(stream, file, length_bytes)) return 0;
    std::uint16_t length = 0;
    ByteReader(length_bytes).u16(length);
    // The length counts mark, count and sets but not its own two bytes, so skipping length bytes
    // lands after the block; a different set size therefore marks a foreign block.
    if (length != settings_block_length(definition)) return skip(stream, file, length);

    std::array<std::byte, mark_size> mark;
    if (!read_exactly(stream, file, mark)) return 0;
    // The mark is already consumed, so only length - mark_size bytes remain to skip.
    if (!is_mark_of(definition, mark)) return skip(stream, file, length - mark_size);
    std::vector<std::byte> body(length - mark_size);
    if (!read_exactly(stream, file, body)) return 0;
    take_sets(plugin, body);
    return 1;
}

std::variant<ParamSet, StringId> read_effect_file(const PluginDefinition& definition,
                                                  const std::filesystem::path& path) {
    platform::files::File file = platform::files::File::open(path, platform::files::Access::Read);
    if (!file) return StringId::read_error;
    std::vector<std::byte> bytes(effect_header + definition.set_size());
    const std::int64_t got = file.read(bytes);
    // Fewer bytes than the header is a bad format; a full header with a short set passes here and
    // fails reader.values below as a read error.
    if (got < static_cast<std::int64_t>(effect_header)) return StringId::bad_format;

    ByteReader reader{std::span(bytes).first(static_cast<std::size_t>(got))};
    std::uint16_t set_size = 0;
    reader.skip(mark_size);
    reader.u16(set_size);
    // is_mark_of compares the first mark_size bytes of the buffer, which the check above
    // guarantees were read.
    if (!is_mark_of(definition, bytes) || set_size != definition.set_size()) return StringId::bad_format;
    ParamSet values;
    if (!reader.values(values, definition.parameters.size())) return StringId::read_error;
    return values;
}

Message write_effect_file(const PluginDefinition& definition, std::span<const std::int16_t> values,
                          const std::filesystem::path& path) {
    ByteWriter file;
    file.text(definition.mark, mark_size);
    file.u16(static_cast<std::uint16_t>(definition.set_size()));
    file.values(values);
    if (!replace_file_with(path, file.bytes())) return StringId::write_error;
    return std::nullopt;
}

bool replace_file_with(const std::filesystem::path& target, std::span<const std::byte> bytes) {
    namespace fs = platform::file_system;
    // The temporary file is made in the target's own folder, the current one for a bare file name;
    // on any failure it is deleted and false is returned.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const auto temp = fs::make_temp_file(folder, "trv");
    if (!temp) return false;
    platform::files::File file = platform::files::File::create(*temp);
    const bool written = file && file.write(bytes) == static_cast<std::int64_t>(bytes.size()) && file.close();
    if (written && fs::replace_file(*temp, target)) return true;
    fs::delete_file(*temp);
    return false;
}

}  // namespace fx
