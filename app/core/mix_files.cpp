#include "core/mix_files.h"

#include <cstdio>

#include "platform/file_system.h"
#include "trvmix32.h"

namespace core {
namespace {

constexpr std::uint32_t all_channels = 65535;
constexpr std::size_t locate_buffer_bytes = 512;

// The engine's locate callback takes no context: the folder of the mix and
// the question are handed over for the time of one load.
struct LoadingMix {
    std::filesystem::path folder;
    const LocateSound* locate = nullptr;
};
thread_local LoadingMix loading;

// Puts the file into the engine's name buffer; false when it does not fit.
bool use_instead(char* name, const std::filesystem::path& file) {
    if (file.native().size() >= locate_buffer_bytes) return false;
    std::snprintf(name, locate_buffer_bytes, "%s", file.c_str());
    return true;
}

std::int32_t find_sound(char* name) {
    const std::filesystem::path beside = loading.folder / std::filesystem::path(name).filename();
    std::error_code ec;
    if (!loading.folder.empty() && std::filesystem::is_regular_file(beside, ec) && use_instead(name, beside)) return 1;
    if (!loading.locate || !*loading.locate) return 0;
    const auto chosen = (*loading.locate)(name);
    return chosen && use_instead(name, std::filesystem::absolute(*chosen).lexically_normal()) ? 1 : 0;
}

}  // namespace

std::int32_t load_mix(const std::filesystem::path& file, std::uint32_t track_limit, const LocateSound& locate) {
    loading = {std::filesystem::absolute(file).lexically_normal().parent_path(), &locate};
    std::int32_t code = trvLoad(file.c_str(), find_sound, track_limit, all_channels);
    loading = {};
    return code;
}

bool make_backup_copy(const std::filesystem::path& file, std::string_view backup_extension) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return true;
    std::filesystem::path backup = file;
    backup.replace_extension(backup_extension);
    return platform::file_system::copy_file(file, backup, true);
}

std::string document_name(const std::filesystem::path& file) { return file.filename().string(); }

}  // namespace core
