/*
 * Reads and writes a plug-in's preset store: an 8-byte base name built from the definition's
 * preset number, a 16-bit preset count, then one fixed-size record per preset holding a 16-byte
 * name and the parameter set. read_preset_store checks the header against the definition, reads
 * all records in one go and hands them to parse_records. write_preset_store builds the same layout
 * in memory and passes it to replace_file_with, which writes it through a temporary file.
 */
#include "fx_preset_store.h"

#include <cstdio>
#include <new>

#include "byte_io.h"
#include "platform/files.h"

namespace fx {
namespace {

constexpr std::size_t base_name_size = 8;
constexpr std::size_t header_size = base_name_size + 2;
constexpr std::size_t record_name_size = 16;
constexpr std::size_t store_limit = 65536;  // a store stays below this size

std::size_t record_size(const PluginDefinition& definition) { return record_name_size + definition.set_size(); }

PresetStoreRead unreadable(StringId error) { return {{}, error, true}; }

std::vector<Preset> parse_records(const PluginDefinition& definition, std::span<const std::byte> bytes,
                                  std::size_t count) {
    ByteReader reader(bytes);
    std::vector<Preset> presets(count);
    for (Preset& preset : presets) {
        reader.text(preset.name, record_name_size);
        preset.name.resize(std::min(preset.name.size(), preset_name_limit));
        reader.values(preset.values, definition.parameters.size());
    }
    return presets;
}

}  // namespace

std::string preset_store_base_name(int preset_number) {
    char name[16];
    std::snprintf(name, sizeof name, "KFXP%04i", preset_number);
    return name;
}

std::size_t max_presets(const PluginDefinition& definition) {
    // With a set size of 8 a record is 24 bytes, and (65536 - 1 - 10) / 24 gives 2730 presets,
    // keeping header plus records below store_limit.
    return (store_limit - 1 - header_size) / record_size(definition);
}

PresetStoreRead read_preset_store(const PluginDefinition& definition, const std::filesystem::path& path) {
    std::error_code ec;
    // A missing store, as opposed to a failed existence check, is not an error and gives an empty
    // result.
    if (!std::filesystem::exists(path, ec) && !ec) return {};
    platform::files::File file = platform::files::File::open(path, platform::files::Access::Read);
    if (!file) return unreadable(StringId::read_error);

    std::array<std::byte, header_size> header{};
    const std::int64_t got = file.read(header);
    // The header must hold at least the base name; a missing count then fails reader.u16 and is
    // reported as a bad format.
    if (got < static_cast<std::int64_t>(base_name_size)) return unreadable(StringId::read_error);
    ByteReader reader{std::span(header).first(static_cast<std::size_t>(got))};
    std::string base;
    std::uint16_t count = 0;
    reader.text(base, base_name_size);
    if (base != preset_store_base_name(definition.preset_number) || !reader.u16(count) || count == 0)
        return unreadable(StringId::bad_format);
    try {
        // count is nonzero here and at most 65535, so the buffer size is bounded; a failed
        // allocation is caught below.
        std::vector<std::byte> records(count * record_size(definition));
        if (file.read(records) != static_cast<std::int64_t>(records.size())) return unreadable(StringId::read_error);
        return {parse_records(definition, records, count), std::nullopt, true};
    } catch (const std::bad_alloc&) {
        return unreadable(StringId::not_enough_memory);
    }
}

bool write_preset_store(const PluginDefinition& definition, const std::filesystem::path& path,
                        std::span<const Preset> presets) {
    ByteWriter store;
    store.text(preset_store_base_name(definition.preset_number), base_name_size);
    store.u16(static_cast<std::uint16_t>(presets.size()));
    for (const Preset& preset : presets) {
        store.text(preset.name.substr(0, preset_name_limit), record_name_size);
        store.values(preset.values);
    }
    return replace_file_with(path, store.bytes());
}

}  // namespace fx
