/*
 * Checks the generic handle table, the atom table, procedure handles and the module helpers.
 * HandleTable handles are tied to their table's kind and to a generation of their slot, so a
 * handle of another table, a removed one or one never given out looks up to null. Atoms count adds
 * against removes and match names without regard to case.
 */
#include <gtest/gtest.h>

#include "platform/atoms.h"
#include "platform/handles.h"
#include "platform/modules.h"

namespace {

using platform::Handle;
using platform::HandleKind;
using platform::HandleTable;

TEST(HandleTable, RefusesZeroStaleAndForeignHandles) {
    HandleTable<int> windows(HandleKind::Window);
    HandleTable<int> files(HandleKind::File);
    Handle w = windows.add(std::make_shared<int>(7));
    Handle f = files.add(std::make_shared<int>(9));
    ASSERT_NE(w, 0u);
    EXPECT_EQ(*windows.get(w), 7);

    EXPECT_EQ(windows.get(0), nullptr);
    EXPECT_EQ(windows.get(f), nullptr) << "a file handle is not a window";
    // w + 5 is an index this table never handed out.
    EXPECT_EQ(windows.get(w + 5), nullptr) << "an index never handed out";

    ASSERT_NE(windows.remove(w), nullptr);
    EXPECT_EQ(windows.get(w), nullptr) << "stale after removal";
    EXPECT_EQ(windows.remove(w), nullptr) << "removing twice is refused";

    Handle reused = windows.add(std::make_shared<int>(8));
    // The freed slot is taken again, yet the old handle w must still miss.
    EXPECT_NE(reused, w) << "a reused slot gets a new generation";
    EXPECT_EQ(windows.get(w), nullptr);
}

TEST(Atoms, CountReferencesAndIgnoreCase) {
    using namespace platform::atoms;
    Atom a = add("/music/Take 1.wav");
    ASSERT_GE(a, 0xC000);
    // A differently cased name finds the same atom and adds a second reference, which the two
    // removes below use up.
    EXPECT_EQ(add("/MUSIC/take 1.WAV"), a);
    EXPECT_EQ(find("/music/take 1.wav"), a);
    // The name keeps the spelling of the first add.
    EXPECT_EQ(name(a).value(), "/music/Take 1.wav");

    EXPECT_TRUE(remove(a));
    EXPECT_TRUE(name(a).has_value()) << "one reference left";
    EXPECT_TRUE(remove(a));
    EXPECT_FALSE(name(a).has_value());
    EXPECT_FALSE(remove(a));

    EXPECT_EQ(add(""), 0);
    // Both an empty name and one of 256 characters are refused with 0.
    EXPECT_EQ(add(std::string(256, 'x')), 0);
    EXPECT_FALSE(name(0x1234).has_value());
}

TEST(Procedures, SameAddressSameHandle) {
    using namespace platform::procedures;
    // Unary + turns the capture-less lambda into a plain function pointer that handle_of can take.
    auto fn = +[](int x) { return x * 2; };
    Procedure p = handle_of(fn);
    EXPECT_NE(p, 0u);
    EXPECT_EQ(handle_of(fn), p);
    EXPECT_EQ(as<int(int)>(p)(21), 42);
    EXPECT_EQ(address_of(0), nullptr);
    EXPECT_EQ(address_of(p + 1000), nullptr);
    EXPECT_EQ(handle_of(static_cast<Address>(nullptr)), 0u);
}

TEST(Modules, LibraryNamesAndFailures) {
    using namespace platform::modules;
    // Names ending in .dll, in any case, become lib plus the lower-cased stem plus .so; other
    // names pass unchanged.
    EXPECT_EQ(library_file_name("trvavi32.dll"), "libtrvavi32.so");
    EXPECT_EQ(library_file_name("EXTPILOT.DLL"), "libextpilot.so");
    EXPECT_EQ(library_file_name("reverbE.K3P"), "reverbE.K3P");
    EXPECT_EQ(load("/nonexistent/lib.so"), 0u);
    EXPECT_EQ(symbol(0, "x"), nullptr);
    EXPECT_FALSE(free(12345));
    EXPECT_FALSE(has_dialog(0, 100));
    EXPECT_FALSE(file_name(0).empty()) << "module 0 is the running program";
}

}  // namespace
