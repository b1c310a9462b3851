/*
 * Carries out the File menu: each command id maps to a handler in table_, and any id not found
 * there goes on to ProjectCommands. Handlers ask through the prompter and call the engine or core
 * helpers. Afterwards they update the open mix, the remembered folders and the recent lists in the
 * program state, and emit mixReplaced so views reload. Each step that discards or replaces the mix
 * goes through offerToSaveMix first. Long renders go through rendering, which stops playback and
 * keeps a progress window, polled by a zero-interval timer, open while the engine works.
 */
#include "ui/file_commands.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <string>

#include "core/commands.h"
#include "core/element_edits.h"
#include "core/engine_setup.h"
#include "core/listings.h"
#include "core/mix_files.h"
#include "core/sounds.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/track_settings.h"
#include "platform/file_system.h"
#include "trv_errors.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/project_commands.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using core::Button;
using core::Buttons;
using core::RecentList;

// This limit is passed to load_mix for every mix opened.
constexpr std::uint32_t track_limit = 128;
// The backup copy takes this extension, and chooseTarget refuses it as an output so no export can
// overwrite it.
constexpr std::string_view mix_backup = ".~AM";
constexpr std::string_view mix_filter = "Mixes (*.KVM *.kvm);;All files (*)";
// The engine takes other codings too (through a working copy): any file may
// be offered to it.
constexpr std::string_view sound_filter = "Sounds (*.WAV *.wav *.AIF *.aif *.AIFF *.aiff);;All files (*)";
constexpr std::string_view wave_filter = "WAV files (*.WAV *.wav);;All files (*)";
constexpr std::string_view video_filter = "Videos (*.AVI *.avi *.MP4 *.mp4 *.MKV *.mkv *.MOV *.mov);;All files (*)";

// The comparison ignores case: "song.kvm" gives ".kvm", which is raised to ".KVM" and matches. A
// file with no extension gives "" and matches nothing.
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

// The window of a running render: its bar follows the position the engine
// reports, its CANCEL stops the render as STOP ! does.
class RenderProgress {
public:
    // first_ is the track's start only when elements exist, and 0 otherwise. last_ is at least
    // first_ + 1, so the division in poll never divides by zero; for example, start and end both
    // at 1000 give last_ = 1001.
    RenderProgress(Application& app, std::string_view title)
        : app_(app), window_(new ProgressWindow(&app.window())), first_(trvGetElemNumb() ? trvBegOfTrackPos() : 0),
          last_(std::max(trvEndOfTrackPos(), first_ + 1)) {
        window_->setObjectName("renderProgress");
        state_ = {100, 0, 0, true, std::string(title), {}};
        window_->showState(state_);
        window_->show();
        // Runs whenever the engine lets the program's events through.
        QObject::connect(&poll_, &QTimer::timeout, [this] { poll(); });
        poll_.start(0);
    }
    // window_ is a QPointer, so if the main window has already destroyed its child, the pointer is
    // null and this delete does nothing.
    ~RenderProgress() { delete window_; }
    RenderProgress(const RenderProgress&) = delete;
    RenderProgress& operator=(const RenderProgress&) = delete;

private:
    void poll() {
        if (!window_) return;
        if (window_->takeCancel()) trvStopRemix();
        // For example, first_ = 1000, last_ = 5000 and a position of 3000 give done = 2000 and
        // 2000 * 100 / 4000 = 50 percent. Positions outside the range clamp to 0 or 100.
        const std::uint32_t done = std::clamp(app_.position(), first_, last_) - first_;
        // The product is taken in 64 bits, since done * 100 can exceed 32 bits on long tracks.
        const auto percent = static_cast<std::uint32_t>(std::uint64_t{done} * 100 / (last_ - first_));
        // The window is redrawn only when the whole percent changes.
        if (percent == state_.percent) return;
        state_.percent = percent;
        window_->showState(state_);
    }

