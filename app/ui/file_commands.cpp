#include "ui/file_commands.h"

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_setup.h"
#include "core/mix_files.h"
#include "core/sounds.h"
#include "core/strings.h"
#include "core/track_settings.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using core::Button;
using core::Buttons;
using core::RecentList;

constexpr std::uint32_t track_limit = 128;
constexpr std::string_view mix_backup = ".~AM";
constexpr std::string_view mix_filter = "Mixes (*.KVM *.kvm);;All files (*)";
constexpr std::string_view sound_filter = "Sounds (*.WAV *.wav *.AIF *.aif *.AIFF *.aiff);;All files (*)";

bool has_extension(const fs::path& file, std::string_view upper) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == upper;
}

bool is_mix_file(const fs::path& f) { return has_extension(f, ".KVM"); }
bool is_project_file(const fs::path& f) { return has_extension(f, ".KVP"); }
bool is_sound_file(const fs::path& f) {
    return has_extension(f, ".WAV") || has_extension(f, ".AIF") || has_extension(f, ".AIFF");
}

}  // namespace

FileCommands::FileCommands(Application& app) : app_(app) {
    using namespace core::cmd;
    table_.add(new_project, [this] { newProject(); });
    table_.add(new_mix, [this] { newMix(); });
    table_.add(open_mix, [this] { openMixChosen(); });
    table_.add(save_mix_as, [this] { saveMixAs(); });
    table_.add(save_mix, [this] { saveMixCurrent(); });
    table_.add(add_sound, [this] { addSoundChosen(); });
    table_.add(core::cmd::preferences, [this] { preferences(); });
    table_.add(core::cmd::quit, [this] { quit(); });
    for (int i = 0; i < static_cast<int>(core::RecentFiles::max_entries); ++i) {
        table_.add(core::RecentFiles::menu_command(RecentList::mixes, i), [this, i] { openRecent(RecentList::mixes, i); });
        table_.add(core::RecentFiles::menu_command(RecentList::sounds, i), [this, i] { openRecent(RecentList::sounds, i); });
    }
}

bool FileCommands::handles(int command) const { return table_.contains(command); }

void FileCommands::run(int command) { table_.run(command); }

bool FileCommands::offerToSaveMix() {
    if (!trvIsMixChanged()) return true;
    const Button answer = app_.prompter().ask(core::text::mix_changed, Buttons::yes_no_cancel);
    if (answer == Button::cancel) return false;
    if (answer == Button::no) return true;
    if (app_.state().mix.path.empty()) {
        auto file = app_.prompter().choose_file(true, "Save Mix as", mix_filter, app_.state().settings.mixpath);
        return file && saveMix(*file);
    }
    return saveMix(app_.state().mix.path);
}

void FileCommands::resetMix() {
    trvClear();
    app_.state().mix = {};
    app_.refreshTitle();
    Q_EMIT app_.mixReplaced();
}

void FileCommands::newProject() {
    if (app_.prompter().ask(core::text::erase_all, Buttons::yes_no) != Button::yes) return;
    if (!offerToSaveMix()) return;
    resetMix();
    app_.state().project = {};
    app_.state().project_changed = false;
    core::TrackSettings::defaults().apply();
    app_.refreshTitle();
}

void FileCommands::newMix() {
    if (app_.prompter().ask(core::text::erase_all, Buttons::yes_no) != Button::yes) return;
    if (offerToSaveMix()) resetMix();
}

void FileCommands::openMixChosen() {
    if (!offerToSaveMix()) return;
    auto file = app_.prompter().choose_file(false, "Open Mix", mix_filter, app_.state().settings.mixpath);
    if (file) openMix(*file);
}

bool FileCommands::openMix(const fs::path& file) {
    std::vector<std::string> missing;
    std::int32_t code = core::load_mix(file, track_limit, [&](const std::string& name) { missing.push_back(name); });
    for (const std::string& name : missing)
        app_.prompter().ask(core::text::sound_missing_text(name), Buttons::ok);
    if (code != 0) {
        core::show_engine_error(app_.prompter(), code);
        return false;
    }
    app_.state().mix = {file, core::document_name(file)};
    app_.state().settings.mixpath = file.parent_path().string();
    remember(RecentList::mixes, file);
    app_.refreshTitle();
    Q_EMIT app_.mixReplaced();
    return true;
}

