// The option dialogs opened through their commands: what OK keeps in the
// settings, hands to the engine and writes into the settings file, what
// Cancel leaves alone, and the values the dialogs or the engine refuse.

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "application_fixture.h"
#include "core/commands.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "platform/devices.h"
#include "platform/profile.h"
#include "test_suites.h"
#include "trvmix32.h"
#include "ui/main_window.h"
#include "ui/time_field.h"
#include "ui/toolbar_pane.h"

using app_test::ProgramRun;
using core::Button;
namespace fs = std::filesystem;
namespace cmd = core::cmd;

namespace {

constexpr std::uint32_t no_device = 0xFFFFFFFF;

using Prepare = std::function<void(ProgramRun&)>;
using Change = std::function<void(QDialog&, ProgramRun&)>;
using Check = std::function<void(ProgramRun&)>;

// Runs a command and, once the dialog it opens is up, `act` on it. The dialog
// is closed afterwards whatever `act` did, so a failure never hangs the test.
void run_with_dialog(ProgramRun& run, int command, const std::function<void(QDialog&)>& act) {
    // Polls every 5 ms because the command opens the dialog modally and does not return until the
    // dialog closes. The timer still fires inside the dialog's own event loop, so `act` runs while
    // the command is blocked.
    QTimer poll;
    poll.setInterval(5);
    bool acted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Anything other than a QDialog as the active modal widget is skipped, and the timer keeps
        // polling.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // The timer is stopped before `act` runs. `act` may spin the event loop itself, for
        // example through prompter questions or another OK, and must not be entered a second time.
        poll.stop();
        acted = true;
        act(*dialog);
        // Rejecting a dialog that `act` left open lets `router().run` return, so the test goes on
        // instead of waiting forever.
        if (dialog->isVisible()) dialog->reject();
    });
    poll.start();
    run.app().router().run(command);
    // If no dialog ever opened, the command has returned by now, and the timer must not outlive
    // this frame.
    poll.stop();
    QVERIFY2(acted, "the command opened no dialog");
}

template <class Widget>
Widget& child(QDialog& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(name);
    if (!widget) qFatal("the dialog %s has no %s", qPrintable(dialog.objectName()), name);
    return *widget;
}

void type(QDialog& d, const char* field, const QString& text) { child<QLineEdit>(d, field).setText(text); }
void type_path(QDialog& d, const char* field, const fs::path& path) {
    type(d, field, QString::fromStdString(path.string()));
}
void press(QDialog& d, const char* button) { child<QAbstractButton>(d, button).click(); }
void choose_device(QDialog& d, const char* list, int id) {
    // When the id is not in the list, `findData` gives -1, and `setCurrentIndex(-1)` leaves the
    // box with no selection.
    QComboBox& box = child<QComboBox>(d, list);
    box.setCurrentIndex(box.findData(id));
}

// What the engine was told, as far as it can be asked.
struct EngineState {
    // One entry per port kind 0 to 6, filled from `trvGetPort`. Kinds 1, 3, 4 and 5 are the MIDI
    // output and wave outputs A, B and C that the ports case checks.
    std::array<std::uint32_t, 7> ports{};
    std::uint32_t file_buffer = 0;
    std::uint16_t clock_flags = 0;
    std::string smpte_text;  // depends on the frame rate
    std::string midi_text;   // depends on the tempo and metre

    static EngineState now() {
        EngineState state;
        for (std::size_t kind = 0; kind < state.ports.size(); ++kind)
            state.ports[kind] = trvGetPort(static_cast<std::int32_t>(kind));
        state.file_buffer = trvGetFileOpenBufSize();
        state.clock_flags = trvGetClockOutFlags();
        state.smpte_text = core::time_text(core::format_code::smpte, 1999);
        state.midi_text = core::time_text(core::format_code::midi, 2500);
        return state;
    }
    // The defaulted comparison compares every member, so any single difference counts as a change.
    bool operator==(const EngineState&) const = default;
};

using Keys = std::set<std::pair<std::string, std::string>>;

