#pragma once

// The real engine with one registered sound of a second, and helpers to
// place elements a second long and read the table back.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine_fixture.h"
#include "core/element_edits.h"
#include "element_table.h"
#include "trvmix32.h"

namespace app_test {

struct Placed {
    std::uint16_t track;
    std::uint32_t start;
    std::uint16_t flags;
};

class ElementTableTest : public EngineTest {
protected:
    // Elements of the whole first second of the sound.
    void place(std::initializer_list<Placed> elements, std::uint32_t sound = 0) const {
        for (const Placed& p : elements) {
            TrvElemRecord e{};
            ASSERT_EQ(trvInitEditElem(&e, sound ? sound : sound_, 0), 1);
            e.track = p.track;
            e.start = p.start;
            e.end_in_sound = 1000;  // as long as the sound, whatever the engine measured
            e.end = p.start + 1000;
            ASSERT_EQ(trvAddElemDirect(e), 0);
            ASSERT_EQ(trvSetElemFlags(p.flags, trvGetElemNumb() - 1), 0);
        }
    }
    // No elements and nothing to undo; the sounds stay registered.
    static void empty_mix() {
        for (std::int32_t i = trvGetElemNumb() - 1; i >= 0; --i) {
            trvSetElemFlags(0, i);
            trvDelElem(i);
        }
        trvResetUndoRedo();
    }
    static void select(const Indexes& indexes) { app_test::select(indexes); }
    static Indexes with_flag(std::uint16_t flag) { return app_test::with_flag(flag); }
    static std::vector<std::uint32_t> starts() { return app_test::starts(); }
    static bool same_bytes(const std::vector<TrvElemRecord>& a, const std::vector<TrvElemRecord>& b) {
        return app_test::same_bytes(a, b);
    }
};

}  // namespace app_test
