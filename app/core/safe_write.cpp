/*
 * Writes bytes to a temporary file created beside the target, optionally runs a callback, then
 * replaces the target with it. On every failure path the temporary file is deleted and false is
 * returned.
 */
#include "core/safe_write.h"

#include <fstream>

#include "platform/file_system.h"

namespace core {

bool write_file_safely(const std::filesystem::path& file, std::span<const std::byte> bytes,
                       const std::function<bool()>& before_replace) {
    namespace fs = platform::file_system;
    const auto temp = fs::make_temp_file_beside(file);
    if (!temp) return false;
    bool written = false;
    {
        // The stream is closed at the end of this block, before the callback and the replace.
        std::ofstream out(*temp, std::ios::binary | std::ios::trunc);
        written = out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) &&
                  out.flush();
    }
    // The callback runs only after a complete write and flush. If it returns false, replace_file
    // is never reached.
    if (written && (!before_replace || before_replace()) && fs::replace_file(*temp, file)) return true;
    fs::delete_file(*temp);
    return false;
}

}  // namespace core