    Application& app_;
    QPointer<ProgressWindow> window_;
    std::uint32_t first_;
    std::uint32_t last_;
    platform::ui::ProgressState state_;
    QTimer poll_;
};

}  // namespace

FileCommands::FileCommands(Application& app) : app_(app), projects_(std::make_unique<ProjectCommands>(app, *this)) {
    using namespace core::cmd;
    table_.add(new_mix, [this] { newMix(); });
    table_.add(open_mix, [this] { openMixChosen(); });
    table_.add(save_mix_as, [this] { saveMixAs(); });
    table_.add(save_mix, [this] { saveMixCurrent(); });
    table_.add(add_sound, [this] { addSoundChosen(); });
    table_.add(core::cmd::suppress_sound, [this] { suppressSound(); });
    table_.add(export_mix, [this] { exportMix(false); });
    table_.add(export_selection, [this] { exportMix(true); });
    table_.add(core::cmd::tracking, [this] { tracking(false); });
    table_.add(tracking_selection, [this] { tracking(true); });
    // The video commands are registered only when the engine reports video support, so without it
    // handles() leaves them to ProjectCommands.
    if (trvIsTrvAvi()) {
        table_.add(insert_mix_in_video, [this] { insertMixInVideo(); });
        table_.add(extract_sound_from_video, [this] { extractSoundFromVideo(); });
    }
    table_.add(core::cmd::mix_list, [this] { listMix(); });
    table_.add(core::cmd::preferences, [this] { preferences(); });
    table_.add(core::cmd::quit, [this] { quit(); });
    // Each recent slot of the mixes and sounds lists gets its own command, and each lambda
    // captures its own slot index.
    for (int i = 0; i < static_cast<int>(core::RecentFiles::max_entries); ++i) {
        table_.add(core::RecentFiles::menu_command(RecentList::mixes, i), [this, i] { openRecent(RecentList::mixes, i); });
        table_.add(core::RecentFiles::menu_command(RecentList::sounds, i), [this, i] { openRecent(RecentList::sounds, i); });
    }
}

FileCommands::~FileCommands() = default;

bool FileCommands::handles(int command) const { return table_.contains(command) || projects_->handles(command); }

void FileCommands::run(int command) {
    // table_.run returns false for an unknown id, and only then is the command passed on.
    if (!table_.run(command)) projects_->run(command);
}

// A true result means the caller may go on. It is true when nothing changed or the answer is No,
// and for Yes only if the save worked; Cancel, a cancelled Save As or a failed save give false.
bool FileCommands::offerToSaveMix() {
    if (!trvIsMixChanged()) return true;
    const Button answer = app_.prompter().ask(core::text::mix_changed, Buttons::yes_no_cancel);
    if (answer == Button::cancel) return false;
    if (answer == Button::no) return true;
    if (app_.state().mix.path.empty()) return saveMixAs();
    return saveMix(app_.state().mix.path);
}

void FileCommands::resetMix() {
    // The engine is cleared before the state, so the mixReplaced listeners read an empty engine.
    trvClear();
    app_.state().mix = {};
    app_.refreshTitle();
    Q_EMIT app_.mixReplaced();
}

void FileCommands::newMix() {
    // Two confirmations are needed: erasing everything, then the offer to save the changed mix.
    if (app_.prompter().ask(core::text::erase_all, Buttons::yes_no) != Button::yes) return;
    if (offerToSaveMix()) resetMix();
}

void FileCommands::openMixChosen() {
    if (!offerToSaveMix()) return;
    auto file =
        app_.prompter().choose_file(false, core::text::open_mix_title, mix_filter, app_.state().settings.mixpath);
    if (file) openMix(*file);
}

