// The preset store beside the plug-in file and the preset dialog's model.

#include "framework_fixture.h"
#include "fx_preset_store.h"
#include "preset_dialog_model.h"

namespace fxtest {
namespace {

using Button = fx::PresetDialogModel::Button;

// Two-byte little-endian encoding, low byte first. A negative value goes through two's complement;
// for example, -10 becomes 0xF6 0xFF.
std::string le16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }

// Every test gets a temporary folder with the compressor loaded from it. Its store, KFXP0003.KFP,
// sits in that same folder.
struct PresetTest : ::testing::Test {
    TempFolder folder;
    LoadedPlugin compressor{fx::compressor_plugin, folder.path()};
    fs::path store = folder / "KFXP0003.KFP";

    // Save mode on instance 0 unless told otherwise.
    fx::PresetDialogModel open(fx::PresetMode mode = fx::PresetMode::save, int instance = 0) {
        return fx::PresetDialogModel(compressor.plugin, instance, mode);
    }
    // Adds presets named by `names` with the instance's values at that time.
    static void add_all(fx::PresetDialogModel& dialog, std::initializer_list<const char*> names) {
        // Every add must return an empty Message, so a refused name stops the test at that name.
        for (const char* name : names) {
            dialog.set_name_box(name);
            ASSERT_EQ(dialog.add(), fx::Message()) << name;
        }
    }
    // A new dialog reads the names back from the file, not from an open dialog's memory.
    std::vector<std::string> stored_names() { return open().names(); }
};

// The preset number is zero-padded to four digits; for example, 21 gives KFXP0021.
TEST_F(PresetTest, TheStoreIsNamedByThePresetNumberBesideThePlugin) {
    EXPECT_EQ(compressor.plugin.preset_store_path(), store);
    EXPECT_EQ(fx::preset_store_base_name(21), "KFXP0021");
}

TEST_F(PresetTest, OpeningReportsAnUnreadableStoreAndShowsItEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
        fx::Message message;
    };
    // A compressor record is 24 bytes: a 16-byte name padded with zeros, then four 16-bit
    // little-endian values. A store is the 8-byte name, a 16-bit count, then the records.
    const std::string record = std::string("Soft\0\0\0\0\0\0\0\0\0\0\0\0", 16) + le16(-10) + le16(1) + le16(2) + le16(30);
    // Too short for the 8-byte name gives read_error. Another plug-in's name, a one-byte count or
    // a count of 0 gives bad_format. Fewer records than counted gives read_error.
    const Case cases[] = {
        {"a good store", "KFXP0003" + le16(1) + record, {}},
        {"shorter than its name", "KFXP00", fx::StringId::read_error},
        {"another plug-in's store", "KFXP0002" + le16(1) + record, fx::StringId::bad_format},
        {"no count", "KFXP0003" + le16(1).substr(0, 1), fx::StringId::bad_format},
        {"a count of 0", "KFXP0003" + le16(0), fx::StringId::bad_format},
        {"fewer records than counted", "KFXP0003" + le16(2) + record, fx::StringId::read_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(store, c.bytes);
        fx::PresetDialogModel dialog = open();
        EXPECT_EQ(dialog.opening_message(), c.message);
        // A non-empty Message tests true here. Any error leaves the list empty, and only the good
        // store shows "Soft".
        EXPECT_EQ(dialog.names(), c.message ? std::vector<std::string>{} : std::vector<std::string>{"Soft"});
        EXPECT_EQ(dialog.close(), fx::Message());
        EXPECT_EQ(file_text(store), c.bytes) << "closing leaves the store as it was";
    }
}

// A missing store is no error, and closing an unchanged empty dialog creates no file.
TEST_F(PresetTest, AMissingStoreOpensEmptyAndClosesWithoutAFile) {
    fx::PresetDialogModel dialog = open();
    EXPECT_EQ(dialog.opening_message(), fx::Message());
    EXPECT_TRUE(dialog.names().empty());
    EXPECT_EQ(dialog.close(), fx::Message());
    EXPECT_TRUE(folder.files().empty());
}

// Load mode disables add and change parameters, save mode disables load, and reduced load hides
// add, change parameters and remove without disabling anything. The enabled state is checked only
// for shown buttons.
TEST_F(PresetTest, EachModeOffersItsButtons) {
    struct Case {
        fx::PresetMode mode;
        std::vector<Button> hidden;
        std::vector<Button> disabled;
    };
    const Case cases[] = {
        {fx::PresetMode::load, {}, {Button::add, Button::change_parameters}},
        {fx::PresetMode::save, {}, {Button::load}},
        {fx::PresetMode::reduced_load, {Button::add, Button::change_parameters, Button::remove}, {}},
    };
    const Button all[] = {Button::close, Button::load, Button::add, Button::change_name, Button::change_parameters,
                          Button::remove};
    for (const Case& c : cases) {
        fx::PresetDialogModel dialog = open(c.mode);
        for (Button b : all) {
            // Mode × 100 + button puts both values into one trace number.
            SCOPED_TRACE(static_cast<int>(c.mode) * 100 + static_cast<int>(b));
            const bool hidden = std::ranges::find(c.hidden, b) != c.hidden.end();
            EXPECT_EQ(dialog.shown(b), !hidden);
            if (!hidden) {
                EXPECT_EQ(dialog.enabled(b), std::ranges::find(c.disabled, b) == c.disabled.end());
            }
        }
    }
}

TEST_F(PresetTest, AddChecksTheNameBoxAndWritesTheStoreOnClose) {
    // The instance's values are set before the add so the preset captures them. The add also gives
    // the instance the preset's name.
    compressor.instance(0).set_values(fx::ParamSet{-30, 10, 20, 40});
    fx::PresetDialogModel dialog = open();
    add_all(dialog, {"Vocal"});
    EXPECT_EQ(compressor.instance(0).name, "Vocal");

    struct Case {
        const char* name_box;
        fx::Message message;
    };
    // An empty box gives give_preset_name, and an exact duplicate gives preset_exists. "VOCAL" is
    // accepted, so the comparison is case-sensitive. Names are cut to 14 characters, so the
    // 20-character name is stored as "A name of twen" and the 21-character one then collides with
    // it.
    const Case cases[] = {
        {"", fx::StringId::give_preset_name},
        {"Vocal", fx::StringId::preset_exists},
        {"VOCAL", {}},
        {"A name of twenty chr", {}},
        {"A name of twenty chr!", fx::StringId::preset_exists},  // the same first 14 characters
    };
    for (const Case& c : cases) {
        dialog.set_name_box(c.name_box);
        EXPECT_EQ(dialog.add(), c.message) << c.name_box;
    }
    EXPECT_EQ(dialog.names(), (std::vector<std::string>{"Vocal", "VOCAL", "A name of twen"}));
    EXPECT_EQ(dialog.close(), fx::Message());

    // "Vocal" is 5 characters plus 11 zeros, filling the 16-byte name. The first 10 + 24 bytes are
    // the header, with a count of 3, and this first record.
    const std::string record = std::string("Vocal", 5) + std::string(11, '\0') + le16(-30) + le16(10) + le16(20) +
                               le16(40);
    EXPECT_EQ(file_text(store).substr(0, 10 + 24), "KFXP0003" + le16(3) + record);
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"Vocal", "VOCAL", "A name of twen"}));
    // Closing writes only the store and leaves no other file in the folder.
    EXPECT_EQ(folder.files(), std::set<std::string>{"KFXP0003.KFP"});
}

