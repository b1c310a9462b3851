// The parameter dialog's model and the dialog entry points.

#include <array>
#include <cstring>
#include <string_view>

#include "framework_fixture.h"
#include "parameter_dialog_model.h"

namespace fxtest {
namespace {

// An effect that counts its starts and value changes and applies changes
// itself when told to.
struct SpyLog {
    int starts = 0;
    int changes = 0;
    bool applies = false;
};
SpyLog spy;

class SpyEffect final : public fx::Effect {
public:
    // The comma expression counts the start first, then reports success so the instance counts as
    // started.
    bool start(std::span<const std::int16_t>, std::uint32_t) override { return ++spy.starts, true; }
    void process(std::span<std::int16_t>) override {}
    // Every call is counted; the returned `spy.applies` tells the caller whether the effect
    // already took the change itself.
    bool value_changed(int, std::span<const std::int16_t>) override { return ++spy.changes, spy.applies; }
};

// The list texts keep their leading space, like the " %i" format of LEVEL.
constexpr std::array<std::string_view, 2> spy_modes{" ONE", " TWO"};
// MODE is the only parameter flagged `fx::linked`, so only releasing knob 1 runs the linked hook,
// as the linked-hook test checks.
constexpr std::array<fx::ParamDescriptor, 2> spy_parameters{{
    {"LEVEL", -10, 10, fx::format(" %i"), 0, 5, 0},
    {"MODE", 0, 1, fx::list(spy_modes), fx::list_dialog | fx::linked, 0, 0},
}};
constexpr fx::PluginDefinition spy_plugin{
    .name = "Spy",
    .help_file = "SPY.HLP",
    .mark = "SPY             ",
    .preset_number = 99,
    .version = "1.00",
    .parameters = spy_parameters,
    .create_effect = &fx::make_effect<SpyEffect>,
};
// The definition is checked at compile time, so a bad descriptor table stops the build rather than
// a test.
static_assert(fx::is_valid(spy_plugin));

struct SpyTest : ::testing::Test {
    // The log is global and shared by every `SpyEffect`, so each test starts from zero. `p` is
    // built with the fixture, before `SetUp` runs.
    void SetUp() override { spy = {}; }
    LoadedPlugin p{spy_plugin};
};

TEST(DialogEntryPoints, OpenTakesTheTitleOnceAndNeedsWindows) {
    LoadedPlugin p(fx::compressor_plugin);
    std::strcpy(p.info.dialog_title, "Bass");
    // No windows are installed yet, so opening fails and returns 0.
    EXPECT_EQ(p.plugin.open_dialog(4), 0) << "no windows installed";

    RecordingWindows& windows = p.windows_with_open({});
    EXPECT_EQ(p.plugin.open_dialog(4), 1);
    EXPECT_EQ(p.instance(4).title, "Bass");
    // The title is read only when the dialog is first opened. Changing it afterwards and reopening
    // leaves the old title in place.
    std::strcpy(p.info.dialog_title, "Drums");
    EXPECT_EQ(p.plugin.open_dialog(4), 1) << "an open dialog only comes to the top";
    EXPECT_EQ(p.instance(4).title, "Bass");
    // Instance 16 is expected to be refused with 0.
    EXPECT_EQ(p.plugin.open_dialog(16), 0);

    p.plugin.open_presets(4);
    // Opening the presets from the host is recorded with the reduced load mode, not the full load
    // mode.
    EXPECT_EQ(windows.preset_dialogs, (std::vector<std::pair<int, fx::PresetMode>>{{4, fx::PresetMode::reduced_load}}));
    p.plugin.close_dialog(4);
    EXPECT_FALSE(windows.parameters_open(4));
}

TEST(DialogCaption, NamesPluginTitleAndInstanceAndMarksAChange) {
    LoadedPlugin p(fx::compressor_plugin);
    p.instance(0).title = "Bass";
    fx::ParameterDialogModel dialog(p.plugin, 0);
    // The caption reads "plug-in - instance title - preset name" followed by two characters; the
    // last one is a space while the values are unchanged.
    EXPECT_EQ(dialog.caption(), "Compressor - Bass - No Name  ");
    // The knob position is added to the minimum: -96 + 90 = -6. The changed value turns the
    // caption's last character into '*'.
    EXPECT_TRUE(dialog.knob_moved(0, 90));
    EXPECT_EQ(dialog.value_text(0), "-6 DB");
    EXPECT_EQ(dialog.caption(), "Compressor - Bass - No Name *");
}

TEST(DialogKnobs, RunFromZeroAndStandForMinimumPlusPosition) {
    LoadedPlugin p(fx::compressor_plugin);
    fx::ParameterDialogModel dialog(p.plugin, 0);
    // The knob runs from 0 to max - min: 0 - (-96) = 96. A value of 0 sits at position 0 - (-96) =
    // 96.
    EXPECT_EQ(dialog.knob_maximum(0), 96);
    EXPECT_EQ(dialog.knob_position(0), 96);
    // Moving to the position the knob already has reports no change.
    EXPECT_FALSE(dialog.knob_moved(0, 96)) << "the same value";
    // Parameter 3 has minimum 10, so position 15 stores 10 + 15 = 25, shown as "2.5:1".
    EXPECT_TRUE(dialog.knob_moved(3, 15));
    EXPECT_EQ(p.instance(0).value(3), 25);
    EXPECT_EQ(dialog.value_text(3), "2.5:1");
    // Position 500 would give 510, but the stored value is clamped to the maximum of 100.
    EXPECT_TRUE(dialog.knob_moved(3, 500));
    EXPECT_EQ(p.instance(0).value(3), 100) << "beyond the knob's end";
}

TEST(SpyDialog, AReleasedKnobRestartsAStartedInstanceUnlessTheEffectAppliedTheChange) {
    struct Case {
        const char* what;
        bool started;
        bool applies;
        int restarts;
    };
    const Case cases[] = {
        {"stopped", false, false, 0},
        {"started, change left to a restart", true, false, 1},
        {"started, change applied by the effect", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The global log is reset for each case, and `applies` is set before the effect can be
        // asked.
        spy = {};
        spy.applies = c.applies;
        LoadedPlugin p(spy_plugin);
        if (c.started) {
            // An instance is started only in the cases that need it. The start itself is counted,
            // which is why `starts` is read afterwards.
            ASSERT_EQ(p.plugin.start(0), 1);
        }
        // Only starts after this point, that is restarts caused by the release, are compared.
        const int starts = spy.starts;
        fx::ParameterDialogModel dialog(p.plugin, 0);
        ASSERT_TRUE(dialog.knob_moved(0, 3));
        // The value-changed hook is expected to run only for a started instance; a stopped one
        // sees no call.
        EXPECT_EQ(spy.changes, c.started ? 1 : 0) << "the value-changed hook runs at each move";
        dialog.knob_released(0);
        EXPECT_EQ(spy.starts - starts, c.restarts);
        EXPECT_EQ(p.instance(0).started(), c.started);
    }
}

TEST_F(SpyTest, ReleasingALinkedParameterRunsTheLinkedHook) {
    std::vector<std::size_t> linked_calls;
    int refreshes = 0;
    // The first hook gets the index of a released linked parameter and returns whether it acted.
    // The second hook is asked to refresh the dialog.
    fx::ParameterDialogModel::Hooks hooks{[&](std::size_t index) { return linked_calls.push_back(index), true; },
                                          [&] { ++refreshes; }};
    fx::ParameterDialogModel dialog(p.plugin, 0, hooks);
    // Refreshes made while the dialog model was being built are not counted.
    refreshes = 0;
    EXPECT_FALSE(dialog.knob_released(0)) << "LEVEL is not linked";
    EXPECT_TRUE(linked_calls.empty());
    EXPECT_TRUE(dialog.knob_released(1)) << "the hook asks for all other values";
    EXPECT_EQ(linked_calls, std::vector<std::size_t>{1});
    // Only the release of the linked MODE knob called the linked hook, and two refreshes are
    // counted after both releases.
    EXPECT_EQ(refreshes, 2);
}

TEST(DialogValueDialogs, ListTheTextsOrOfferATypeInBox) {
    LoadedPlugin p(fx::compressor_plugin);
    fx::ParameterDialogModel dialog(p.plugin, 0);

    // THRESHOLD has a list dialog with one text per value from -96 to 0, which makes 97 entries.
    // The current value 0 is entry 0 - (-96) = 96.
    const auto threshold = std::get<fx::ListChoice>(dialog.open_value_dialog(0));
    EXPECT_EQ(threshold.caption, "THRESHOLD");
    ASSERT_EQ(threshold.texts.size(), 97u);
    EXPECT_EQ(threshold.texts.front(), "-96 DB");
    EXPECT_EQ(threshold.texts.back(), "0 DB");
    EXPECT_EQ(threshold.selected, 96u);

    // ATTACK has no list and gets a type-in box instead, with its range in the caption. Opening
    // either dialog records the parameter as selected.
    const auto attack = std::get<fx::TypeIn>(dialog.open_value_dialog(1));
    EXPECT_EQ(attack.caption, "ATTACK - (0->100)");
    EXPECT_EQ(attack.value, "5");
    EXPECT_EQ(p.instance(0).selected_parameter, 1);

    // A list index is converted like a knob position: 10 + 15 = 25.
    dialog.choose_listed(3, 15);
    EXPECT_EQ(p.instance(0).value(3), 25);
    // Parameter 3 spans 10..100, so its list has 91 entries (indices 0..90). Index 91 is past the
    // end and changes nothing.
    dialog.choose_listed(3, 91);
    EXPECT_EQ(p.instance(0).value(3), 25) << "no such list entry";
}

TEST(DialogValueDialogs, TypeInAcceptsOnlyNumbersWithinTheRange) {
    struct Case {
        const char* text;
        bool accepted;
        // The value is set to -1 before each case, so a refused text leaves -1 in place.
        std::int16_t value_after;  // starts at -1
    };
    const Case cases[] = {
        {"-97", false, -1}, {"-96", true, -96}, {"1", false, -1},  {" -5 ", true, -5},         {"+0", true, 0},
        {"abc", false, -1}, {"", false, -1},     {"-9x", false, -1}, {"99999999999", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadedPlugin p(fx::compressor_plugin);
        p.instance(0).set_values(fx::ParamSet{-1});
        fx::ParameterDialogModel dialog(p.plugin, 0);
        // A default `fx::Message` stands for success; every refusal gives the same out-of-range
        // message.
        EXPECT_EQ(dialog.type_in(0, c.text), c.accepted ? fx::Message() : fx::StringId::value_out_of_range);
        EXPECT_EQ(p.instance(0).value(0), c.value_after);
        // Whether accepted or refused, the box text is then taken again from the stored value.
        EXPECT_EQ(dialog.type_in_text(0), std::to_string(c.value_after));
    }
}

TEST(DialogButtons, ComparePressedTwiceReturnsToTheEditedValues) {
    LoadedPlugin p(fx::compressor_plugin);
    p.instance(0).name = "Start";
    fx::ParameterDialogModel dialog(p.plugin, 0);
    // Moving a knob makes the edited values differ from the values kept for comparison.
    dialog.knob_moved(1, 40);
    p.instance(0).name = "Edited";
    const fx::ParamSet edited = p.instance(0).values();

    // Compare swaps the live values and name with the stored ones. After the swap the caption no
    // longer shows the change mark.
    dialog.compare();
    EXPECT_EQ(p.instance(0).values(), fx::compressor_plugin.load_values());
    EXPECT_EQ(p.instance(0).name, "Start");
    EXPECT_EQ(dialog.caption().back(), ' ');
    // A second press swaps back to the edits. A third press swaps once more, so the state
    // alternates with each press.
    dialog.compare();
    EXPECT_EQ(p.instance(0).values(), edited);
    EXPECT_EQ(p.instance(0).name, "Edited");
    dialog.compare();
    EXPECT_EQ(p.instance(0).values(), fx::compressor_plugin.load_values());
}

TEST(DialogButtons, InitLoadsTheResetValuesWithinRange) {
    struct Case {
        const fx::PluginDefinition* definition;
        fx::ParamSet reset;
    };
    const Case cases[] = {
        {&fx::noisegate_plugin, {0, 100, 0}},
        {&fx::panmover_plugin, {500, 0, 128, 500}},
        {&fx::compressor_plugin, {0, 5, 5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition->name);
        LoadedPlugin p(*c.definition);
        p.instance(0).name = "Song.KFX";
        fx::ParameterDialogModel dialog(p.plugin, 0);
        // A knob is moved first, so `init` has an edit to undo.
        dialog.knob_moved(0, 1);
        dialog.init();
        // `init` loads each plug-in's reset values and gives the preset the name "No Name".
        EXPECT_EQ(p.instance(0).values(), c.reset);
        EXPECT_EQ(p.instance(0).name, "No Name");
    }
}

TEST_F(SpyTest, InitAndSwitchingBypassOffRestartAStartedInstance) {
    fx::ParameterDialogModel dialog(p.plugin, 0);
    // `init` on a stopped instance leaves it stopped.
    dialog.init();
    EXPECT_EQ(spy.starts, 0) << "not started";
    ASSERT_EQ(p.plugin.start(0), 1);
    dialog.init();
    EXPECT_EQ(spy.starts, 2);
    // Switching bypass on does not restart the instance. Switching it off restarts it once more,
    // which brings the count from 2 to 3.
    EXPECT_TRUE(dialog.toggle_bypass());
    EXPECT_EQ(spy.starts, 2);
    EXPECT_FALSE(dialog.toggle_bypass());
    EXPECT_EQ(spy.starts, 3);
    EXPECT_TRUE(p.instance(0).started());
}

TEST(DialogButtons, LoadAndSaveAskThenOpenPresetsOrAFile) {
    LoadedPlugin p(fx::compressor_plugin);
    fx::ParameterDialogModel dialog(p.plugin, 0);
    EXPECT_EQ(fx::compressor_plugin.text(dialog.load_question()), "Load From Presets ?");
    EXPECT_EQ(fx::compressor_plugin.text(dialog.save_question()), "Save To Presets ?");
    // Answering yes leads to the preset dialog, in load or save mode.
    EXPECT_EQ(std::get<fx::PresetMode>(dialog.load_answered(true)), fx::PresetMode::load);
    EXPECT_EQ(std::get<fx::PresetMode>(dialog.save_answered(true)), fx::PresetMode::save);

    // The filter is a zero-separated pair: "Effects\0" is 8 bytes and "*.KFX\0" is 6, which makes
    // 14. The length is passed explicitly so that the embedded zeros are kept.
    const std::string filter("Effects\0*.KFX\0", 14);
    // Answering no asks for a file instead. Load and save requests differ only in the save flag
    // and the title.
    const auto open = std::get<fx::FileRequest>(dialog.load_answered(false));
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.title, "Open effect...");
    EXPECT_EQ(open.filter, filter);
    const auto save = std::get<fx::FileRequest>(dialog.save_answered(false));
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save Effect As...");
    EXPECT_EQ(save.filter, filter);
}

TEST(DialogReload, TakesTheReloadedValuesAsCompareStores) {
    LoadedPlugin p(fx::compressor_plugin);
    int refreshes = 0;
    fx::ParameterDialogModel dialog(p.plugin, 0, {nullptr, [&] { ++refreshes; }});
    // Changing values behind the dialog's back makes the caption show the change mark.
    p.instance(0).set_values(fx::ParamSet{-50, 50, 50, 50});
    EXPECT_EQ(dialog.caption().back(), '*');
    // After a reload, the loaded values become the comparison baseline. The mark clears, and
    // compare returns to those values.
    dialog.reload();
    EXPECT_EQ(dialog.caption().back(), ' ');
    EXPECT_EQ(refreshes, 2);
    dialog.compare();
    EXPECT_EQ(p.instance(0).values(), (fx::ParamSet{-50, 50, 50, 50}));
}

}  // namespace
}  // namespace fxtest