bool FileCommands::openMix(const fs::path& file) {
    // When a sound of the mix cannot be found, the user is asked to locate it, starting in the
    // add-sound folder.
    const std::int32_t code = core::load_mix(file, track_limit, [this](const std::string& name) {
        return app_.prompter().choose_file(false, core::text::locate_sound_text(name), sound_filter,
                                           app_.state().settings.addpath);
    });
    if (code != 0) {
        core::show_engine_error(app_.prompter(), code);
        return false;
    }
    // The open mix, its folder and the recent list change only after a successful load.
    takeFile(app_.state().mix, app_.state().settings.mixpath, RecentList::mixes, file);
    refreshMix();
    return true;
}

bool FileCommands::saveMix(const fs::path& file) {
    core::Settings& s = app_.state().settings;
    // Saving the mix over one of its own sound files is refused.
    if (core::is_sound_of_mix(file)) {
        reportFailure(trv::err_sound_in_use);
        return false;
    }
    // A backup is made only when the option is on and the mix is saved over its own path; a failed
    // backup only warns, and the save still goes ahead.
    if (s.so_bak1 && file == app_.state().mix.path && !core::make_backup_copy(file, mix_backup))
        app_.prompter().ask(core::engine_error_text(8), Buttons::ok);
    // trvSave takes a writable char pointer, so a copy of the path string is handed over.
    std::string target = file.string();
    if (std::int32_t code = trvSave(target.data()); code != 0) {
        core::show_engine_error(app_.prompter(), code);
        return false;
    }
    takeFile(app_.state().mix, s.mixpath, RecentList::mixes, file);
    // Only the title is refreshed, since saving leaves the mix's content as it was.
    app_.refreshTitle();
    return true;
}

bool FileCommands::saveMixAs() {
    auto file = app_.prompter().choose_file(true, core::text::save_mix_as_title, mix_filter,
                                            app_.state().settings.mixpath);
    return file && saveMix(*file);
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
    // The folder and recent list are updated only after the engine has registered the sound.
    app_.state().settings.addpath = file.parent_path().string();
    remember(RecentList::sounds, file);
    Q_EMIT app_.mixReplaced();
    app_.selectSound(sound);  // the sound added is the one the next sound command works on
    return true;
}

void FileCommands::addSoundChosen() {
    auto file = app_.prompter().choose_file(false, core::text::add_sound_title, sound_filter,
                                            app_.state().settings.addpath);
    if (file) addSound(*file);
}

void FileCommands::suppressSound() {
    const std::uint32_t sound = app_.selectedSound();
    // A zero sound, or one the engine gives no wave index for, counts as nothing selected.
    if (!sound || trvGetWaveIndex(sound) < 0) {
        app_.prompter().ask(core::text::no_sound_selected, Buttons::ok);
        return;
    }
    if (app_.prompter().ask(core::text::suppress_sound, Buttons::yes_no) != Button::yes) return;
    // reportFailure is true for any code but ok, so a cancelled suppression also skips the
    // refresh.
    if (reportFailure(core::suppress_sound(sound))) return;
    refreshMix();
}

void FileCommands::exportMix(bool selection) {
    const std::string_view title = selection ? core::text::export_selection_title : core::text::export_mix_title;
    // ADPCM is offered only when the whole mix is exported.
    const auto options = app_.prompter().choose_export(title, export_options_, !selection);
    if (!options) return;
    core::Settings& s = app_.state().settings;
    // The folder is a reference to the ADPCM or WAV path in the settings, chosen by format, and it
    // is updated only after a successful render.
    std::string& folder = options->format == core::ExportFormat::adpcm ? s.adppath : s.wavpath;
    const auto file = chooseTarget(title, wave_filter, folder);
    if (!file) return;
    // The chosen options are kept for next time once a target is picked, even if the render then
    // fails.
    export_options_ = *options;
    const std::uint32_t rate = s.workfrq;
    const std::int32_t code = rendering(title, [&] {
        return selection ? core::export_selection(*file, *options) : core::export_mix(*file, *options, rate);
    });
    if (!reportFailure(code)) folder = file->parent_path().string();
}