// Turns indices into the settings table into the section/key pairs that writing those rows should
// produce.
Keys keys_of_rows(std::span<const int> rows) {
    Keys keys;
    for (int number : rows) {
        const core::SettingsRow& row = core::settings_table()[static_cast<std::size_t>(number)];
        // A single-valued row gives one key. A `words` row gives `size` numbered keys: key "k"
        // with size 2 gives k0 and k1, as the "dropout0" key read later shows.
        if (row.kind != core::RowKind::words) {
            keys.emplace(row.section, row.key);
            continue;
        }
        for (std::size_t i = 0; i < row.size; ++i) keys.emplace(row.section, std::string(row.key) + std::to_string(i));
    }
    return keys;
}

// Collects every key in every section actually present in the ini file. Comparing this set with
// `keys_of_rows` exposes both missing keys and extra keys.
Keys keys_in_file(const fs::path& ini) {
    Keys keys;
    for (const std::string& section : platform::profile::sections(ini))
        for (const std::string& key : platform::profile::keys(ini, section)) keys.emplace(section, key);
    return keys;
}

std::string contents(const fs::path& file) {
    std::ostringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

// Joins all prompter questions into one line for failure messages. Questions the script did not
// expect are marked, so a stray prompt is easy to spot.
QString asked(const core::ScriptedPrompter& prompter) {
    QStringList lines;
    for (const auto& q : prompter.questions())
        lines << QStringLiteral("%1%2").arg(q.expected ? "" : "(unexpected) ", QString::fromStdString(q.text));
    return lines.join(" | ");
}

QString position_shown(ProgramRun& run) {
    return run.window().toolbarPane()->positionField()->text();
}

// One OK/Cancel scenario per option dialog, shared by both tests below.
struct DialogCase {
    const char* name;
    int command;
    Prepare prepare;  // scripted answers, folders
    Change change;    // everything but the closing button
    Check check;      // after OK
    // Indices into the settings table of the rows that OK must write, and the only ones allowed in
    // the file afterwards.
    std::span<const int> rows;
};

std::vector<DialogCase> dialog_cases() {
    // Static, so the empty span handed out for the sync-offset case still points at live storage
    // after this function returns.
    static constexpr std::array<int, 0> no_rows{};
    return {
        {"ports", cmd::inputs_outputs, nullptr,
         [](QDialog& d, ProgramRun&) {
             // The device ids are virtual test devices. The check then expects them stored as the
             // indices 1, 0 and 2.
             choose_device(d, "midiOut", platform::devices::virtual_recorder_midi_output);
             choose_device(d, "waveOutA", platform::devices::virtual_realtime_output);
             choose_device(d, "waveOutB", platform::devices::virtual_manual_output);
             type(d, "playBuffers", "12");
             type(d, "fileBuffer", "88288");
         },
         [](ProgramRun& run) {
             const core::Settings& s = run.app().state().settings;
             // Wave output C is never touched, so it stays -1 and its engine port, kind 5, reports
             // `no_device`.
             QCOMPARE(s.midiout, std::int16_t{1});
             QCOMPARE(s.waveout, std::int16_t{0});
             QCOMPARE(s.waveo_b, std::int16_t{2});
             QCOMPARE(s.waveo_c, std::int16_t{-1});
             QCOMPARE(s.playbuf, std::int16_t{12});
             QCOMPARE(s.fbufsiz, 88288u);
             QCOMPARE(trvGetPort(1), 1u);
             QCOMPARE(trvGetPort(3), 0u);
             QCOMPARE(trvGetPort(4), 2u);
             QCOMPARE(trvGetPort(5), no_device);
             QCOMPARE(trvGetFileOpenBufSize(), 88288u);
         },
         core::rows_ports},
        {"directories", cmd::directories,
         [](ProgramRun& run) {
             // The folders must exist, because the dialog is given them as typed paths. Only the
             // two browse buttons consume scripted answers, in press order: first the auto-record
             // folder, then program slot 2.
             for (const char* name : {"tmp", "rec", "rectmp", "auto"}) fs::create_directories(run.folder() / name);
             run.prompter().answer_file(run.folder() / "auto");
             run.prompter().answer_file(run.folder() / "tools" / "mixer-tool");
         },
         [](QDialog& d, ProgramRun& run) {
             type_path(d, "temporaryFolder", run.folder() / "tmp");
             type_path(d, "recordFolder", run.folder() / "rec");
             type_path(d, "recordTemporaryFolder", run.folder() / "rectmp");
             press(d, "autoRecordFolderBrowse");
             // Slot 0 is typed and slot 2 is browsed, while slot 1 stays empty. This checks that
             // the count covers the highest filled slot (3) and that the empty slot shows as a
             // disabled "---" entry.
             type(d, "program0", "/usr/bin/env");
             press(d, "program2Browse");
         },
         [](ProgramRun& run) {
             const core::Settings& s = run.app().state().settings;
             QCOMPARE(s.tmppath, (run.folder() / "tmp").string());
             QCOMPARE(s.recpath, (run.folder() / "rec").string());
             QCOMPARE(s.rectemp, (run.folder() / "rectmp").string());
             QCOMPARE(s.autpath, (run.folder() / "auto").string());
             QCOMPARE(s.exepthn, std::int16_t{3});
             QCOMPARE(s.exepth[2], (run.folder() / "tools" / "mixer-tool").string());
             // The program folder follows the folder of the program chosen last by browsing.
             QCOMPARE(s.exepath, (run.folder() / "tools").string());
             ui::MainWindow& w = run.window();
             // Menu entries show only the file name of each program path.
             QCOMPARE(w.action(cmd::external_program_first)->text(), QStringLiteral("env"));
             QCOMPARE(w.action(cmd::external_program_first + 2)->text(), QStringLiteral("mixer-tool"));
             QVERIFY(w.action(cmd::external_program_first + 2)->isEnabled());
             QCOMPARE(w.action(cmd::external_program_first + 1)->text(), QStringLiteral("---"));
             QVERIFY(!w.action(cmd::external_program_first + 1)->isEnabled());
         },
         core::rows_directories},
        {"time_code", cmd::time_code, nullptr, [](QDialog& d, ProgramRun&) { press(d, "frames30"); },
         [](ProgramRun& run) {
             QCOMPARE(run.app().state().settings.mtcform, std::int16_t{3});
             // At 30 frames a second, 1999 ms is 1 s plus 999 ms. That is 29.97 frames, shown as
             // frame 29.
             QCOMPARE(core::time_text(core::format_code::smpte, 1999), std::string("00:00:01:29"));
         },
         core::rows_time_code},
        {"format", cmd::format, nullptr,
         [](QDialog& d, ProgramRun&) {
             press(d, "midi");
             type(d, "tempo", "60");
             type(d, "beatsPerBar", "3");
             type(d, "divisionsPerBeat", "2");
         },
         [](ProgramRun& run) {
             const core::Settings& s = run.app().state().settings;
             QCOMPARE(s.disform, std::int16_t{16});
             QCOMPARE(s._tempo_, std::int16_t{60});
             QCOMPARE(s._bpm___, std::int16_t{3});
             QCOMPARE(s._bpmdiv, std::int16_t{2});
             // Half a second a division: 2.5 s is the second division of the third beat.
             QCOMPARE(core::time_text(core::format_code::midi, 2500), std::string("01:03:001"));
             // The position is still 0, which shows as bar 1, beat 1, division 0. This proves the
             // toolbar field is redrawn in the new format.
             QCOMPARE(position_shown(run), QStringLiteral("01:01:000"));
         },
         core::rows_format},
        {"clock_out", cmd::midi_out_clock, nullptr,
         [](QDialog& d, ProgramRun&) {
             press(d, "sendClock");
             press(d, "sendSongPosition");
         },
         [](ProgramRun& run) {
             // The expected flag value comes from pressing both check boxes starting from the
             // defaults, and must reach both the settings and the engine.
             QCOMPARE(run.app().state().settings.mocflag, std::int16_t{0x12});
             QCOMPARE(trvGetClockOutFlags(), std::uint16_t{0x12});
         },
         core::rows_clock_out},
        {"sync_offset", cmd::sync_offset, nullptr,
         [](QDialog& d, ProgramRun&) {
             // The field starts at zero because a new run has no sync offset.
             QCOMPARE(child<QLineEdit>(d, "timeField").text(), QStringLiteral("00:00:00:00"));
             type(d, "timeField", "00:01:02:50");
         },
         [](ProgramRun& run) { QCOMPARE(run.app().state().sync_offset, 62500u); }, no_rows},
        {"locking_time", cmd::locking_time, nullptr,
         [](QDialog& d, ProgramRun&) {
             type(d, "lockTime", "2500");
             type(d, "dropOutTime", "400");
         },
         [](ProgramRun& run) {
             QCOMPARE(run.app().state().settings.locking, 2500u);
             QCOMPARE(run.app().state().settings.dropout, 400u);
         },
         core::rows_locking},
        {"internal_clock", cmd::internal_clock, nullptr, [](QDialog& d, ProgramRun&) { type(d, "timerPeriod", "5"); },
         [](ProgramRun& run) { QCOMPARE(run.app().state().settings.timfreq, std::int16_t{5}); },
         core::rows_internal_clock},
        {"file_backups", cmd::file_backups, nullptr,
         [](QDialog& d, ProgramRun&) {
             press(d, "backupMix");
             press(d, "autoSaveMix");
             type(d, "autoSaveMinutes", "3");
         },
         [](ProgramRun& run) {
             const core::Settings& s = run.app().state().settings;
             // Pressing the backup box turns it off and pressing auto-save turns it on. The check
             // expects the pair 0 and 1.
             QCOMPARE(s.so_bak0, std::int16_t{0});
             QCOMPARE(s.so_bak1, std::int16_t{1});
             QCOMPARE(s.so_sau1, std::int16_t{1});
             QCOMPARE(s.so_stim, std::int16_t{3});
         },
         core::rows_file_backups},
    };
}

}  // namespace

class OptionDialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void okKeepsTheValuesAndWritesOnlyItsRows();
    void cancelChangesNothing();
    void refusedValuesAreShownAndNotKept();
    void numberFieldsAskAgainUntilAllowed();
};

void OptionDialogsTest::okKeepsTheValuesAndWritesOnlyItsRows() {
    // Screenshots of each dialog, taken just before OK, are saved here for inspection.
    QDir().mkpath(SCREENSHOT_DIR);
    for (const DialogCase& c : dialog_cases()) {
        // Each case gets its own run, so no settings, devices or engine ports carry over from one
        // dialog to the next.
        ProgramRun run(c.name);
        QVERIFY(run.start());
        QVERIFY2(run.window().action(c.command)->isEnabled(), c.name);
        // Scripted answers must be queued before the dialog opens, because the browse buttons ask
        // as soon as they are pressed.
        if (c.prepare) c.prepare(run);
        run_with_dialog(run, c.command, [&](QDialog& dialog) {
            c.change(dialog, run);
            // The grab has to happen before OK, since OK hides the dialog.
            dialog.grab().save(QStringLiteral(SCREENSHOT_DIR "/%1.png").arg(c.name));
            press(dialog, "okButton");
        });
        // Every scripted answer must have been used and no unscripted question asked. An unused
        // answer means a browse button did not ask.
        QVERIFY2(!run.prompter().any_unexpected() && run.prompter().all_answered(),
                 qPrintable(QStringLiteral("%1: %2").arg(c.name, asked(run.prompter()))));
        c.check(run);
        // QCOMPARE inside the check lambda returns only from the lambda. This catches its failure
        // and names the dialog.
        if (QTest::currentTestFailed()) QFAIL(c.name);
        // The settings file must hold exactly the dialog's rows, so OK may neither skip a row nor
        // write rows of other dialogs.
        QCOMPARE(keys_in_file(run.settingsFile()), keys_of_rows(c.rows));
    }
}