// For every plug-in, `most` presets fit. A store of most - 1 accepts one more and then refuses
// with too_much_presets, and the file stays under 65536 bytes. For the compressor, 10 + 2730 × 24
// = 65530 bytes, while one more record would reach 65554.
TEST(PresetLimits, AFullStoreRefusesOneMorePreset) {
    struct Case {
        const fx::PluginDefinition* definition;
        std::size_t most;
    };
    const Case cases[] = {
        {&fx::reverb_plugin, 2047},   {&fx::equalizer_plugin, 1724}, {&fx::bandpass_plugin, 2978},
        {&fx::compressor_plugin, 2730}, {&fx::vibrato_plugin, 2978},   {&fx::ensemble_plugin, 2340},
        {&fx::noisegate_plugin, 2978}, {&fx::tapeecho_plugin, 1056},  {&fx::stereodelay_plugin, 2520},
        {&fx::panmover_plugin, 2730},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition->name);
        TempFolder folder;
        LoadedPlugin p(*c.definition, folder.path());
        std::vector<fx::Preset> presets(c.most - 1);
        // Index numbers as names keep every name distinct, and every preset takes the definition's
        // loaded values.
        for (std::size_t i = 0; i < presets.size(); ++i) presets[i] = {std::to_string(i), c.definition->load_values()};
        ASSERT_TRUE(fx::write_preset_store(*c.definition, p.plugin.preset_store_path(), presets));

        fx::PresetDialogModel dialog(p.plugin, 0, fx::PresetMode::save);
        ASSERT_EQ(dialog.names().size(), c.most - 1);
        dialog.set_name_box("last one");
        EXPECT_EQ(dialog.add(), fx::Message());
        dialog.set_name_box("one too many");
        EXPECT_EQ(dialog.add(), fx::StringId::too_much_presets);
        EXPECT_EQ(dialog.close(), fx::Message());
        EXPECT_LT(fs::file_size(p.plugin.preset_store_path()), 65536u);
        EXPECT_EQ(fx::read_preset_store(*c.definition, p.plugin.preset_store_path()).presets.size(), c.most);
    }
}