bool FileCommands::saveMix(const fs::path& file) {
    core::Settings& s = app_.state().settings;
    if (s.so_bak1 && file == app_.state().mix.path && !core::make_backup_copy(file, mix_backup))
        app_.prompter().ask(core::engine_error_text(8), Buttons::ok);
    std::string target = file.string();
    if (std::int32_t code = trvSave(target.data()); code != 0) {
        core::show_engine_error(app_.prompter(), code);
        return false;
    }
    app_.state().mix = {file, core::document_name(file)};
    s.mixpath = file.parent_path().string();
    remember(RecentList::mixes, file);
    app_.refreshTitle();
    return true;
}

void FileCommands::saveMixAs() {
    auto file = app_.prompter().choose_file(true, "Save Mix as", mix_filter, app_.state().settings.mixpath);
    if (file) saveMix(*file);
}

void FileCommands::saveMixCurrent() {
    if (app_.state().mix.path.empty())
        saveMixAs();
    else
        saveMix(app_.state().mix.path);
}

bool FileCommands::addSound(const fs::path& file) {
    std::uint32_t sound = 0;
    if (std::int32_t code = core::register_sound(file, sound); code != 0) {
        core::show_engine_error(app_.prompter(), code);
        return false;
    }
    app_.state().settings.addpath = file.parent_path().string();
    remember(RecentList::sounds, file);
    Q_EMIT app_.mixReplaced();
    return true;
}

void FileCommands::addSoundChosen() {
    auto file = app_.prompter().choose_file(false, "Add Sound", sound_filter, app_.state().settings.addpath);
    if (file) addSound(*file);
}

void FileCommands::openDocument(const fs::path& file) {
    if (is_project_file(file) || !is_mix_file(file)) {
        // Project files open once the project window exists; until then
        // they are refused like any other file that is not a mix.
        core::show_engine_error(app_.prompter(), 2);
        return;
    }
    if (offerToSaveMix()) openMix(file);
}

bool FileCommands::openDropped(const fs::path& file) {
    if (is_mix_file(file)) return offerToSaveMix() && openMix(file);
    if (is_sound_file(file)) addSound(file);
    return false;
}

void FileCommands::preferences() {
    if (app_.prompter().ask(core::text::save_preferences, Buttons::yes_no) != Button::yes) return;
    app_.storePlacement();
    core::write_settings(app_.state().settings_file, app_.state().settings, core::write_all,
                         nullptr, nullptr, app_.state().recent);
}

void FileCommands::quit() {
    if (app_.prompter().ask(core::text::quit_program, Buttons::yes_no) != Button::yes) return;
    if (!offerToSaveMix()) return;
    Q_EMIT quitConfirmed();
}

void FileCommands::openRecent(RecentList list, int index) {
    const auto& entries = app_.state().recent.entries(list);
    if (static_cast<std::size_t>(index) >= entries.size() || entries[static_cast<std::size_t>(index)].empty()) return;
    const fs::path file = entries[static_cast<std::size_t>(index)];
    if (list == RecentList::mixes) {
        if (offerToSaveMix()) openMix(file);
    } else {
        addSound(file);
    }
}

void FileCommands::remember(RecentList list, const fs::path& file) {
    app_.state().recent.add(list, fs::absolute(file).lexically_normal().string());
    refreshRecentMenus();
}

void FileCommands::refreshRecentMenus() {
    MainWindow& w = app_.window();
    const core::RecentFiles& recent = app_.state().recent;
    for (RecentList list : {RecentList::projects, RecentList::mixes, RecentList::automations, RecentList::sounds}) {
        const bool opens = list == RecentList::mixes || list == RecentList::sounds;
        for (int i = 0; i < static_cast<int>(core::RecentFiles::max_entries); ++i) {
            const int command = core::RecentFiles::menu_command(list, i);
            const std::string label = recent.menu_label(list, i);
            w.setCommandText(command, QString::fromStdString(label));
            const auto& entries = recent.entries(list);
            const bool filled = static_cast<std::size_t>(i) < entries.size() && !entries[static_cast<std::size_t>(i)].empty();
            w.setCommandEnabled(command, opens && filled);
        }
    }
}

}  // namespace ui
