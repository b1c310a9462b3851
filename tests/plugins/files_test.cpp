// The settings block in a caller's file (plain and RIFF handles) and the
// effect file of one parameter set.

#include <cstring>
#include <span>
#include <string_view>

#include "framework_fixture.h"
#include "fx_settings_files.h"
#include "parameter_dialog_model.h"
#include "platform/mmio.h"
#include "preset_dialog_model.h"

namespace fxtest {
namespace {

// Picks which HandleStream and which handle API a CallerFile uses.
enum class Kind { plain, riff };

// The file the caller (the host, for the application) has open, with data of
// its own before and after the block.
class CallerFile {
public:
    // A plain file is created at path. The RIFF kind uses an in-memory mmio object and ignores
    // path.
    CallerFile(Kind kind, const fs::path& path)
        : kind_(kind),
          handle_(kind == Kind::plain ? platform::files::create(path) : platform::mmio::create_memory().handle) {}
    // Each kind of handle is closed with the API that opened it.
    ~CallerFile() {
        if (kind_ == Kind::plain)
            platform::files::close(handle_);
        else
            platform::mmio::close(handle_);
    }
    // Not copyable, so each handle is closed once.
    CallerFile(const CallerFile&) = delete;
    CallerFile& operator=(const CallerFile&) = delete;

    // All reads, writes and seeks go through the chosen stream, so the same save and load code
    // runs on both kinds.
    const fx::HandleStream& stream() const { return kind_ == Kind::plain ? fx::plain_stream : fx::riff_stream; }
    platform::Handle handle() const { return handle_; }
    void write(std::string_view bytes) { stream().write(handle_, std::as_bytes(std::span(bytes))); }
    void rewind() { stream().seek(handle_, 0, platform::files::Origin::Begin); }
    // Reads up to count bytes. The string shrinks to what was read, and a negative result counts
    // as nothing read.
    std::string read(std::size_t count) {
        std::string bytes(count, '\0');
        const auto got = stream().read(handle_, std::as_writable_bytes(std::span(bytes)));
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return bytes;
    }

private:
    Kind kind_;
    platform::Handle handle_;
};

// The bytes TRVFXSAVE writes for the plug-in.
std::string block_of(fx::Plugin& plugin) {
    // Saves into a scratch RIFF memory object and returns its bytes, or an empty string if the
    // object has no contents.
    const platform::Handle memory = platform::mmio::create_memory().handle;
    EXPECT_EQ(fx::save_settings(plugin, fx::riff_stream, memory), 1);
    const auto bytes = platform::mmio::contents(memory);
    platform::mmio::close(memory);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string();
}

// Little-endian 16-bit value, low byte first: 148 becomes 0x94 then 0x00.
std::string le16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }

// A parameter set as consecutive little-endian 16-bit values, in the same layout as the block and
// effect file set data.
std::string set_bytes(const fx::ParamSet& values) {
    std::string bytes;
    for (std::int16_t v : values) bytes += le16(v);
    return bytes;
}

constexpr Kind both_kinds[] = {Kind::plain, Kind::riff};
const char* name_of(Kind kind) { return kind == Kind::plain ? "plain file" : "RIFF file"; }

TEST(SettingsBlock, RoundTripsAllSixteenSetsAndLeavesTheFileBehindIt) {
    for (Kind kind : both_kinds) {
        SCOPED_TRACE(name_of(kind));
        TempFolder folder;
        LoadedPlugin saved(fx::compressor_plugin), loaded(fx::compressor_plugin);
        saved.instance(3).set_values(fx::ParamSet{-20, 30, 40, 55});
        saved.instance(15).set_values(fx::ParamSet{-96, 0, 100, 100});

        CallerFile file(kind, folder / "mix");
        // "HEAD" before and "NEXT" after show that save writes at the current position and that
        // load stops right after the block.
        file.write("HEAD");
        EXPECT_EQ(fx::save_settings(saved.plugin, file.stream(), file.handle()), 1);
        file.write("NEXT");
        file.rewind();
        EXPECT_EQ(file.read(4), "HEAD");
        // The block begins with a length of 148, which counts the bytes after the length field: 16
        // for the mark, 2 for the count of 16, 2 for the zero, and 16 sets of 4 values at 2 bytes
        // each, 128 bytes in all.
        EXPECT_EQ(file.read(22), le16(148) + "COMPRESSOR      " + le16(16) + le16(0));
        file.rewind();
        // Skips the caller's "HEAD" again so load starts at the block.
        file.read(4);
        EXPECT_EQ(fx::load_settings(loaded.plugin, file.stream(), file.handle()), 1);
        EXPECT_EQ(file.read(4), "NEXT");
        for (int i = 0; i < fx::instance_count; ++i) EXPECT_EQ(loaded.instance(i).values(), saved.instance(i).values());
    }
}

TEST(SettingsBlock, SkipsForeignAndOlderBlocksWhole) {
    struct Case {
        const char* what;
        std::string block;  // offered to the stereo delay
    };
    LoadedPlugin compressor(fx::compressor_plugin), other_delay(fx::stereodelay_plugin);
    other_delay.instance(0).set_values(fx::ParamSet{1000, 90, 2, 10, 10});
    std::string same_length_other_mark = block_of(other_delay.plugin);
    // Overwrites only the 16-byte mark after the length, so the block keeps the delay's length but
    // not its mark.
    same_length_other_mark.replace(2, 16, "STEREO DELAY OLD");
    const Case cases[] = {
        {"a compressor block", block_of(compressor.plugin)},
        {"a block of the delay's length with another mark", same_length_other_mark},
    };
    for (Kind kind : both_kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(kind)) + ", " + c.what);
            TempFolder folder;
            LoadedPlugin delay(fx::stereodelay_plugin);
            // Dialog 0 is open so the test can confirm that a skipped block posts no reload.
            RecordingWindows& windows = delay.windows_with_open({0});
            CallerFile file(kind, folder / "mix");
            file.write(c.block + "NEXT");
            file.rewind();
            EXPECT_EQ(fx::load_settings(delay.plugin, file.stream(), file.handle()), 1);
            EXPECT_EQ(file.read(4), "NEXT");
            // The delay must keep its load values: the block is skipped by its stored length and
            // none of its sets is applied.
            EXPECT_EQ(delay.instance(0).values(), fx::stereodelay_plugin.load_values());
            EXPECT_TRUE(windows.reloads.empty());
        }
    }
}