void OptionDialogsTest::cancelChangesNothing() {
    for (const DialogCase& c : dialog_cases()) {
        ProgramRun run(c.name);
        QVERIFY(run.start());
        core::ProgramState& state = run.app().state();
        // Writes the full settings first, so there is a file whose bytes can be compared after
        // Cancel.
        QVERIFY(core::write_settings(run.settingsFile(), state.settings, core::write_table, nullptr, nullptr,
                                     state.recent));
        const std::string file_before = contents(run.settingsFile());
        const core::Settings settings_before = state.settings;
        const EngineState engine_before = EngineState::now();
        if (c.prepare) c.prepare(run);
        run_with_dialog(run, c.command, [&](QDialog& dialog) {
            c.change(dialog, run);
            press(dialog, "cancelButton");
        });
        QVERIFY2(state.settings == settings_before, c.name);
        QCOMPARE(state.sync_offset, 0u);
        QVERIFY2(EngineState::now() == engine_before, c.name);
        QVERIFY2(contents(run.settingsFile()) == file_before, c.name);
        // Only messages are required to be empty. Answers queued by `prepare` stay unused because
        // Cancel is pressed before any browse could matter.
        QVERIFY2(run.prompter().messages().empty(), qPrintable(asked(run.prompter())));
    }
}