void FileCommands::tracking(bool selection) {
    const std::string_view title = selection ? core::text::tracking_selection_title : core::text::tracking_title;
    // The render replaces the mix.
    if (!offerToSaveMix()) return;
    const auto file = chooseTarget(title, wave_filter, app_.state().settings.wavpath);
    if (!file) return;
    const std::int32_t code = rendering(title, [&] {
        return selection ? core::track_selection(*file) : trvTracking(file->c_str(), 0);
    });
    // On success the mix loses its file and name; the refresh below runs in every case.
    if (!reportFailure(code)) {
        app_.state().mix = {};
        app_.state().settings.wavpath = file->parent_path().string();
    }
    refreshMix();
}

void FileCommands::insertMixInVideo() {
    core::Settings& s = app_.state().settings;
    const auto video =
        app_.prompter().choose_file(false, core::text::insert_mix_in_video_title, video_filter, s.avipath);
    if (!video) return;
    // The destination dialog opens in the source video's folder.
    const auto target = chooseTarget(core::text::video_destination_title, video_filter, video->parent_path());
    if (!target) return;
    // Writing over the source video or a sound of the mix is refused.
    if (platform::file_system::same_file(*target, *video) || core::is_sound_of_mix(*target)) {
        reportFailure(trv::err_sound_in_use);
        return;
    }
    const std::int32_t code = rendering(core::text::insert_mix_in_video_title,
                                        [&] { return trvSaveMixInAvi(video->c_str(), target->c_str(), 0, 0); });
    if (!reportFailure(code)) s.avipath = video->parent_path().string();
}

void FileCommands::extractSoundFromVideo() {
    core::Settings& s = app_.state().settings;
    const auto video = app_.prompter().choose_file(false, core::text::extract_sound_title, video_filter, s.avipath);
    if (!video) return;
    const auto target = chooseTarget(core::text::extracted_sound_title, wave_filter, s.wavpath);
    if (!target) return;
    if (platform::file_system::same_file(*target, *video)) {
        reportFailure(trv::err_sound_in_use);
        return;
    }
    if (reportFailure(trvExtractAudioFromAvi(video->c_str(), target->c_str(), 0, 0, nullptr))) return;
    s.avipath = video->parent_path().string();
    s.wavpath = target->parent_path().string();
    // The extracted file is then added as a sound, which also updates the add folder and the
    // recent sounds.
    addSound(*target);
}

std::optional<fs::path> FileCommands::chooseTarget(std::string_view title, std::string_view filter,
                                                   const fs::path& start) {
    auto file = app_.prompter().choose_file(true, title, filter, start);
    if (!file) return std::nullopt;
    const fs::path& mix = app_.state().mix.path;
    fs::path backup = mix;
    // With "song.kvm" as the mix, the backup checked here is "song.~AM".
    backup.replace_extension(mix_backup);
    using platform::file_system::same_file;
    // When no mix has a path, neither check is made.
    if (!mix.empty() && (same_file(*file, mix) || same_file(*file, backup))) {
        reportFailure(trv::err_sound_in_use);
        return std::nullopt;
    }
    return file;
}

std::int32_t FileCommands::rendering(std::string_view title, const std::function<std::int32_t()>& render) {
    // Playback is stopped before the render. The progress window lives exactly as long as the
    // render call and closes when `progress` is destroyed.
    trvStopWave();
    RenderProgress progress(app_, title);
    return render();
}

bool FileCommands::reportFailure(std::int32_t code) {
    if (code == trv::ok) return false;
    // A cancelled render is reported as a failure but shows no message.
    if (code != trv::err_cancelled) core::show_engine_error(app_.prompter(), code);
    return true;
}

void FileCommands::refreshMix() {
    app_.refreshTitle();
    Q_EMIT app_.mixReplaced();
    // The current position is shown again, so the display follows the reloaded mix.
    app_.showPosition(app_.position());
}

