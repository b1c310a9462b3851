#include "core/mix_files.h"

#include <cstdio>

#include "platform/file_system.h"
#include "trvmix32.h"

namespace core {
namespace {

constexpr std::uint32_t all_channels = 65535;
constexpr std::size_t locate_buffer_bytes = 512;

// The engine's locate callback takes no context: the folder of the mix and
// the report are handed over for the time of one load.
struct LoadingMix {
    std::filesystem::path folder;
    const MissingSoundReport* missing = nullptr;
};
thread_local LoadingMix loading;

std::int32_t find_beside_mix(char* name) {
    const std::filesystem::path beside = loading.folder / std::filesystem::path(name).filename();
    std::error_code ec;
    if (!loading.folder.empty() && std::filesystem::is_regular_file(beside, ec) &&
        beside.native().size() < locate_buffer_bytes) {
        std::snprintf(name, locate_buffer_bytes, "%s", beside.c_str());
        return 1;
    }
    if (loading.missing && *loading.missing) (*loading.missing)(name);
    return 0;
}

}  // namespace

std::int32_t load_mix(const std::filesystem::path& file, std::uint32_t track_limit, const MissingSoundReport& missing) {
    loading = {std::filesystem::absolute(file).lexically_normal().parent_path(), &missing};
    std::int32_t code = trvLoad(file.c_str(), find_beside_mix, track_limit, all_channels);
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
