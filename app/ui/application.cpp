/*
 * Runs the program as a whole: it owns the main window, the engine connection and the file, edit,
 * option and playback command objects, and wires them together with signals. The constructor only
 * sets up the settings path and timers; start then checks the engine version, installs the UI
 * bridge, opens the control library and the engine, creates the command objects, registers the
 * lower panes, reads and applies settings, loads the default project and shows the window. The
 * current element is kept both as an index and as a copy of its record, so it can be found again
 * after the grid changes. shutdown undoes start in reverse and runs once, since it clears window_.
 */
#include "ui/application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <cstddef>
#include <cstring>

#include "core/commands.h"
#include "core/element_edits.h"
#include "core/element_list.h"
#include "core/engine_setup.h"
#include "core/grid_tools.h"
#include "core/markers.h"
#include "core/project.h"
#include "core/sounds.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/title.h"
#include "core/value_checks.h"
#include "core/track_settings.h"
#include "kcl32.h"
#include "platform/devices.h"
#include "trv_records.h"
#include "trvmix32.h"
#include "ui/about_box.h"
#include "ui/big_counter.h"
#include "ui/edit_commands.h"
#include "ui/element_editor.h"
#include "ui/element_editor_commands.h"
#include "ui/element_list_pane.h"
#include "ui/engine_messages.h"
#include "ui/file_commands.h"
#include "ui/grid_pane.h"
#include "ui/grid_tool_actions.h"
#include "ui/grid_view.h"
#include "ui/keyboard_pointer.h"
#include "ui/lower_pane_host.h"
#include "ui/main_window.h"
#include "ui/markers_pane.h"
#include "ui/option_commands.h"
#include "ui/pane_area.h"
#include "ui/playback.h"
#include "ui/project_pane.h"
#include "ui/project_commands.h"
#include "ui/qt_ui_bridge.h"
#include "ui/toolbar_pane.h"

