/*
 * Builds the rows of the Element List from the engine's element table. element_rows keeps only
 * elements on tracks 0 to 127, turns each into a row that remembers its table index, and sorts the
 * rows stably in the order the user chose. Each row reads its length on the timeline, the first
 * and last points of the volume envelope and the sound's bare file name from the record.
 * flag_letters gives the three-letter text of a row's flags.
 */
#include "core/element_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <tuple>

#include "core/grid_geometry.h"

namespace core {
namespace {

// Each byte goes through unsigned char, so bytes above 127 reach tolerower as non-negative values,
// as the C library requires.
std::string lower_case(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The length is measured to timeline_end, so a stretched element shows the time it covers: start
// 1000 and real end 3000 give 2000. The levels are points 0 and 3 of the four-point volume
// envelope.
ElementRow row_of(const TrvElemRecord& e, std::int32_t index, std::string (*sound_of)(std::uint32_t)) {
    ElementRow row;
    row.index = index;
    row.track = e.track;
    row.start = e.start;
    row.length = timeline_end(e) - row.start;
    row.start_level = e.volume_level[0];
    row.end_level = e.volume_level[3];
    row.flags = e.flags;
    row.sound = std::filesystem::path(sound_of(e.sound)).filename().string();
    return row;
}

// Every key ends in the table index, so no two rows tie. For the sound order the rows are first
// put in position order; the second stable sort, by the lower-cased name, keeps that order among
// rows of one sound.
void sort_rows(std::vector<ElementRow>& rows, ElementOrder order) {
    const auto by_position = [](const ElementRow& r) { return std::tie(r.start, r.track, r.index); };
    switch (order) {
        case ElementOrder::position:
            std::ranges::stable_sort(rows, {}, by_position);
            break;
        case ElementOrder::track:
            std::ranges::stable_sort(rows, {}, [](const ElementRow& r) { return std::tie(r.track, r.start, r.index); });
            break;
        case ElementOrder::sound: {
            std::ranges::stable_sort(rows, {}, by_position);
            std::ranges::stable_sort(rows, {}, [](const ElementRow& r) { return lower_case(r.sound); });
            break;
        }
    }
}

}  // namespace

// A row's index is its place in the whole table, so rows off the grid leave gaps; reserve() takes
// the table's size as an upper bound.
std::vector<ElementRow> element_rows(std::span<const TrvElemRecord> elements, ElementOrder order,
                                     std::string (*sound_of)(std::uint32_t sound)) {
    std::vector<ElementRow> rows;
    rows.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].track < GridGeometry::tracks)
            rows.push_back(row_of(elements[i], static_cast<std::int32_t>(i), sound_of));
    sort_rows(rows, order);
    return rows;
}

// Example: a selected, locked element that does not play in real time gives "-SL".
std::string flag_letters(std::uint16_t flags) {
    std::string letters = "---";
    if (flags & trv_flag_real_time) letters[0] = 'R';
    if (flags & trv_flag_selected) letters[1] = 'S';
    if (flags & trv_flag_locked) letters[2] = 'L';
    return letters;
}

}  // namespace core
