// The markers as the Markers window changes them: deleting keeps the rest in
// order, an edited marker goes to the place of its new position, a key finds
// its first marker and a choice of markers spans the locators.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/markers.h"
#include "core/project.h"

namespace {

std::vector<std::uint32_t> positions(const std::vector<core::Marker>& markers) {
    std::vector<std::uint32_t> result;
    for (const core::Marker& marker : markers) result.push_back(marker.position);
    return result;
}

core::Project with_markers(std::initializer_list<std::pair<std::uint32_t, std::uint16_t>> markers) {
    core::Project project;
    for (auto [position, key] : markers) {
        core::Marker marker = core::new_marker(position);
        marker.key = key;
        EXPECT_TRUE(project.add_marker(marker));
    }
    return project;
}

TEST(Markers, StayInPositionOrderThroughAddsDeletesAndEdits) {
    core::Project project = with_markers({{5000, 0}, {1000, 0}, {3000, 0}, {1000, 2}});
    EXPECT_EQ(positions(project.markers), (std::vector<std::uint32_t>{1000, 1000, 3000, 5000}));
    EXPECT_EQ(project.markers[1].key, 2);  // equal positions keep the order they came in

    const std::size_t places[] = {3, 0, 3, 9};  // repeated and unknown places are harmless
    core::remove_markers(project.markers, places);
    EXPECT_EQ(positions(project.markers), (std::vector<std::uint32_t>{1000, 3000}));

    core::Marker moved = project.markers[0];
    moved.position = 8000;
    EXPECT_EQ(core::replace_marker(project.markers, 0, moved), 1u);
    EXPECT_EQ(positions(project.markers), (std::vector<std::uint32_t>{3000, 8000}));
    EXPECT_EQ(project.markers[1].key, 2);
}

TEST(Markers, SixtyFourAtMost) {
    core::Project project;
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(project.add_marker(core::new_marker(i)));
    EXPECT_FALSE(project.add_marker(core::new_marker(0)));
    EXPECT_EQ(project.markers.size(), 64u);
}

TEST(Markers, KeysAndLocators) {
    const core::Project project = with_markers({{700, 3}, {200, 3}, {900, 0}, {400, 12}});
    EXPECT_EQ(core::marker_on_key(project.markers, 3)->position, 200u);  // the first in position order
    EXPECT_EQ(core::marker_on_key(project.markers, 12)->position, 400u);
    EXPECT_FALSE(core::marker_on_key(project.markers, 5));
    EXPECT_FALSE(core::marker_on_key(project.markers, 0));  // no key is not a key

    const std::size_t chosen[] = {3, 1};
    EXPECT_EQ(core::locators_around(project.markers, chosen), (std::pair<std::uint32_t, std::uint32_t>{400, 900}));
    EXPECT_FALSE(core::locators_around(project.markers, {}));

    EXPECT_EQ(core::marker_key_text(0), "");
    EXPECT_EQ(core::marker_key_text(7), "Shift + F07");
    EXPECT_EQ(core::new_marker(5).name, "---------");
}

}  // namespace