namespace ui {
namespace {

// start refuses to run unless the engine reports exactly this version.
constexpr std::int32_t engine_version = 0x40D;
constexpr std::int32_t port_contexts = 4;
constexpr char language_letter = 'e';
// The value kept in the placement's second slot for a maximised window; storePlacement writes 1
// otherwise, and restorePlacement treats any other value as a normal window.
constexpr int maximised = 3;

// Passes the size explicitly, so the view needs no terminating null.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Installed as the engine's render pump in openEngine; each call handles all pending Qt events,
// and the context pointer is the null given there.
void pump_events(void*) { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Device counts in the order core::DeviceCounts takes them, used when stored settings are read.
core::DeviceCounts device_counts() {
    namespace dev = platform::devices;
    return {static_cast<int>(dev::midi_inputs().size()), static_cast<int>(dev::midi_outputs().size()),
            static_cast<int>(dev::wave_inputs().size()), static_cast<int>(dev::wave_outputs().size())};
}

}  // namespace

Application::Application(ApplicationOptions options, std::unique_ptr<core::Prompter> prompter)
        : startup_(std::move(options)), prompter_(std::move(prompter)) {
    state_.program_dir = startup_.program_dir;
    // An empty settings file option falls back to the path derived from the program directory.
    state_.settings_file = startup_.settings_file.empty() ? core::settings_file_path(startup_.program_dir)
                                                          : startup_.settings_file;
    auto_save_timer_.setInterval(startup_.minute);
    connect(&auto_save_timer_, &QTimer::timeout, this, &Application::autoSaveTick);
    connect(&counter_refresh_, &QTimer::timeout, this, [this] {
        // Engine notifications only store position_; this timer redraws the counters when it
        // differs from what was last shown.
        if (position_ != shown_position_) showPosition(position_);
    });
    // First of all who follow the mix: they find the list up to date.
    connect(this, &Application::mixReplaced, this, [this] {
        sounds_.refresh();
        current_element_ = -1;
        Q_EMIT soundListChanged();
    });
}

// shutdown returns at once when it has already run, because it resets window_.
Application::~Application() { shutdown(); }

bool Application::start() {
    // Each failure below returns false with earlier steps left in place; shutdown releases them
    // later by engine_open_, controls_open_ and automation_lock_.
    if (trvVersion() != engine_version) {
        prompter_->ask(core::text::bad_versions, core::Buttons::ok);
        return false;
    }
    window_ = std::make_unique<MainWindow>(router_, state_);
    bridge_ = std::make_shared<QtUiBridge>(window_.get());
    platform::ui::install(bridge_);
    if (!kclInit()) return false;
    controls_open_ = true;
    if (!openEngine()) return false;
    automation_lock_ = trvCreateLock();
    trvSetAuto(automation_lock_, 0, 0, 0, nullptr, 0);
    files_ = std::make_unique<FileCommands>(*this);
    edits_ = std::make_unique<EditCommands>(*this);
    options_ = std::make_unique<OptionCommands>(*this);
    playback_ = std::make_unique<Playback>(*this);
    element_commands_ = new ElementEditorCommands(*this);
    // Panes are built only when first opened, through these factories; each make function wires
    // its own connections.
    window_->lowerPane()->registerPane(core::cmd::pane_edit_elements,
                                       [this](QWidget* parent) { return makeElementEditor(parent); });
    window_->lowerPane()->registerPane(core::cmd::pane_element_list,
                                       [this](QWidget* parent) { return makeElementList(parent); });
    window_->lowerPane()->registerPane(core::cmd::pane_project,
                                       [this](QWidget* parent) { return makeProjectPane(parent); });
    window_->lowerPane()->registerPane(core::cmd::pane_markers,
                                       [this](QWidget* parent) { return makeMarkers(parent); });
    pointer_ = new KeyboardPointer(this);
    // Reading settings refreshes the file and option menus, so it must follow the creation of
    // those command objects.
    readSettings();
    core::push_settings_to_engine(state_.settings, *prompter_);
    resetTracks();
    files_->projects().loadDefaultProject();
    connectCommands();
    enableImplementedCommands();
    refreshTitle();
    // Reopens the lower pane named in the settings.
    window_->lowerPane()->open(state_.settings.lstwind);
    restorePlacement();
    showPosition(0);
    if (startup_.show_about_box) showAbout();
    startAutoSave();
    setUpdatePeriod(state_.settings.updfreq);
    connect(options_.get(), &OptionCommands::updatePeriodChanged, this, &Application::setUpdatePeriod);
    return true;
}

bool Application::openEngine() {
    // The messages window is handed to the engine, which reports its events to it; it must exist
    // before trvOpen.
    messages_ = std::make_unique<EngineMessages>();
    TrvOpenRecord record{};
    record.language = language_letter;
    if (std::int32_t code = trvOpen(messages_->window(), &record, 1, port_contexts); code != 0) {
        // On a nonzero code the user sees the error and engine_open_ stays false, so shutdown
        // skips closing.
        core::show_engine_error(*prompter_, code);
        return false;
    }
    engine_open_ = true;
    trvSetRenderPump(pump_events, nullptr);
    connectNotifications();
    return true;
}

void Application::readSettings() {
    core::StoredSettings stored = core::read_stored_settings(state_.settings_file, device_counts());
    state_.settings = std::move(stored.settings);
    state_.mixer = std::move(stored.mixer);
    state_.remote = std::move(stored.remote);
    state_.recent = std::move(stored.recent);
    // Recent entries whose files are gone are dropped before the menus are built from the list.
    state_.recent.prune_missing();
    files_->refreshRecentMenus();
    options_->refreshMenus();
}

void Application::resetTracks() {
    state_.tracks = core::TrackSettings::defaults();
    state_.active_track = 0;
    state_.tracks.apply();
}

void Application::connectNotifications() {
    EngineMessages& m = *messages_;
    connect(&m, &EngineMessages::positionChanged, this, [this](bool element, quint32 ms) {
        // Positions of a single element's playback are left to the playback object; only mix
        // positions move the counters and the grid.
        if (element) return;
        position_ = ms;  // the counters show it at their next refresh
        window_->gridPane()->followPlayback(ms);
    });
    connect(&m, &EngineMessages::soundsChanged, this, &Application::onSoundsChanged);
    connect(&m, &EngineMessages::renderStarted, this, [this] { onRenderRunning(true); });
    connect(&m, &EngineMessages::renderEnded, this, [this] { onRenderRunning(false); });
    connect(&m, &EngineMessages::diskWriteError, this,
            [this] { prompter_->ask(core::text::disk_write_error, core::Buttons::ok); });
}

void Application::connectCommands() {
    MainWindow& w = *window_;
    connect(&router_, &CommandRouter::file, files_.get(), &FileCommands::run);
    connect(&router_, &CommandRouter::edit, edits_.get(), &EditCommands::run);
    connect(w.gridPane(), &GridPane::trackDialogRequested, edits_.get(), &EditCommands::editTrack);
    connect(&router_, &CommandRouter::option, options_.get(), &OptionCommands::run);
    connect(&router_, &CommandRouter::spaceToggle, options_.get(), &OptionCommands::toggleSpaceTarget);
    connect(&router_, &CommandRouter::pane, this, &Application::onPaneCommand);
    connect(&router_, &CommandRouter::navigation, this, &Application::onNavigation);
    connect(&router_, &CommandRouter::help, this, &Application::onHelp);
    connect(&router_, &CommandRouter::about, this, &Application::showAbout);
    connect(&router_, &CommandRouter::zoom, this, &Application::onZoom);
    connect(&router_, &CommandRouter::stopRender, this, [] { trvStopRemix(); });
    connect(&router_, &CommandRouter::marker, this, &Application::goToMarker);
    connect(&router_, &CommandRouter::toolbar, w.toolbarPane(), &ToolbarPane::command);
    connect(&router_, &CommandRouter::grid, w.gridPane(), &GridPane::command);
    connect(w.gridPane(), &GridPane::positionChosen, this, &Application::showPosition);
    connect(w.gridPane(), &GridPane::toolCommandRequested, &router_, &CommandRouter::run);
    grid_tools_ = new GridToolActions(*this, *w.gridPane());
    connect(grid_tools_, &GridToolActions::locatorsChanged, this, [this] { showPosition(position_); });
    connectToolbar();
    connect(options_.get(), &OptionCommands::displayChanged, w.gridPane(), &GridPane::refresh);
    // This runs after the constructor's mixReplaced slot, so the grid refreshes with the sound
    // list already reread.
    connect(this, &Application::mixReplaced, w.gridPane(), [this] {
        window_->gridPane()->refresh();
        window_->gridPane()->setPosition(position_);
    });
    // Every grid refresh looks for the current element again, since edits may have moved or
    // changed it.
    connect(w.gridPane(), &GridPane::refreshed, this, [this] { followCurrentElement(current_element_); });
    connect(&w, &MainWindow::closeRequested, this, [this] { router_.run(core::cmd::quit); });
    connect(&w, &MainWindow::filesDropped, this, &Application::onDroppedFiles);
    connect(files_.get(), &FileCommands::quitConfirmed, this, [this] {
        // shutdown runs before the event loop ends, while the window and engine still exist.
        shutdown();
        QCoreApplication::quit();
    });
}

void Application::connectToolbar() {
    ToolbarPane* toolbar = window_->toolbarPane();
    GridPane* grid = window_->gridPane();
    connect(toolbar, &ToolbarPane::playRequested, playback_.get(), &Playback::play);
    connect(toolbar, &ToolbarPane::loopPlayRequested, playback_.get(), &Playback::loopPlay);
    connect(toolbar, &ToolbarPane::stopRequested, playback_.get(), &Playback::stop);
    connect(playback_.get(), &Playback::playStateChanged, toolbar, &ToolbarPane::showPlayState);
    connect(toolbar, &ToolbarPane::positionChosen, this, &Application::goTo);
    connect(toolbar, &ToolbarPane::gridScrollRequested, grid, &GridPane::scrollForWind);
    connect(toolbar, &ToolbarPane::locatorsChanged, grid, &GridPane::refresh);
    connect(toolbar, &ToolbarPane::commandRequested, &router_, &CommandRouter::run);
    connect(toolbar, &ToolbarPane::helpRequested, grid, &GridPane::showHelp);
    connect(toolbar, &ToolbarPane::toolChanged, grid->view(), &GridView::showTool);
    connect(toolbar, &ToolbarPane::messageRequested, this,
            [this](const QString& text) { prompter_->ask(text.toStdString(), core::Buttons::ok); });
}

void Application::enableImplementedCommands() {
    // Actions from 0 up to but not including second_instance; recent-file items are skipped and
    // enabled by the file commands.
    for (int command = 0; command < core::cmd::second_instance; ++command) {
        QAction* action = window_->action(command);
        if (!action || (core::route_of(command) == core::CommandRoute::file && command >= core::cmd::recent_first))
            continue;  // the recent files enable their own items
        bool implemented = files_->handles(command) || edits_->handles(command) || options_->handles(command);
        switch (core::route_of(command)) {
            case core::CommandRoute::panes:
                // A pane command counts as handled only for the big counter or a pane the lower
                // host has registered, whatever the command objects say.
                implemented = command == core::cmd::big_counter || window_->lowerPane()->available(command);
                break;
            case core::CommandRoute::navigation:
            case core::CommandRoute::help:
            case core::CommandRoute::about:
            case core::CommandRoute::zoom:
            case core::CommandRoute::stop_render:
            case core::CommandRoute::marker:
            case core::CommandRoute::space_toggle:
            case core::CommandRoute::toolbar:
            case core::CommandRoute::grid: implemented = true; break;
            default: break;
        }
        action->setEnabled(implemented);
    }
}

void Application::selectSound(std::uint32_t sound) {
    // A failed select may mean the sound was registered after the list was read; the list is
    // reread and the select tried once more, and the signal goes out either way.
    if (!sounds_.select(sound)) {
        sounds_.refresh();  // registered since the list was read
        sounds_.select(sound);
    }
    Q_EMIT soundListChanged();
}

void Application::editElement(std::int32_t element) {
    TrvElemRecord e{};
    // An index the engine rejects leaves everything as it was.
    if (trvGetElemInfo(&e, element) != 0) return;
    current_element_ = element;
    rememberCurrentElement();
    // Editing starts with the sync point at the element's beginning in its sound.
    sync_point_ = e.begin_in_sound;
    window_->lowerPane()->open(core::cmd::pane_edit_elements);
    selectSound(e.sound);
    Q_EMIT currentElementChanged(element);
}

std::uint32_t Application::syncBack() const {
    // Nonzero only while the sound's template element is being edited, that is with no current
    // element.
    const auto element = sounds_.template_element();
    if (current_element_ >= 0 || !element) return 0;
    return core::offset_in_element(*element, sync_point_);
}

std::optional<TrvElemRecord> Application::currentRecord() const {
    // An index of −1 stands for the selected sound's template element.
    if (current_element_ < 0) return sounds_.template_element();
    TrvElemRecord e{};
    if (trvGetElemInfo(&e, current_element_) != 0) return std::nullopt;
    return e;
}

std::optional<core::ElementEditing> Application::currentEditing() const {
    const auto e = currentRecord();
    if (!e) return std::nullopt;
    return core::ElementEditing(*e, sync_point_, core::sound_length_of(e->sound), state_.settings.workfrq);
}

void Application::setTemplateElement(const TrvElemRecord& element) {
    // Listeners hear of it only when set_template reports a change.
    if (sounds_.set_template(element)) Q_EMIT currentElementChanged(-1);
}

namespace {

// The part of an element record a mix file keeps: what tells one element
// from another.
bool same_element(const TrvElemRecord& a, const TrvElemRecord& b) {
    // Bytes after the sound field take no part, so fields placed after it may differ.
    return std::memcmp(&a, &b, offsetof(TrvElemRecord, sound)) == 0 && a.sound == b.sound;
}

}  // namespace

// First checks whether the same index still holds the same element; if not, it searches by the
// sound's name and the remembered record. When the search fails but the index exists and the
// element count is unchanged, the element was edited in place and keeps its index. If an earlier
// element was deleted, the search finds it one index lower, which counts as moved.
void Application::followCurrentElement(std::int32_t element) {
    if (element < 0) return;
    TrvElemRecord now{};
    const bool there = trvGetElemInfo(&now, element) == 0;
    std::int32_t found = there && same_element(now, current_record_)
                             ? element
                             : trvSearchElem(core::sound_name(current_record_.sound).c_str(), &current_record_);
    // Not found as it was: changed in its place, unless elements went.
    if (found < 0 && there && trvGetElemNumb() == element_count_) found = element;
    const bool moved = found != current_element_;
    const TrvElemRecord before = current_record_;
    current_element_ = found;
    if (auto editing = found >= 0 ? currentEditing() : std::nullopt) {
        // The sync point is passed through the element's editing state, which gives back the value
        // it keeps for the element as it is now.
        editing->set_sync_point(sync_point_);
        sync_point_ = editing->sync_point();
    }
    rememberCurrentElement();
    // Listeners hear only of a move or of a change to the remembered record.
    if (moved || !same_element(before, current_record_)) Q_EMIT currentElementChanged(current_element_);
}

void Application::rememberCurrentElement() {
    current_record_ = {};
    element_count_ = trvGetElemNumb();
    // With no current element the record stays zeroed, so comparisons find a difference once an
    // element is chosen.
    if (current_element_ >= 0) trvGetElemInfo(&current_record_, current_element_);
}

QWidget* Application::makeElementEditor(QWidget* parent) {
    auto* editor = new ElementEditor(*this, *element_commands_, window_->gridPane()->overviews(), parent);
    editor->showElement(current_element_);
    connect(this, &Application::soundListChanged, editor, &ElementEditor::showSounds);
    connect(this, &Application::currentElementChanged, editor, &ElementEditor::showElement);
    connect(playback_.get(), &Playback::elementPositionChanged, editor, &ElementEditor::showPlayPosition);
    connect(playback_.get(), &Playback::elementPlayChanged, editor, [editor](bool playing) {
        if (!playing) editor->endPlayPosition();
    });
    connect(editor, &ElementEditor::helpRequested, window_->gridPane(), &GridPane::showHelp);
    connect(editor, &ElementEditor::soundChosen, this, [this](std::uint32_t sound) {
        // From here on the sound's template element is edited; selectSound runs before listeners
        // are told.
        current_element_ = -1;  // the sound's own element from now on
        selectSound(sound);
        sync_point_ = 0;  // the sound's element uses all of it
        Q_EMIT currentElementChanged(current_element_);
    });
    return editor;
}

QWidget* Application::makeElementList(QWidget* parent) {
    auto* list = new ElementListPane(state_, parent);
    GridPane* grid = window_->gridPane();
    connect(grid, &GridPane::refreshed, list, &ElementListPane::showElements);
    connect(list, &ElementListPane::selectionEdited, grid, &GridPane::refresh);
    connect(list, &ElementListPane::editRequested, this, [this](int element) {
        // The editor's pane is taller than the list's: the grid is laid out
        // anew before the element's track is brought into view.
        editElement(element);
        window_->layout()->activate();
        goToElement(element);
    });
    connect(list, &ElementListPane::helpRequested, grid, &GridPane::showHelp);
    return list;
}

QWidget* Application::makeMarkers(QWidget* parent) {
    // The pane reads the current position through this callback when it needs it.
    auto* markers = new MarkersPane(state_, *prompter_, [this] { return position_; }, parent);
    connect(this, &Application::projectReplaced, markers, &MarkersPane::showMarkers);
    connect(options_.get(), &OptionCommands::displayChanged, markers, &MarkersPane::showMarkers);
    connect(markers, &MarkersPane::positionChosen, this, &Application::goTo);
    connect(markers, &MarkersPane::locatorsChanged, this, [this] {
        window_->toolbarPane()->showLocators();
        window_->gridPane()->refresh();
    });
    connect(markers, &MarkersPane::helpRequested, window_->gridPane(), &GridPane::showHelp);
    return markers;
}

QWidget* Application::makeProjectPane(QWidget* parent) {
    auto* pane = new ProjectPane(*this, parent);
    connect(this, &Application::projectReplaced, pane, &ProjectPane::showMixes);
    connect(this, &Application::mixReplaced, pane, &ProjectPane::showMixes);
    connect(pane, &ProjectPane::helpRequested, window_->gridPane(), &GridPane::showHelp);
    return pane;
}

void Application::installAutomation(std::span<const core::AutomationEvent> events) {
    core::install_automation(automation_lock_, events, state_.automation_on);
}

void Application::goTo(std::uint32_t ms) {
    window_->gridPane()->setPosition(ms);
    showPosition(ms);
}

void Application::goToMarker(int command) {
    // The marker key is the command's offset from the first marker command; a key with no marker
    // does nothing.
    const auto key = static_cast<std::uint16_t>(command - core::cmd::marker_first);
    if (const auto marker = core::marker_on_key(state_.project_parts.markers, key)) goTo(marker->position);
}

void Application::goToElement(std::int32_t element) {
    TrvElemRecord record{};
    if (trvGetElemInfo(&record, element) != 0) return;
    const std::int32_t only[] = {element};
    // Selects only this element, brings its track into view at the top, then moves the position to
    // its start.
    core::select_exactly(only);
    GridPane* grid = window_->gridPane();
    grid->view()->setTopTrack(grid->view()->gridGeometry().top_showing(record.track));
    goTo(record.start);
    grid->refresh();
}

void Application::refreshTitle() {
    // The work frequency is passed as a 16-bit value.
    const std::string title = core::main_title(static_cast<std::uint16_t>(state_.settings.workfrq),
                                               state_.settings.preview, state_.project.name, state_.mix.name);
    window_->setWindowTitle(QString::fromStdString(title));
    window_->toolbarPane()->showPlayMode(state_.settings.preview);
}

void Application::setUpdatePeriod(int ms) {
    // The period is clamped to the allowed range; starting the timer again replaces its earlier
    // period.
    counter_refresh_.start(std::clamp(ms, core::update_frequency_range.low, core::update_frequency_range.high));
}

void Application::showPosition(std::uint32_t ms) {
    position_ = ms;
    // Setting both values keeps the refresh timer from drawing the same position again.
    shown_position_ = ms;
    const QString text = QString::fromStdString(core::time_text(core::time_format(state_.settings).code, ms));
    window_->toolbarPane()->showPosition(ms);
    if (counter_) counter_->showPosition(text);
}

void Application::showAbout() {
    // Only one about box at a time; the main window is disabled until it finishes.
    if (about_) return;
    // A window of its own: it stays usable while the main window waits.
    about_ = new AboutBox(nullptr);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setEnabled(false);
    connect(about_, &QDialog::finished, this, [this] { window_->setEnabled(true); });
    about_->show();
    about_->raise();
}

void Application::onSoundsChanged(const QVector<QPair<quint32, quint32>>& pairs) {
    // Each pair holds an old and a new handle of a sound whose file changed. For each sound read
    // again the user is told, and the current selection follows its new handle.
    std::uint32_t current = sounds_.current();
    for (const auto& [old_sound, new_sound] : pairs) {
        if (!new_sound) continue;  // not readable again: the elements stay on the old sound
        const std::string name = core::sound_name(new_sound);
        prompter_->ask(core::text::sound_modified_text(name), core::Buttons::ok);
        // The elements are on the new sound already; only the old handle goes.
        trvUnRegisterWave(old_sound);
        if (old_sound == current) current = new_sound;  // the file read again stays current
    }
    // mixReplaced rereads the sound list before the selection is made again.
    Q_EMIT mixReplaced();
    selectSound(current);
}

void Application::onRenderRunning(bool running) {
    // Both the window and the command router are told, so each can act on rendering.
    window_->setRendering(running);
    router_.setRendering(running);
}

void Application::onPaneCommand(int command) {
    if (command != core::cmd::big_counter) {
        window_->lowerPane()->open(command);
        return;
    }
    // The command toggles the big counter: an open one is closed and deleted; otherwise a new one
    // is created and filled with the position before it is shown.
    if (counter_) {
        counter_->close();
        delete counter_;
        return;
    }
    counter_ = new BigCounter(window_.get());
    showPosition(position_);
    counter_->show();
}

void Application::onNavigation(int command) {
    using namespace core::cmd;
    if (command == focus_next_pane) window_->focusNextPane();
    else if (command == next_tab_stop || command == previous_tab_stop)
        window_->focusNextControl(command == next_tab_stop);
    else if (command == insert_selected_sound)
        insertCurrentSound();
    else if (command >= focus_left_locator && command <= focus_toolbar_last)
        window_->toolbarPane()->focusField(command);
    else
        pointer_->run(command);
}

void Application::insertCurrentSound() {
    const bool real_time = state_.play_mode() == core::PlayMode::real_time;
    constexpr std::uint32_t sync_back = 0;  // the key places the element's start at the position
    // The element's real-time flag follows the play mode, and the grid is refreshed only when an
    // element was inserted.
    if (core::insert_element(*prompter_, sounds_, position_, state_.active_track, sync_back, real_time))
        window_->gridPane()->refresh();
}

QUrl Application::helpTopic(int command) const {
    // Topic numbers count from help_more_first for commands at or after it, otherwise from
    // help_topics; help_topics + 3 gives topic3.html, and a missing page falls back to index.html.
    const int topic = command >= core::cmd::help_more_first ? command - core::cmd::help_more_first
                                                             : command - core::cmd::help_topics;
    const auto page = state_.program_dir / "help" / ("topic" + std::to_string(topic) + ".html");
    const auto index = state_.program_dir / "help" / "index.html";
    return QUrl::fromLocalFile(QString::fromStdString((std::filesystem::exists(page) ? page : index).string()));
}

void Application::onHelp(int command) { QDesktopServices::openUrl(helpTopic(command)); }

void Application::onZoom(int command) {
    // Presets are indexed from zoom_first and kept in the settings as divider and multiplier
    // before the grid rescales.
    const auto [divider, multiplier] = core::zoom_presets[static_cast<std::size_t>(command - core::cmd::zoom_first)];
    state_.settings.grdzoom = static_cast<std::int16_t>(divider);
    state_.settings.grdfact = static_cast<std::int16_t>(multiplier);
    window_->gridPane()->scaleChanged();
}

void Application::onDroppedFiles(const QStringList& paths) {
    for (const QString& path : paths)
        if (files_->openDropped(path.toStdString())) return;  // a project or mix ends the drop
}

void Application::openCommandLine(const QString& commandLine) {
    QString path = commandLine.trimmed();
    // Strips one pair of surrounding quotes, so "song.mix" becomes song.mix; a lone quote is left
    // as it is.
    if (path.size() >= 2 && path.startsWith('"') && path.endsWith('"')) path = path.mid(1, path.size() - 2);
    if (path.isEmpty()) return;
    files_->openDocument(path.toStdString());
}

void Application::openHandedOver(const QString& commandLine) {
    // The window comes forward before the handed-over path is opened.
    window_->raise();
    window_->activateWindow();
    openCommandLine(commandLine);
}

void Application::restorePlacement() {
    const auto& p = state_.settings.mainpos;
    // Slots 6 to 9 hold left, top, right + 1 and bottom + 1, as storePlacement writes them;
    // QRect's corners are inclusive, hence the −1. Stored 10 and 810 give a width of 800, and an
    // empty or inverted rect keeps the default geometry.
    const QRect normal(QPoint(p[6], p[7]), QPoint(p[8] - 1, p[9] - 1));
    if (normal.isValid()) window_->setGeometry(normal);
    if (p[1] == maximised) {
        // The whole work area also where no window manager maximises.
        window_->setGeometry(window_->screen()->availableGeometry());
        window_->showMaximized();
    }
    else
        window_->show();
    // Scroll offsets are restored only after the window is shown.
    window_->paneArea()->setOffsets({state_.settings.scrollh, state_.settings.scrollv});
}

void Application::storePlacement() {
    auto& p = state_.settings.mainpos;
    // normalGeometry keeps the unmaximised size, so a maximised window still stores where it
    // returns to.
    const QRect normal = window_->normalGeometry();
    p[1] = static_cast<std::int16_t>(window_->isMaximized() ? maximised : 1);
    p[6] = static_cast<std::int16_t>(normal.left());
    p[7] = static_cast<std::int16_t>(normal.top());
    p[8] = static_cast<std::int16_t>(normal.right() + 1);
    p[9] = static_cast<std::int16_t>(normal.bottom() + 1);
    const QPoint offsets = window_->paneArea()->offsets();
    state_.settings.scrollh = static_cast<std::int16_t>(offsets.x());
    state_.settings.scrollv = static_cast<std::int16_t>(offsets.y());
}

void Application::startAutoSave() {
    // The minute timer runs while either auto-save setting is on.
    if (state_.settings.so_sau0 || state_.settings.so_sau1)
        auto_save_timer_.start();
    else
        auto_save_timer_.stop();
}

void Application::autoSaveTick() {
    // Each minute tick advances the counter with the interval from the settings; while rendering
    // runs or a modal dialog is up, the tick counts as busy.
    const bool busy = rendering() || QApplication::activeModalWidget() != nullptr;
    auto_save_.set_interval(state_.settings.so_stim);
    if (!auto_save_.tick(busy)) return;
    // Only documents that already have a path are saved.
    const bool save_project = state_.settings.so_sau0 && !state_.project.path.empty();
    const bool save_mix = state_.settings.so_sau1 && !state_.mix.path.empty();
    if (!save_project && !save_mix) return;
    QLabel notice(qt(core::text::auto_save), window_.get(), Qt::ToolTip);
    notice.setObjectName("autoSaveNotice");
    notice.show();
    // The notice is painted without taking user input, and it disappears when the function returns
    // and the label is destroyed.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (save_project) files_->projects().saveProject(state_.project.path);
    if (save_mix) files_->saveMix(state_.mix.path);
}

void Application::shutdown() {
    if (!window_) return;
    // Listeners are told first, while the window and engine still exist.
    Q_EMIT quitting();
    auto_save_timer_.stop();
    playback_.reset();
    trvStopPlayAny();
    if (window_->isVisible()) storePlacement();
    // Settings are written before the window and engine go.
    core::write_settings(state_.settings_file, state_.settings, core::write_recent, nullptr, nullptr,
                         state_.recent);
    delete counter_;
    delete about_;
    window_.reset();
    if (engine_open_) {
        // The render pump is removed before the engine closes, and the messages window is freed
        // only after it.
        trvSetRenderPump(nullptr, nullptr);
        trvSetSync(0, 0, 1);
        trvClose();
        engine_open_ = false;
    }
    messages_.reset();
    platform::ui::install(nullptr);
    bridge_.reset();
    if (automation_lock_) trvFreeLock(automation_lock_);
    automation_lock_ = nullptr;
    if (controls_open_) kclExit();
    controls_open_ = false;
}

}  // namespace ui
