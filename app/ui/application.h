#pragma once

// The running program: brings up the engine and the windows in order, keeps
// the program's state, turns the engine's notifications into what the user
// sees, and shuts everything down in order.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <span>

#include "core/auto_save.h"
#include "core/element_editing.h"
#include "core/program_state.h"
#include "core/sound_list.h"
#include "core/prompts.h"
#include "ui/command_router.h"

struct TrvLock;

namespace ui {

class AboutBox;
class BigCounter;
class EditCommands;
class ElementEditorCommands;
class EngineMessages;
class FileCommands;
class GridToolActions;
class KeyboardPointer;
class MainWindow;
class OptionCommands;
class Playback;
class QtUiBridge;

struct ApplicationOptions {
    std::filesystem::path program_dir;
    // Where the settings file is; empty: beside the program when that folder
    // is writable, else in the user's configuration folder.
    std::filesystem::path settings_file;
    // Length of the auto-save tick's minute (tests shorten it).
    std::chrono::milliseconds minute{60000};
    bool show_about_box = true;
};

class Application : public QObject {
    Q_OBJECT
public:
    Application(ApplicationOptions options, std::unique_ptr<core::Prompter> prompter);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up up to the open main window; false when the program must end.
    bool start();
    // Opens the file of a command line as a project, else as a mix.
    void openCommandLine(const QString& commandLine);
    // The same for a command line a second start handed over: the window
    // comes to the front first.
    void openHandedOver(const QString& commandLine);

    core::ProgramState& state() { return state_; }
    core::Prompter& prompter() { return *prompter_; }
    CommandRouter& router() { return router_; }
    MainWindow& window() { return *window_; }
    FileCommands& files() { return *files_; }
    EditCommands& edits() { return *edits_; }
    OptionCommands& options() { return *options_; }
    Playback& playback() { return *playback_; }
    EngineMessages& engineMessages() { return *messages_; }
    ElementEditorCommands& elementCommands() { return *element_commands_; }
    bool rendering() const { return router_.rendering(); }
    // The registered sounds and the current one, as the sound list shows them.
    const core::SoundList& sounds() const { return sounds_; }
    // The current sound, 0 when none.
    std::uint32_t selectedSound() const { return sounds_.current(); }
    // Makes a registered sound (or none: 0) the current one.
    void selectSound(std::uint32_t sound);
    // Makes a mix element the current element of the Edit Elements pane,
    // which opens, and its sound the current sound.
    void editElement(std::int32_t element);
    // After a change of the mix: the mix element that was current at
    // `element` is found again by its contents when elements before it went
    // or came, stays when it changed in its place, and is no longer current
    // when it went; its sync point stays inside it.
    void followCurrentElement(std::int32_t element);
    // What the current mix element is now, for the next change to find it.
    void rememberCurrentElement();
    // The element the Edit Elements pane shows; -1 for the current sound's.
    std::int32_t currentElement() const { return current_element_; }
    // The sync point of the current element, a time in its sound (ms): the
    // record has no place for it, so the program keeps it while the element
    // is current. It starts on the element's left limit.
    std::uint32_t syncPoint() const { return sync_point_; }
    // The current element's record: the mix element, or the current sound's
    // own element; nothing without a current sound.
    std::optional<TrvElemRecord> currentRecord() const;
    // The editing rules on a copy of it, with its sync point.
    std::optional<core::ElementEditing> currentEditing() const;
    void setSyncPoint(std::uint32_t ms) { sync_point_ = ms; }
    // How far after an element's start its sync point sounds (ms on the
    // timeline), for the current sound's own element; 0 when the current
    // element is a mix element or there is no current sound.
    std::uint32_t syncBack() const;
    // The current sound's own element as the Edit Elements pane changed it.
    void setTemplateElement(const TrvElemRecord& element);
    // What the Edit Elements pane shows, kept while it is closed.
    core::ElementView& elementView() { return element_view_; }

    // After anything that changes the title's parts.
    void refreshTitle();
    // The position in the chosen display format, on every counter.
    void showPosition(std::uint32_t ms);
    std::uint32_t position() const { return position_; }
    // The counters and meters refresh at this period (ms).
    void setUpdatePeriod(int ms);
    int updatePeriod() const { return counter_refresh_.interval(); }
    // Shows the about box; at start it stays on top while the window waits.
    void showAbout();
    // Runs one tick of the auto-save clock now.
    void autoSaveTick();
    // The auto-save clock runs while either auto-save option is on.
    void startAutoSave();
    // Keeps the window's place and scroll offsets in the settings.
    void storePlacement();
    // The bundled page of a help command.
    QUrl helpTopic(int command) const;

    // Every track back to its defaults, track 0 active (a new project).
    void resetTracks();
    // The automation events the engine plays from now on (a mix of the
    // project opened).
    void installAutomation(std::span<const core::AutomationEvent> events);
    // A new current position chosen in a window: the grid and the counters
    // show it.
    void goTo(std::uint32_t ms);
    // One element to work on: only it selected, the position at its start
    // and its track in view.
    void goToElement(std::int32_t element);

Q_SIGNALS:
    // The open mix was replaced or reset: panes show it again.
    void mixReplaced();
    // The sounds or the current sound changed.
    void soundListChanged();
    // A project was opened or a new one begun: its markers and mixes show.
    void projectReplaced();
    // The element the Edit Elements pane works on changed (-1: none).
    void currentElementChanged(qint32 element);
    void quitting();

private:
    bool openEngine();
    void readSettings();
    void connectNotifications();
    void connectCommands();
    void connectToolbar();
    void restorePlacement();
    void shutdown();
    void onSoundsChanged(const QVector<QPair<quint32, quint32>>& pairs);
    void onRenderRunning(bool running);
    void onPaneCommand(int command);
    void onNavigation(int command);
    // The current sound as a new element on the active track at the position.
    void insertCurrentSound();
    void onHelp(int command);
    void onZoom(int command);
    void onDroppedFiles(const QStringList& paths);
    void enableImplementedCommands();
    QWidget* makeElementEditor(QWidget* parent);
    QWidget* makeElementList(QWidget* parent);
    QWidget* makeMarkers(QWidget* parent);
    QWidget* makeProjectPane(QWidget* parent);
    // Shift+F1 .. F12: the first marker on that key.
    void goToMarker(int command);

    ApplicationOptions startup_;
    core::ProgramState state_;
    std::unique_ptr<core::Prompter> prompter_;
    CommandRouter router_;
    std::unique_ptr<EngineMessages> messages_;
    std::unique_ptr<MainWindow> window_;
    std::shared_ptr<QtUiBridge> bridge_;
    std::unique_ptr<FileCommands> files_;
    std::unique_ptr<EditCommands> edits_;
    std::unique_ptr<OptionCommands> options_;
    QPointer<BigCounter> counter_;
    QPointer<AboutBox> about_;
    KeyboardPointer* pointer_ = nullptr;
    ElementEditorCommands* element_commands_ = nullptr;
    TrvLock* automation_lock_ = nullptr;
    bool engine_open_ = false;
    bool controls_open_ = false;
    std::uint32_t position_ = 0;
    std::uint32_t shown_position_ = 0;
    QTimer counter_refresh_;
    core::SoundList sounds_;
    std::int32_t current_element_ = -1;
    TrvElemRecord current_record_{};
    std::int32_t element_count_ = 0;
    std::uint32_t sync_point_ = 0;
    core::ElementView element_view_;
    GridToolActions* grid_tools_ = nullptr;
    std::unique_ptr<Playback> playback_;
    QTimer auto_save_timer_;
    core::AutoSaveCounter auto_save_;
};

}  // namespace ui
