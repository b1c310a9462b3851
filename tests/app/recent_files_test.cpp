/*
 * Checks the recent-file lists: how add orders, keeps and refuses entries in each list, and how
 * menu labels and command ids are formed. It also checks how read, prune_missing and write carry
 * the lists through the profile file. The file-backed tests use the folder fixture: they write raw
 * profile text and load it as a platform::profile::Document before building the lists from it.
 */
#include <fstream>

#include "app_fixture.h"
#include "core/recent_files.h"
#include "platform/profile.h"

namespace {

using core::RecentFiles;
using core::RecentList;
using Paths = std::vector<std::string>;

// Adds the paths last to first because add puts each new path on top, so the list comes out in the
// order given.
RecentFiles with_projects(const Paths& paths) {
    RecentFiles recent;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) recent.add(RecentList::projects, *it);
    return recent;
}

TEST(RecentFiles, AddingFollowsTheListRules) {
    struct Case {
        const char* what;
        Paths before;
        std::string added;
        bool changed;
        Paths after;
    };
    const Paths eight{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"};
    // The rules traced below are these. A new path goes on top, and a path already listed is
    // refused and stays where it is. A ninth path pushes the oldest out, so a list keeps eight. A
    // path must stay under 128 characters, and empty text or a line break is refused. Only the
    // projects list ever changes.
    const Case cases[] = {
        {"first entry", {}, "/a.kvp", true, {"/a.kvp"}},
        {"new on top", {"/a", "/b"}, "/c", true, {"/c", "/a", "/b"}},
        {"a listed path does not move", {"/a", "/b", "/c"}, "/c", false, {"/a", "/b", "/c"}},
        {"the eighth drops out", eight, "/new", true, {"/new", "/1", "/2", "/3", "/4", "/5", "/6", "/7"}},
        {"127 characters fit", {"/a"}, "/" + std::string(126, 'x'), true, {"/" + std::string(126, 'x'), "/a"}},
        {"128 characters do not", {"/a"}, "/" + std::string(127, 'x'), false, {"/a"}},
        {"nothing to add", {"/a"}, "", false, {"/a"}},
        {"a line break cannot be stored", {"/a"}, "/b\n", false, {"/a"}},
    };
    for (const Case& c : cases) {
        RecentFiles recent = with_projects(c.before);
        EXPECT_EQ(recent.add(RecentList::projects, c.added), c.changed) << c.what;
        EXPECT_EQ(recent.entries(RecentList::projects), c.after) << c.what;
        EXPECT_TRUE(recent.entries(RecentList::mixes).empty()) << c.what;
    }
}

TEST(RecentFiles, MenuItemsShowTheFileNames) {
    RecentFiles recent;
    recent.add(RecentList::automations, "/home/u/auto/take 1.kva");
    recent.add(RecentList::automations, "plain.kva");
    // Labels keep only the file name after the last slash, with the newest entry at index 0; a
    // slot past the end, or in an empty list, reads ---.
    EXPECT_EQ(recent.menu_label(RecentList::automations, 0), "plain.kva");
    EXPECT_EQ(recent.menu_label(RecentList::automations, 1), "take 1.kva");
    EXPECT_EQ(recent.menu_label(RecentList::automations, 2), "---");
    EXPECT_EQ(recent.menu_label(RecentList::projects, 0), "---");
    // Command ids step by one per entry and by ten per list: index 3 of mixes gives 413 and index
    // 7 of sounds gives 437.
    EXPECT_EQ(RecentFiles::menu_command(RecentList::projects, 0), 400);
    EXPECT_EQ(RecentFiles::menu_command(RecentList::mixes, 3), 413);
    EXPECT_EQ(RecentFiles::menu_command(RecentList::sounds, 7), 437);
}

using RecentFilesFile = app_test::FolderTest;

TEST_F(RecentFilesFile, EntriesThatNoLongerOpenCloseUp) {
    auto file = [&](const char* name) { return (folder / name).string(); };
    std::ofstream(file("kept1.kvm")) << "x";
    std::ofstream(file("kept2.kvm")) << "x";
    // Four stored mixes: two existing files, one missing file and the folder itself.
    write_raw("[LF_MIX]\n0=" + file("kept1.kvm") + "\n1=" + file("gone.kvm") + "\n2=" + folder.string() +
              "\n3=" + file("kept2.kvm") + "\n");
    auto document = platform::profile::Document::load(ini);
    ASSERT_TRUE(document);
    RecentFiles recent = RecentFiles::read(*document);
    EXPECT_EQ(recent.entries(RecentList::mixes).size(), 4u);
    // Read kept all four, and only prune_missing drops the missing file and the folder while
    // keeping the order of the rest.
    recent.prune_missing();
    EXPECT_EQ(recent.entries(RecentList::mixes), (Paths{file("kept1.kvm"), file("kept2.kvm")}))
        << "a folder is no file";
}

TEST_F(RecentFilesFile, ListsReadBackAsWrittenAndShortenedListsLeaveNoOldEntries) {
    // Keys 0, 5 and 7 show that gaps in the numbering still read in order. In the projects list a
    // repeated /p and a 128-character path are dropped while reading.
    write_raw("[LF_SND]\n0=/old/0.wav\n5=/old/5.wav\n7=/old/7.wav\n[LF_PRJ]\n0=/p\n1=/p\n2=" + std::string(128, 'l') +
              "\n3=/q\n");
    auto document = platform::profile::Document::load(ini);
    ASSERT_TRUE(document);
    RecentFiles recent = RecentFiles::read(*document);
    EXPECT_EQ(recent.entries(RecentList::sounds), (Paths{"/old/0.wav", "/old/5.wav", "/old/7.wav"}));
    EXPECT_EQ(recent.entries(RecentList::projects), (Paths{"/p", "/q"})) << "repeats and long paths are dropped";

    // Writing a single sound over the stored lists must clear the old sound keys and the projects
    // entries, since the reread lists have to equal shorter exactly.
    RecentFiles shorter;
    shorter.add(RecentList::sounds, "/new.wav");
    shorter.write(*document);
    ASSERT_TRUE(document->save(ini));
    auto reread = platform::profile::Document::load(ini);
    ASSERT_TRUE(reread);
    EXPECT_EQ(RecentFiles::read(*reread), shorter);
}

}  // namespace
