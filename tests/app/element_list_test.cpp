// The rows of the Element List: which elements are listed, how long they
// are on the timeline and the orders the user sorts them in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/element_list.h"
#include "trv_records.h"

namespace {

struct Element {
    std::uint16_t track;
    std::uint32_t start;
    std::uint32_t sound;
    std::uint16_t ratio = 1000;
};

std::string name_of(std::uint32_t sound) {
    static const char* const names[] = {"", "/mixes/Bass.wav", "/other/drums.wav", "/mixes/CHOIR.wav"};
    return sound < std::size(names) ? names[sound] : "";
}

std::vector<TrvElemRecord> table(std::initializer_list<Element> elements) {
    std::vector<TrvElemRecord> records;
    for (const Element& e : elements) {
        TrvElemRecord r{};
        r.track = e.track;
        r.start = e.start;
        r.end = e.start + 1000;
        r.stretch_ratio = e.ratio;
        r.real_end = e.start + 1000 * e.ratio / 1000;
        r.sound = e.sound;
        records.push_back(r);
    }
    return records;
}

std::vector<std::int32_t> indexes(const std::vector<core::ElementRow>& rows) {
    std::vector<std::int32_t> result;
    for (const core::ElementRow& row : rows) result.push_back(row.index);
    return result;
}

TEST(ElementList, RowsComeInTheChosenOrderWithoutTheElementsOffTheGrid) {
    const auto elements = table({{3, 500, 2}, {0, 500, 1}, {130, 0, 1}, {1, 0, 3}, {0, 200, 2}, {3, 100, 1}});
    const struct {
        core::ElementOrder order;
        std::vector<std::int32_t> expected;
    } cases[] = {
        // Equal starts go by track, then by table order.
        {core::ElementOrder::position, {3, 5, 4, 1, 0}},
        // Sound names compare without case and without their folders.
        {core::ElementOrder::sound, {5, 1, 3, 4, 0}},
        {core::ElementOrder::track, {4, 1, 3, 5, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(indexes(core::element_rows(elements, c.order, name_of)), c.expected) << static_cast<int>(c.order);
}

TEST(ElementList, RowsTellTheSoundAndTheLengthOnTheTimeline) {
    const auto elements = table({{2, 400, 3, 2500}, {0, 0, 9}});
    const auto rows = core::element_rows(elements, core::ElementOrder::track, name_of);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sound, "");  // a handle no sound has
    EXPECT_EQ(rows[1].sound, "CHOIR.wav");
    EXPECT_EQ(rows[1].length, 2500u);  // stretched to two and a half times its second
    EXPECT_EQ(rows[0].length, 1000u);
}

TEST(ElementList, FlagLetters) {
    EXPECT_EQ(core::flag_letters(0), "---");
    EXPECT_EQ(core::flag_letters(trv_flag_real_time | trv_flag_locked), "R-L");
    EXPECT_EQ(core::flag_letters(0xFFFF), "RSL");
}

}  // namespace
