/*
 * Checks the command tables: route_of's mapping of command identifiers to routes, and the
 * accelerator key strings with their form, uniqueness, route, plain_key flag and the commands of
 * chosen keys. It also checks the menus' mnemonics against the Alt letters, that the menus hold
 * each listed command exactly once with help text, and the order of the zoom presets. mnemonic_of
 * and alt_letters turn menu texts and key strings into letters, and collect walks nested menus.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "core/commands.h"

namespace {

using core::CommandRoute;
using core::MenuItem;

TEST(CommandRouting, FollowsTheTensOfTheIdentifier) {
    // Ids sit at or near the edges of their blocks, and the none row probes the gaps between
    // blocks, e.g. 519 and 530 around grid's 520 to 529, as well as negative ids.
    const std::map<CommandRoute, std::vector<int>> cases{
        {CommandRoute::navigation, {0, 9, 13, 17, 19}},
        {CommandRoute::edit, {20, 29, 70, 79, 320, 329}},
        {CommandRoute::options, {30, 39, 120, 129, 140, 147, 149, 170, 184, 189, 250, 253, 259}},
        {CommandRoute::panes, {40, 47, 49, 190, 199}},
        {CommandRoute::file, {50, 62, 69, 330, 331, 339, 400, 417, 437, 439}},
        {CommandRoute::marker, {80, 81, 92, 99}},
        {CommandRoute::help, {100, 109, 1000, 1009}},
        {CommandRoute::about, {110, 119}},
        {CommandRoute::zoom, {130, 138, 139}},
        {CommandRoute::stop_render, {150, 159}},
        {CommandRoute::space_toggle, {160, 169}},
        {CommandRoute::toolbar, {200, 211, 219, 300, 309, 319}},
        {CommandRoute::grid, {520, 528, 529}},
        {CommandRoute::lower_pane, {450, 459}},
        {CommandRoute::second_instance, {20000, 20009}},
        {CommandRoute::none, {-1, -10, 220, 260, 340, 440, 460, 519, 530, 999, 1010, 10000, 19999, 20010}},
    };
    for (const auto& [route, ids] : cases)
        for (int id : ids) EXPECT_EQ(core::route_of(id), route) << id;
}

// Returns the upper-cased char after the first single '&'; "&&" is a literal ampersand and is
// skipped, so "A && &Quit" gives 'Q'. Returns 0 when there is none or '&' is the last char.
char mnemonic_of(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// Takes only keys of exactly the form "Alt+" plus one letter, so "Alt+F4" and "Alt+Num+0" are left
// out.
std::set<char> alt_letters() {
    std::set<char> letters;
    for (const auto& a : core::accelerators())
        if (a.keys.size() == 5 && a.keys.starts_with("Alt+") && std::isalpha(static_cast<unsigned char>(a.keys[4])))
            letters.insert(a.keys[4]);
    return letters;
}

TEST(Accelerators, MenuTitlesNeverTakeAnAltLetterOfAnAccelerator) {
    // The expected set is pinned first; then each menu title needs a mnemonic that no Alt
    // accelerator takes and no other title shares.
    EXPECT_EQ(alt_letters(), (std::set<char>{'N', 'O', 'E', 'S', 'A', 'P', 'X', 'K', 'F'}));
    std::set<char> titles;
    for (const auto& menu : core::main_menu()) {
        char letter = mnemonic_of(menu.title);
        ASSERT_NE(letter, 0) << menu.title;
        EXPECT_FALSE(alt_letters().contains(letter)) << menu.title;
        EXPECT_TRUE(titles.insert(letter).second) << menu.title << " shares its mnemonic";
    }
}

TEST(Accelerators, EveryKeyIsKnownOnceAndReachesARoute) {
    const std::set<std::string_view> modifiers{"Ctrl", "Alt", "Shift", "Num"};
    const std::set<std::string_view> keys{"Tab",    "Right", "Left", "Up",  "Down", "PgUp",
                                          "PgDown", "Home",  "End",  "Esc", "Ins",  "Del"};
    std::set<std::string_view> seen;
    for (const auto& a : core::accelerators()) {
        EXPECT_TRUE(seen.insert(a.keys).second) << a.keys << " twice";
        EXPECT_NE(core::route_of(a.command), CommandRoute::none) << a.keys;
        std::string_view rest = a.keys;
        bool modified = false, function_key = false;
        // Peels modifiers off the front while a '+' is followed by more text, e.g.
        // "Shift+Alt+PgDown" leaves "PgDown"; a '+' that ends the string stays in the key.
        for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
             plus = rest.find('+')) {
            std::string_view modifier = rest.substr(0, plus);
            EXPECT_TRUE(modifiers.contains(modifier)) << a.keys;
            // Shift and Num do not make a key modified.
            modified |= modifier == "Ctrl" || modifier == "Alt";
            rest.remove_prefix(plus + 1);
        }
        bool single = rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0])) &&
                      !std::islower(static_cast<unsigned char>(rest[0]));
        // F followed by a digit, as in F1 to F12, so "Shift+F1" is no plain key.
        function_key = rest.size() >= 2 && rest[0] == 'F' && std::isdigit(static_cast<unsigned char>(rest[1]));
        EXPECT_TRUE(single || function_key || keys.contains(rest)) << a.keys;
        EXPECT_EQ(a.plain_key, !modified && !function_key) << a.keys;
    }
}

TEST(Accelerators, KeysSendTheirCommands) {
    std::map<std::string_view, int> command_of;
    // operator[] yields 0 for a key that no accelerator has.
    for (const auto& a : core::accelerators()) command_of[a.keys] = a.command;
    const std::pair<std::string_view, int> cases[] = {
        {"Alt+N", 50},     {"Ctrl+S", 57},    {"Alt+K", 64},     {"Alt+F", 61},   {"Alt+F4", 62},
        {"Alt+Num+0", 40}, {"Alt+Num+7", 47}, {"F1", 200},       {"F8", 207},     {"F10", 209},
        {"F12", 211},      {"Shift+F1", 81},  {"Shift+F12", 92}, {"Q", 300},      {"R", 309},
        {"C", 308},        {"1", 130},        {"9", 138},        {"Home", 520},   {"PgDown", 527},
        {"Num+0", 528},    {"Tab", 0},        {"Left", 3},       {"Alt+Down", 7}, {"Shift+Alt+PgDown", 11},
        {"Esc", 13},       {"Ins", 12},
    };
    for (const auto& [keys, command] : cases) EXPECT_EQ(command_of[keys], command) << keys;
}

// Recurses into submenus with a fresh mnemonic set per level, so mnemonics need only be unique
// among siblings; each leaf must route somewhere and is counted.
void collect(std::span<const MenuItem> items, std::multiset<int>& commands) {
    std::set<char> mnemonics;
    for (const MenuItem& item : items) {
        if (item.is_separator()) continue;
        if (char letter = mnemonic_of(item.text)) {
            EXPECT_TRUE(mnemonics.insert(letter).second) << item.text << " shares its mnemonic";
        }
        EXPECT_FALSE(item.help.empty()) << item.text;
        if (!item.submenu.empty()) {
            collect(item.submenu, commands);
        } else {
            EXPECT_NE(core::route_of(item.command), CommandRoute::none) << item.text;
            commands.insert(item.command);
        }
    }
}

TEST(Menus, HoldEveryCommandOnceWithItsHelp) {
    std::multiset<int> commands;
    for (const auto& menu : core::main_menu()) collect(menu.items, commands);
    std::vector<int> expected;
    const std::pair<int, int> ranges[] = {{20, 29},   {30, 39},   {40, 47},   {50, 69},   {70, 79},   {100, 100},
                                          {110, 110}, {120, 129}, {140, 147}, {160, 160}, {170, 172}, {175, 178},
                                          {180, 182}, {184, 184}, {190, 190}, {250, 253}, {320, 320}, {400, 407},
                                          {410, 417}, {420, 427}, {430, 437}};
    for (auto [first, last] : ranges)
        for (int id = first; id <= last; ++id) expected.push_back(id);
    // A count of exactly one also catches a command listed twice.
    for (int id : expected) EXPECT_EQ(commands.count(id), 1u) << id;
    for (int id : {179, 183, 330, 331}) EXPECT_EQ(commands.count(id), 0u) << id << " is never in the menu";
    EXPECT_EQ(core::render_menu_item().command, core::cmd::stop_render);
    EXPECT_EQ(core::render_menu_item().text, "STOP !");
}

TEST(ZoomPresets, GoFromWidestToClosestWithOneSideAtOne) {
    int previous_span = 1 << 30;
    for (auto [divider, multiplier] : core::zoom_presets) {
        EXPECT_TRUE(divider == 1 || multiplier == 1);
        // e.g. {32, 1} gives 2048 and {1, 8} gives 8; each preset must be strictly smaller than
        // the one before, and the start at 1 << 30 lets the first pass.
        int span = 64 * divider / multiplier;  // ms per 64 pixels, scaled
        EXPECT_LT(span, previous_span);
        previous_span = span;
    }
    EXPECT_EQ(core::zoom_presets.front(), (std::pair{32, 1}));
    EXPECT_EQ(core::zoom_presets.back(), (std::pair{1, 8}));
}

}  // namespace
