#pragma once

// The four lists of recently used files shown at the end of the File menu.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace platform::profile {
class Document;
}

namespace core {

enum class RecentList { projects = 0, mixes = 1, automations = 2, sounds = 3 };

class RecentFiles {
public:
    static constexpr std::size_t list_count = 4;
    static constexpr std::size_t max_entries = 8;
    static constexpr std::size_t max_path_length = 127;

    // Puts the path at the top, the others move down and the eighth drops
    // out. A path already listed stays where it is; an empty path or one
    // longer than max_path_length is not listed. True when the list changed.
    bool add(RecentList list, const std::string& path);
    const std::vector<std::string>& entries(RecentList list) const;

    // The menu caption of entry i: its file name, or "---" when empty.
    std::string menu_label(RecentList list, std::size_t i) const;
    static int menu_command(RecentList list, std::size_t i);

    // Drops the entries whose file can no longer be opened for reading.
    void prune_missing();

    // Sections LF_PRJ, LF_MIX, LF_AUTO, LF_SND, keys "0" .. "7".
    static RecentFiles read(const platform::profile::Document& document);
    void write(platform::profile::Document& document) const;

    bool operator==(const RecentFiles&) const = default;

private:
    std::array<std::vector<std::string>, list_count> lists_;
};

}  // namespace core