void OptionDialogsTest::refusedValuesAreShownAndNotKept() {
    namespace dev = platform::devices;
    // Each case holds an OK whose value the engine or the program refuses. `engine_error` is the
    // code whose text must be the single message shown.
    struct Case {
        const char* name;
        int command;
        Prepare prepare;
        Change change;
        int engine_error;
        Check check;
    };
    // Evaluated when called, inside `change`, so it sees the test device added by `prepare` as the
    // last wave output.
    const auto last_wave_output = [] { return static_cast<int>(dev::wave_outputs().size()) - 1; };
    const std::vector<Case> cases{
        {"device-gone", cmd::inputs_outputs,
         [](ProgramRun&) { dev::add_test_wave_output({"Unplugged card", dev::format_44k_stereo_16, 2, 0}); },
         [&](QDialog& d, ProgramRun&) {
             choose_device(d, "waveOutA", dev::virtual_realtime_output);
             choose_device(d, "waveOutB", last_wave_output());
             // Removing the device after it was chosen makes OK hand the engine a port that no
             // longer exists. Output A, chosen from a virtual device, must still be kept.
             dev::clear_test_devices();  // unplugged while the dialog is open
         },
         9,
         [](ProgramRun& run) {
             QCOMPARE(run.app().state().settings.waveout, std::int16_t{0});
             QCOMPARE(run.app().state().settings.waveo_b, std::int16_t{-1});
             QCOMPARE(trvGetPort(3), 0u);
             QCOMPARE(trvGetPort(4), no_device);
             // The refused output is stored as -1 both in memory and in the file. The default 99
             // would show a missing key.
             QCOMPARE(platform::profile::read_int(run.settingsFile(), "OPTIONS", "waveo_b", 99), -1);
         }},
        {"device-without-play-format", cmd::inputs_outputs,
         [](ProgramRun&) { dev::add_test_wave_output({"Mono card", dev::format_44k_mono_16, 1, 0}); },
         [&](QDialog& d, ProgramRun&) { choose_device(d, "waveOutA", last_wave_output()); }, 9,
         [](ProgramRun& run) {
             QCOMPARE(run.app().state().settings.waveout, std::int16_t{-1});
             QCOMPARE(trvGetPort(3), no_device);
             QCOMPARE(platform::profile::read_int(run.settingsFile(), "OPTIONS", "waveout", 99), -1);
         }},
        {"temporary-folder-is-a-file", cmd::directories,
         [](ProgramRun& run) { std::ofstream(run.folder() / "plain.txt") << "text"; },
         [](QDialog& d, ProgramRun& run) { type_path(d, "temporaryFolder", run.folder() / "plain.txt"); }, 15,
         [](ProgramRun& run) {
             QCOMPARE(run.app().state().settings.tmppath, std::string());
             // The refused temporary folder is stored as empty. The default "absent" tells a
             // missing key apart from an empty one.
             QCOMPARE(platform::profile::read_string(run.settingsFile(), "PATHS", "tmppath", "absent"), std::string());
         }},
        {"auto-record-folder-missing", cmd::directories, nullptr,
         [](QDialog& d, ProgramRun& run) {
             type_path(d, "recordFolder", run.folder());
             type_path(d, "autoRecordFolder", run.folder() / "missing");
         },
         15,
         [](ProgramRun& run) {
             QCOMPARE(run.app().state().settings.autpath, std::string());
             // Only the bad auto-record folder is dropped, and the valid record folder typed in
             // the same dialog is kept.
             QCOMPARE(run.app().state().settings.recpath, run.folder().string());
         }},
        {"drop-out-too-short", cmd::locking_time, nullptr,
         [](QDialog& d, ProgramRun&) {
             type(d, "lockTime", "3000");
             type(d, "dropOutTime", "20");
         },
         18,
         [](ProgramRun& run) {
             QCOMPARE(run.app().state().settings.locking, 3000u);
             // A drop-out time of 20 is refused and replaced by 1000 in memory and in the file,
             // while the lock time of 3000 is kept.
             QCOMPARE(run.app().state().settings.dropout, 1000u);
             QCOMPARE(platform::profile::read_int(run.settingsFile(), "OPTIONS", "dropout0", 0), 1000);
         }},
    };
    for (const Case& c : cases) {
        ProgramRun run(c.name);
        QVERIFY(run.start());
        if (c.prepare) c.prepare(run);
        // Queues the answer for the one error message that each case expects.
        run.prompter().answer(Button::ok);
        run_with_dialog(run, c.command, [&](QDialog& dialog) {
            c.change(dialog, run);
            press(dialog, "okButton");
        });
        // The test devices are cleared again here for cases whose `change` did not clear them, so
        // no added card leaks into the next case.
        dev::clear_test_devices();
        // Exactly one message may appear, and it must be the engine's text for this case's code.
        QVERIFY2(run.prompter().messages() == std::vector<std::string>{core::engine_error_text(c.engine_error)},
                 qPrintable(QStringLiteral("%1: %2").arg(c.name, asked(run.prompter()))));
        c.check(run);
        if (QTest::currentTestFailed()) QFAIL(c.name);
    }
}