TEST(SettingsBlock, ReloadsEveryOpenParameterDialog) {
    LoadedPlugin source(fx::stereodelay_plugin), target(fx::stereodelay_plugin);
    RecordingWindows& windows = target.windows_with_open({2, 7});
    TempFolder folder;
    CallerFile file(Kind::plain, folder / "mix");
    file.write(block_of(source.plugin));
    file.rewind();
    EXPECT_EQ(fx::load_settings(target.plugin, file.stream(), file.handle()), 1);
    // Every open dialog gets one reload, in instance order.
    EXPECT_EQ(windows.reloads, (std::vector<int>{2, 7}));
}

TEST(SettingsBlock, AFileEndingInsideTheBlockChangesNothing) {
    LoadedPlugin source(fx::compressor_plugin), target(fx::compressor_plugin);
    source.instance(0).set_values(fx::ParamSet{-50, 50, 50, 50});
    const std::string block = block_of(source.plugin);
    // Length 1 cuts the length field itself, 10 cuts the mark, and one byte short cuts the last
    // set.
    for (std::size_t length : {std::size_t{1}, std::size_t{10}, block.size() - 1}) {
        SCOPED_TRACE(length);
        TempFolder folder;
        RecordingWindows& windows = target.windows_with_open({0});
        CallerFile file(Kind::plain, folder / "mix");
        file.write(block.substr(0, length));
        file.rewind();
        // Load reports 0, and neither the values nor the open dialog change, so nothing from a
        // partly read block is applied.
        EXPECT_EQ(fx::load_settings(target.plugin, file.stream(), file.handle()), 0);
        EXPECT_EQ(target.instance(0).values(), fx::compressor_plugin.load_values());
        EXPECT_TRUE(windows.reloads.empty());
    }
}

TEST(SettingsBlock, WriteFailureIsReported) {
    LoadedPlugin p(fx::compressor_plugin);
    // Makes the first mmio write fail; -1 lifts the limit again before anything else writes.
    platform::mmio::fail_writes_after(0);
    const platform::Handle memory = platform::mmio::create_memory().handle;
    EXPECT_EQ(fx::save_settings(p.plugin, fx::riff_stream, memory), 0);
    platform::mmio::fail_writes_after(-1);
    platform::mmio::close(memory);
    // Save to the plain stream with handle 0 must also return 0.
    EXPECT_EQ(fx::save_settings(p.plugin, fx::plain_stream, 0), 0);
}

// Effect file header: the compressor's mark and a set size of 8, its four values at 2 bytes each.
const std::string compressor_file_header = "COMPRESSOR      " + le16(8);

