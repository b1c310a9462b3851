#pragma once

// Profile ("INI") files: "[section]" headers followed by "key=value" lines.
// Section and key names compare without regard to case. A missing or
// unreadable file reads as empty. Every change rewrites the file through a
// temporary file in the same folder that is then renamed over it, so a
// failed write leaves the previous file intact.
//
// The user profile (WIN.INI) and the registry values the programs read are
// kept as profile files in the configuration folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform::profile {

// The value of the first matching key in the first matching section, trimmed
// of surrounding blanks and of one pair of surrounding quotes; the default
// when the key is missing.
PLATFORM_API std::string read_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                     std::string_view default_value = {});
// The leading decimal number (optional sign) of the value, clamped to the
// range of int; the default when the key is missing, 0 when the value does
// not start with a number.
PLATFORM_API int read_int(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          int default_value);
// Keys of the first matching section, in file order.
PLATFORM_API std::vector<std::string> keys(const std::filesystem::path& file, std::string_view section);
// Section names in file order, each once.
PLATFORM_API std::vector<std::string> sections(const std::filesystem::path& file);

// Creates the file (and its folder), the section and the key as needed and
// replaces the value of an existing key in place, keeping every other line.
// False when a name or value would not read back (empty key, a key starting
// with ';', '#' or '[' or holding '=', ']' in a section, line breaks) or the
// file cannot be written.
PLATFORM_API bool write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                               std::string_view value);
// Remove every matching key of every matching section / every matching
// section with its lines. True when the file is as asked afterwards.
PLATFORM_API bool delete_key(const std::filesystem::path& file, std::string_view section, std::string_view key);
PLATFORM_API bool delete_section(const std::filesystem::path& file, std::string_view section);

// A profile file held in memory, for reading or changing many keys with one
// read and one write of the file. It follows the same rules as the functions
// above, which work through it one key at a time.
class PLATFORM_API Document {
public:
    Document() = default;
    // The file's lines; a missing or unreadable file loads as an empty
    // document. Empty when the file is too large to be a profile.
    static std::optional<Document> load(const std::filesystem::path& file);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string read_string(std::string_view section, std::string_view key, std::string_view default_value = {}) const;
    int read_int(std::string_view section, std::string_view key, int default_value) const;
    std::vector<std::string> keys(std::string_view section) const;
    std::vector<std::string> sections() const;

    // False, and nothing changed, for a name or value that would not read back.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    // True when something was removed.
    bool erase_key(std::string_view section, std::string_view key);
    bool erase_section(std::string_view section);

    // Replaces the file in one step (temporary file beside it, then rename);
    // on failure the previous file stays as it was.
    bool save(const std::filesystem::path& file) const;

private:
    std::vector<std::string> lines_;
};

// $MOVANE_CONFIG_DIR, else $XDG_CONFIG_HOME/movane, else $HOME/.config/movane;
// the environment is read at each call.
PLATFORM_API std::filesystem::path config_dir();
// The user profile: config_dir()/WIN.INI.
PLATFORM_API std::filesystem::path win_ini();
// Registry values: config_dir()/REGISTRY.INI, one section per key path such
// as "HKEY_LOCAL_MACHINE\SOFTWARE\VELOR", one line per value.
PLATFORM_API std::filesystem::path registry_ini();
PLATFORM_API std::optional<std::string> registry_read_string(std::string_view key_path, std::string_view value_name);
PLATFORM_API bool registry_write_string(std::string_view key_path, std::string_view value_name, std::string_view value);

}  // namespace platform::profile