// Instance 6 is started with its window open. Load fails without a selection, and selecting fills
// the name box. Load then copies the values and the name, leaves the instance started, and the
// recorded shown list holds only window 6.
TEST_F(PresetTest, LoadGivesTheInstanceThePresetAndRestartsIt) {
    compressor.instance(0).set_values(fx::ParamSet{-40, 1, 2, 90});
    {
        fx::PresetDialogModel dialog = open();
        add_all(dialog, {"Hard"});
        dialog.close();
    }
    RecordingWindows& windows = compressor.windows_with_open({6});
    ASSERT_EQ(compressor.plugin.start(6), 1);
    fx::PresetDialogModel dialog = open(fx::PresetMode::load, 6);
    EXPECT_EQ(dialog.load(), fx::StringId::no_preset_selected);
    dialog.select(0);
    EXPECT_EQ(dialog.name_box(), "Hard");
    EXPECT_EQ(dialog.load(), fx::Message());
    EXPECT_EQ(compressor.instance(6).values(), (fx::ParamSet{-40, 1, 2, 90}));
    EXPECT_EQ(compressor.instance(6).name, "Hard");
    EXPECT_TRUE(compressor.instance(6).started());
    EXPECT_EQ(windows.shown, std::vector<int>{6});
}

// Renaming and changing parameters on selection 1 turns "Two" into "Zwei" with the new values.
// Removing selection 0 clears the selection, leaving "Zwei" and "Three" in the store.
TEST_F(PresetTest, ChangeNameChangeParametersAndDeleteNeedASelection) {
    fx::PresetDialogModel dialog = open();
    add_all(dialog, {"One", "Two", "Three"});
    EXPECT_EQ(dialog.change_name(), fx::StringId::no_preset_selected);
    EXPECT_EQ(dialog.change_parameters(), fx::StringId::no_preset_selected);
    EXPECT_EQ(dialog.remove(), fx::StringId::no_preset_selected);

    dialog.select(1);
    dialog.set_name_box("Zwei");
    EXPECT_EQ(dialog.change_name(), fx::Message());
    compressor.instance(0).set_values(fx::ParamSet{-1, 2, 3, 44});
    EXPECT_EQ(dialog.change_parameters(), fx::Message());
    dialog.select(0);
    EXPECT_EQ(dialog.remove(), fx::Message());
    EXPECT_EQ(dialog.selection(), std::nullopt);
    EXPECT_EQ(dialog.close(), fx::Message());

    const auto read = fx::read_preset_store(fx::compressor_plugin, store);
    ASSERT_EQ(read.presets.size(), 2u);
    EXPECT_EQ(read.presets[0].name, "Zwei");
    EXPECT_EQ(read.presets[0].values, (fx::ParamSet{-1, 2, 3, 44}));
    EXPECT_EQ(read.presets[1].name, "Three");
}

// Removing the only preset and closing deletes the file rather than writing a store with a count
// of 0, which would read as bad_format.
TEST_F(PresetTest, DeletingTheLastPresetAndClosingRemovesTheStore) {
    {
        fx::PresetDialogModel dialog = open();
        add_all(dialog, {"Only"});
        dialog.close();
    }
    ASSERT_TRUE(fs::exists(store));
    fx::PresetDialogModel dialog = open();
    dialog.select(0);
    EXPECT_EQ(dialog.remove(), fx::Message());
    EXPECT_EQ(dialog.close(), fx::Message());
    EXPECT_FALSE(fs::exists(store));
}

// With the store unreadable, adding and then removing leaves nothing added, so closing keeps the
// original bytes. Adding and keeping a preset replaces the file with just that preset.
TEST_F(PresetTest, AnUnreadableStoreIsReplacedOnlyByAddedPresets) {
    write_text(store, "KFXP0003" + le16(5) + "cut short");
    {
        fx::PresetDialogModel dialog = open();
        EXPECT_EQ(dialog.opening_message(), fx::StringId::read_error);
        add_all(dialog, {"Fresh"});
        dialog.select(0);
        dialog.remove();
        EXPECT_EQ(dialog.close(), fx::Message());
    }
    EXPECT_EQ(file_text(store), "KFXP0003" + le16(5) + "cut short") << "nothing added in the end";
    {
        fx::PresetDialogModel dialog = open();
        add_all(dialog, {"Fresh"});
        EXPECT_EQ(dialog.close(), fx::Message());
    }
    EXPECT_EQ(stored_names(), std::vector<std::string>{"Fresh"});
}

// In reduced load mode, add, remove and change_parameters return no message yet change nothing.
// Load still gives instance 3 the preset's name, and closing leaves the store byte for byte as
// before.
TEST_F(PresetTest, TheReducedModeOnlyLoadsAndRenames) {
    {
        fx::PresetDialogModel dialog = open();
        add_all(dialog, {"Keep"});
        dialog.close();
    }
    const std::string before = file_text(store);
    fx::PresetDialogModel dialog = open(fx::PresetMode::reduced_load, 3);
    dialog.select(0);
    dialog.set_name_box("Other");
    EXPECT_EQ(dialog.add(), fx::Message());
    EXPECT_EQ(dialog.remove(), fx::Message());
    EXPECT_EQ(dialog.change_parameters(), fx::Message());
    EXPECT_EQ(dialog.names(), std::vector<std::string>{"Keep"});
    EXPECT_EQ(dialog.load(), fx::Message());
    EXPECT_EQ(compressor.instance(3).name, "Keep");
    EXPECT_EQ(dialog.close(), fx::Message());
    EXPECT_EQ(file_text(store), before);
}

}  // namespace
}  // namespace fxtest