TEST(EffectFile, ReadsOneSetOrSaysWhyNot) {
    struct Case {
        const char* what;
        const fx::PluginDefinition* reader;
        // A message that tests false means success.
        std::string bytes;  // nothing: no file
        fx::Message message;
    };
    const Case cases[] = {
        {"a compressor file", &fx::compressor_plugin, compressor_file_header + set_bytes({-12, 7, 8, 20}), {}},
        {"a compressor file offered to the gate", &fx::noisegate_plugin,
         compressor_file_header + set_bytes({-12, 7, 8, 20}), fx::StringId::bad_format},
        {"another set size", &fx::compressor_plugin, "COMPRESSOR      " + le16(6) + set_bytes({1, 2, 3}),
         fx::StringId::bad_format},
        {"a cut mark", &fx::compressor_plugin, "COMPRE", fx::StringId::bad_format},
        {"a cut set", &fx::compressor_plugin, compressor_file_header + set_bytes({-12, 7}), fx::StringId::read_error},
        {"no file", &fx::compressor_plugin, {}, fx::StringId::read_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // An empty byte string means the file is never written, which is the "no file" case.
        if (!c.bytes.empty()) write_text(folder / "mine.KFX", c.bytes);
        LoadedPlugin p(*c.reader);
        // "Before" shows whether a load renamed the instance.
        p.instance(0).name = "Before";
        fx::ParameterDialogModel dialog(p.plugin, 0);
        EXPECT_EQ(dialog.load_effect_file(folder / "mine.KFX"), c.message);
        // On failure the instance keeps its load values and name. On success it takes the file's
        // set, and its name becomes the file name as written.
        if (c.message) {
            EXPECT_EQ(p.instance(0).values(), c.reader->load_values());
            EXPECT_EQ(p.instance(0).name, "Before");
        } else {
            EXPECT_EQ(p.instance(0).values(), (fx::ParamSet{-12, 7, 8, 20}));
            EXPECT_EQ(p.instance(0).name, "mine.KFX");
        }
    }
}

TEST(EffectFile, SaveReplacesTheFileWholeAndNamesTheInstance) {
    TempFolder folder;
    // A 100-byte file that the 24-byte save must replace completely, not overwrite in part.
    write_text(folder / "old.kfx", std::string(100, 'x'));
    LoadedPlugin p(fx::compressor_plugin);
    p.instance(5).set_values(fx::ParamSet{-3, 4, 5, 60});
    fx::ParameterDialogModel dialog(p.plugin, 5);
    EXPECT_EQ(dialog.save_effect_file(folder / "old.kfx"), fx::Message());
    EXPECT_EQ(file_text(folder / "old.kfx"), compressor_file_header + set_bytes({-3, 4, 5, 60}));
    EXPECT_EQ(p.instance(5).name, "old.kfx");
    // Only the saved file is in the folder, so save leaves no other file behind.
    EXPECT_EQ(folder.files(), std::set<std::string>{"old.kfx"});

    // A missing folder gives write_error and leaves the instance's name as it was.
    EXPECT_EQ(dialog.save_effect_file(folder / "missing" / "new.KFX"), fx::StringId::write_error);
    EXPECT_EQ(p.instance(5).name, "old.kfx");
    EXPECT_EQ(folder.files(), std::set<std::string>{"old.kfx"});
}

// Stored files carry no ranges: whatever they hold, an instance only ever
// gets values within its parameters' ranges.
TEST(LoadedValues, AreClampedIntoTheParameterRanges) {
    const fx::ParamSet stored{500, -7, 1000, 3};
    // Each value goes to the nearer end of the compressor's ranges: 500 becomes 0, -7 becomes 0,
    // 1000 becomes 100 and 3 becomes 10.
    const fx::ParamSet clamped{0, 0, 100, 10};
    TempFolder folder;
    LoadedPlugin p(fx::compressor_plugin, folder.path());

    // Built by hand with the same header as the saved block, then 16 copies of the out-of-range
    // set.
    std::string block = le16(148) + "COMPRESSOR      " + le16(16) + le16(0);
    for (int i = 0; i < fx::instance_count; ++i) block += set_bytes(stored);
    CallerFile file(Kind::plain, folder / "mix");
    file.write(block);
    file.rewind();
    ASSERT_EQ(fx::load_settings(p.plugin, file.stream(), file.handle()), 1);
    EXPECT_EQ(p.instance(9).values(), clamped) << "settings block";

    write_text(folder / "wild.KFX", compressor_file_header + set_bytes(stored));
    fx::ParameterDialogModel dialog(p.plugin, 1);
    ASSERT_EQ(dialog.load_effect_file(folder / "wild.KFX"), fx::Message());
    EXPECT_EQ(p.instance(1).values(), clamped) << "effect file";

    // The preset store holds its header, a count of 1, a 16-byte name field with "Wild" padded
    // with zeros, and then one set.
    write_text(p.plugin.preset_store_path(), "KFXP0003" + le16(1) + std::string("Wild", 4) + std::string(12, '\0') +
                                                 set_bytes(stored));
    fx::PresetDialogModel presets(p.plugin, 2, fx::PresetMode::load);
    presets.select(0);
    ASSERT_EQ(presets.load(), fx::Message());
    EXPECT_EQ(p.instance(2).values(), clamped) << "preset";
}

}  // namespace
}  // namespace fxtest
