/*
 * Test helpers over the engine's element table, addressed by index. Each helper reads the table
 * through core::read_elements, and select writes the selection bit back with trvSetElemFlags. The
 * other helpers turn the table into index sets or start times, or compare two read tables byte for
 * byte.
 */
#pragma once

// Reading and marking the engine's element table in tests.

#include <algorithm>
#include <set>
#include <span>
#include <vector>

#include "core/element_edits.h"
#include "trvmix32.h"

namespace app_test {

using Indexes = std::set<std::size_t>;

// The elements of those indexes get the edit selection, the others lose it.
inline void select(const Indexes& indexes) {
    const auto elements = core::read_elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::uint16_t flags = elements[i].flags;
        // Every element is rewritten, so an element whose index is not in indexes loses the bit,
        // and an index past the table end is ignored.
        const auto wanted = static_cast<std::uint16_t>(indexes.contains(i) ? flags | trv_flag_selected
                                                                            : flags & ~trv_flag_selected);
        trvSetElemFlags(wanted, static_cast<std::int32_t>(i));
    }
}

inline Indexes with_flag(std::uint16_t flag) {
    Indexes found;
    const auto elements = core::read_elements();
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].flags & flag) found.insert(i);
    return found;
}

inline std::vector<std::uint32_t> starts() {
    std::vector<std::uint32_t> result;
    for (const TrvElemRecord& e : core::read_elements()) result.push_back(std::uint32_t{e.start});
    return result;
}

inline bool same_bytes(const std::vector<TrvElemRecord>& a, const std::vector<TrvElemRecord>& b) {
    return std::ranges::equal(std::as_bytes(std::span(a)), std::as_bytes(std::span(b)));
}

}  // namespace app_test
