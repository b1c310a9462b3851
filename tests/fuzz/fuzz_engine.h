#pragma once

// An open engine and a scratch file for one fuzzing process.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "trvmix32.h"

namespace fuzz {

inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "trv-fuzz-XXXXXX").string();
        std::filesystem::path made = ::mkdtemp(pattern.data());
        ::setenv("MOVANE_CONFIG_DIR", made.c_str(), 1);
        return made;
    }();
    return folder;
}

inline void open_engine_once() {
    static const bool opened = [] {
        scratch_folder();
        TrvOpenRecord record{};
        return trvOpen(0, &record, 0, 4) == 0;
    }();
    if (!opened) std::abort();
}

// Writes the input to a file and returns its path.
inline std::string write_input(const char* name, const std::uint8_t* data, std::size_t size) {
    std::string path = (scratch_folder() / name).string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fuzz
