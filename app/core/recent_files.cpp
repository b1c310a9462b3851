/*
 * Keeps four lists of recently used paths, newest first, one per RecentList value and indexed by
 * that value, and moves them to and from a profile document. add keeps the lists free of
 * duplicates and at most max_entries long. read applies the same rules to what the document holds,
 * so a hand-edited file cannot break them. write always fills all eight keys of every section.
 * prune_missing is a separate step that touches the disk; the settings loader runs it right after
 * read.
 */
#include "core/recent_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/profile.h"

namespace core {
namespace {

// Indexed by the RecentList value, so the order must stay projects, mixes, automations, sounds.
constexpr std::array<std::string_view, RecentFiles::list_count> section_names{"LF_PRJ", "LF_MIX", "LF_AUTO", "LF_SND"};
// Each list gets its own block of ten command ids starting here; see menu_command.
constexpr int first_menu_command = 400;

std::size_t index_of(RecentList list) { return static_cast<std::size_t>(list); }

// The error_code overload keeps a permission or path error from throwing, and such an error counts
// as missing. The file must also actually open, not just exist.
bool opens_for_reading(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && std::ifstream(path, std::ios::binary).is_open();
}

// A path the settings file could not keep is never listed.
bool listable(const std::string& path) {
    // Example: a 127-byte path is listed and a 128-byte one is not. A path containing a carriage
    // return or line feed is also refused.
    return !path.empty() && path.size() <= RecentFiles::max_path_length &&
           path.find_first_of("\r\n") == std::string::npos;
}

constexpr std::array<RecentList, RecentFiles::list_count> all_lists{RecentList::projects, RecentList::mixes,
                                                                    RecentList::automations, RecentList::sounds};

}  // namespace

bool RecentFiles::add(RecentList list, const std::string& path) {
    auto& entries = lists_[index_of(list)];
    // A duplicate returns false without moving to the top, so opening a listed file again leaves
    // the order as it was.
    if (!listable(path) || std::ranges::find(entries, path) != entries.end()) return false;
    entries.insert(entries.begin(), path);
    // Each add inserts one entry, so at most one is over the limit here; the oldest, at the end,
    // drops.
    if (entries.size() > max_entries) entries.pop_back();
    return true;
}

const std::vector<std::string>& RecentFiles::entries(RecentList list) const { return lists_[index_of(list)]; }

std::string RecentFiles::menu_label(RecentList list, std::size_t i) const {
    const auto& entries = lists_[index_of(list)];
    // Any i past the end, including any i on an empty list, gives the placeholder.
    if (i >= entries.size()) return "---";
    const std::string& path = entries[i];
    // Only '/' counts as a separator, and a path without one is shown whole. Example:
    // "/a/b/song.tvp" gives "song.tvp".
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RecentFiles::menu_command(RecentList list, std::size_t i) {
    // Example: mixes (1), entry 3 gives 400 + 10 + 3 = 413. Ids stay distinct per list only while
    // i is below 10.
    return first_menu_command + 10 * static_cast<int>(list) + static_cast<int>(i);
}

void RecentFiles::prune_missing() {
    for (auto& entries : lists_)
        std::erase_if(entries, [](const std::string& path) { return !opens_for_reading(path); });
}

RecentFiles RecentFiles::read(const platform::profile::Document& document) {
    RecentFiles recent;
    for (RecentList list : all_lists) {
        auto& entries = recent.lists_[index_of(list)];
        // Every key "0" to "7" is read even after a gap. Empty, unlistable or repeated values are
        // skipped, so later entries move up.
        for (std::size_t i = 0; i < max_entries; ++i) {
            std::string path = document.read_string(section_names[index_of(list)], std::to_string(i));
            if (listable(path) && std::ranges::find(entries, path) == entries.end()) entries.push_back(std::move(path));
        }
    }
    return recent;
}

void RecentFiles::write(platform::profile::Document& document) const {
    for (RecentList list : all_lists) {
        const auto& entries = lists_[index_of(list)];
        for (std::size_t i = 0; i < max_entries; ++i)
            document.set(section_names[index_of(list)], std::to_string(i), i < entries.size() ? entries[i] : "");
    }
}

}  // namespace core