void FileCommands::openDocument(const fs::path& file) {
    if (is_project_file(file)) {
        if (projects_->offerToSaveProject() && offerToSaveMix()) projects_->openProject(file);
        return;
    }
    if (!is_mix_file(file)) {
        // Files that are neither projects nor mixes get the engine's message for code 2.
        core::show_engine_error(app_.prompter(), 2);
        return;
    }
    if (offerToSaveMix()) openMix(file);
}

bool FileCommands::openDropped(const fs::path& file) {
    if (is_project_file(file))
        return projects_->offerToSaveProject() && offerToSaveMix() && projects_->openProject(file);
    if (is_mix_file(file)) return offerToSaveMix() && openMix(file);
    // A dropped sound is added, but the result is still false; true means only that a project or
    // mix was opened.
    if (is_sound_file(file)) addSound(file);
    return false;
}

void FileCommands::listMix() {
    const core::ProgramState& state = app_.state();
    const std::vector<TrvElemRecord> elements = core::read_elements();
    core::SoundList sounds;
    sounds.refresh();
    const core::MixListing listing{state.mix, sounds.entries(), elements, state.tracks,
                                   core::time_format(state.settings).code};
    showListing(state.mix, core::mix_listing(listing));
}

void FileCommands::showListing(const core::OpenDocument& document, const std::string& text) {
    const std::string& temporary = app_.state().settings.tmppath;
    // An empty temporary folder setting falls back to the system's temporary directory.
    const fs::path folder = temporary.empty() ? fs::temp_directory_path() : fs::path(temporary);
    const fs::path file = core::listing_file(document.path, document.name, folder);
    if (!core::write_listing(file, text)) {
        app_.prompter().ask(core::text::disk_write_error, Buttons::ok);
        return;
    }
    // The listing file is opened with whatever program the desktop assigns to it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void FileCommands::preferences() {
    if (app_.prompter().ask(core::text::save_preferences, Buttons::yes_no) != Button::yes) return;
    // The window placement is stored in the settings first, so it is written out with them.
    app_.storePlacement();
    core::write_settings(app_.state().settings_file, app_.state().settings, core::write_all,
                         nullptr, nullptr, app_.state().recent);
}

void FileCommands::quit() {
    if (app_.prompter().ask(core::text::quit_program, Buttons::yes_no) != Button::yes) return;
    // The project is offered first, then the mix; cancelling either one keeps the program running.
    if (!projects_->offerToSaveProject() || !offerToSaveMix()) return;
    Q_EMIT quitConfirmed();
}

void FileCommands::openRecent(RecentList list, int index) {
    const auto& entries = app_.state().recent.entries(list);
    // A slot past the end of the list, or an empty slot, does nothing.
    if (static_cast<std::size_t>(index) >= entries.size() || entries[static_cast<std::size_t>(index)].empty()) return;
    const fs::path file = entries[static_cast<std::size_t>(index)];
    if (list == RecentList::mixes) {
        if (offerToSaveMix()) openMix(file);
    } else {
        addSound(file);
    }
}

void FileCommands::takeFile(core::OpenDocument& document, std::string& folder, RecentList list,
                            const fs::path& file) {
    document = {file, core::document_name(file)};
    folder = file.parent_path().string();
    remember(list, file);
}

void FileCommands::remember(RecentList list, const fs::path& file) {
    // The path is stored absolute and lexically normalised, so "sub/../mix.kvm" is recorded as the
    // current folder plus "mix.kvm".
    app_.state().recent.add(list, fs::absolute(file).lexically_normal().string());
    refreshRecentMenus();
}

void FileCommands::refreshRecentMenus() {
    MainWindow& w = app_.window();
    const core::RecentFiles& recent = app_.state().recent;
    for (RecentList list : {RecentList::projects, RecentList::mixes, RecentList::automations, RecentList::sounds}) {
        // Automation entries get their labels but stay disabled; the other lists enable only
        // filled slots.
        const bool opens = list != RecentList::automations;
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