void OptionDialogsTest::numberFieldsAskAgainUntilAllowed() {
    struct Case {
        int command;
        const char* field;
        const char* refused;
        const char* accepted;
        Check check;
    };
    // Builds a check from a pointer to a Settings member and the expected value. The expected
    // value's type must match the member's type for QCOMPARE to accept it.
    const auto setting = [](auto member, auto expected) {
        return [member, expected](ProgramRun& run) { QCOMPARE(run.app().state().settings.*member, expected); };
    };
    // Each refused value lies just past what the field allows, or is not a number at all: tempo
    // 1000 is refused and 999 accepted, "64k" is refused and 65536 accepted. "00:00:60:00" is
    // refused because the seconds reach 60.
    const Case cases[] = {
        {cmd::inputs_outputs, "playBuffers", "3", "30", setting(&core::Settings::playbuf, std::int16_t{30})},
        {cmd::inputs_outputs, "fileBuffer", "64k", "65536", setting(&core::Settings::fbufsiz, 65536u)},
        {cmd::format, "tempo", "1000", "999", setting(&core::Settings::_tempo_, std::int16_t{999})},
        {cmd::format, "divisionsPerBeat", "256", "255", setting(&core::Settings::_bpmdiv, std::int16_t{255})},
        {cmd::locking_time, "lockTime", "-1", "0", setting(&core::Settings::locking, 0u)},
        {cmd::internal_clock, "timerPeriod", "", "1000", setting(&core::Settings::timfreq, std::int16_t{1000})},
        {cmd::file_backups, "autoSaveMinutes", "0", "1", setting(&core::Settings::so_stim, std::int16_t{1})},
        {cmd::sync_offset, "timeField", "00:00:60:00", "01:00:00:00",
         [](ProgramRun& run) { QCOMPARE(run.app().state().sync_offset, 3600000u); }},
        {cmd::sync_offset, "timeField", "1:2", "0:0:1:5",
         [](ProgramRun& run) { QCOMPARE(run.app().state().sync_offset, 1050u); }},
    };
    for (const Case& c : cases) {
        ProgramRun run(c.field);
        QVERIFY(run.start());
        // Answers the single "not allowed" message box raised by the refused value.
        run.prompter().answer(Button::ok);
        bool stayed_open = false;
        run_with_dialog(run, c.command, [&](QDialog& dialog) {
            type(dialog, c.field, QString::fromLatin1(c.refused));
            press(dialog, "okButton");
            // After the refused OK, the dialog must still be open with the refused text selected
            // in the offending field, ready to be typed over.
            stayed_open = dialog.isVisible() && child<QLineEdit>(dialog, c.field).selectedText() == c.refused;
            type(dialog, c.field, QString::fromLatin1(c.accepted));
            press(dialog, "okButton");
        });
        QVERIFY2(stayed_open, c.field);
        // Only the first OK may complain. The accepted value must close the dialog without a
        // second message.
        QVERIFY2(run.prompter().messages() == std::vector<std::string>{std::string(core::text::not_allowed_value)},
                 qPrintable(QStringLiteral("%1: %2").arg(c.field, asked(run.prompter()))));
        c.check(run);
        if (QTest::currentTestFailed()) QFAIL(c.field);
    }
}

// Runs every test slot of this suite with the command-line arguments passed on to QTest.
int run_option_dialog_tests(int argc, char** argv) {
    OptionDialogsTest tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "option_dialogs_test.moc"
