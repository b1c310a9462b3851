// The project commands of the File menu with the real engine, effects host
// and scripted answers: save as and open, the save offer of New Project, the
// default project at start, and the Project pane's list of mixes.

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

#include <fstream>
#include <iterator>

#include "application_fixture.h"
#include "core/commands.h"
#include "core/effect_chains.h"
#include "core/project.h"
#include "core/strings.h"
#include "test_suites.h"
#include "trvfx32.h"
#include "trvmix32.h"
#include "ui/lower_pane_host.h"
#include "ui/main_window.h"
#include "ui/project_pane.h"

using app_test::ProgramRun;
using core::Button;
namespace fs = std::filesystem;

// Runs the File menu's project commands against a started program, with each question given a
// scripted answer that is queued before the command runs. Each test builds its own ProgramRun and
// changes the state directly or through the router. It then checks the state, the engine's effect
// connections, the files written and the messages the prompter recorded. Answers must be queued in
// the order the program asks for them. all_answered and any_unexpected then show whether the
// program asked exactly what the test expected, and asked() puts the questions into the failure
// text.
class ProjectCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveAsThenOpenBringsTheProjectBack();
    void newProjectOffersToSaveTheChangedProject_data();
    void newProjectOffersToSaveTheChangedProject();
    void defaultProjectIsLoadedAtStart();
    void projectPaneListsAndOpensMixes();
    void listingsAndTheProjectComment();
};

// Records the files the program hands to the desktop's viewer.
class ViewerCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the handler, in the order it came, so the first listing can be told from
    // the second.
    QList<QUrl> opened;
public Q_SLOTS:
    // Named by string when registered with QDesktopServices::setUrlHandler, so it must stay a slot
    // taking a QUrl; it only records, nothing is shown.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// Joins every question the prompter was asked into one line for a failure message, and marks those
// that had no scripted answer, so a failing check shows what the program really asked.
QString asked(const core::ScriptedPrompter& prompter) {
    QStringList lines;
    for (const auto& q : prompter.questions())
        lines << QStringLiteral("%1%2").arg(q.expected ? "" : "(unexpected) ", QString::fromStdString(q.text));
    return lines.join(" | ");
}

// Falls back to slot 0 when no effect of that name is found, so the connection checks then run
// against slot 0.
std::uint32_t reverb_slot() { return core::effect_slot("Reverberator").value_or(0); }

// A project worth saving: a track changed, a chain on it, a mix listed whose
// file is not there, a marker.
void change_project(core::ProgramState& state, const fs::path& folder) {
    state.tracks.names[2] = "Lead";
    state.tracks.volume[2] = 90;
    state.tracks.apply();
    trvFXConnect(2, reverb_slot());
    // The listed mix names a file that is never written, so reopening the project has to report it
    // missing.
    state.project_parts.mixes = {{(folder / "gone.KVM").string(), "take two", {{100, 64, 2, 1}}}};
    state.project_parts.add_marker({"verse", 1, 1500, ""});
    // Set here so New Project has a changed project to offer to save; the edits above write the
    // state directly.
    state.project_changed = true;
}

}  // namespace

void ProjectCommandsTest::saveAsThenOpenBringsTheProjectBack() {
    ProgramRun run("project-save-open");
    QVERIFY(run.start());
    core::ProgramState& state = run.app().state();
    change_project(state, run.folder());
    // Copied before saving so the reopened mixes and markers can be compared with what was saved.
    const core::Project saved_parts = state.project_parts;
    const fs::path file = run.folder() / "song.KVP";

    // The dialog's answer is queued first; the command takes it when it asks for a file name.
    run.prompter().answer_file(file);
    run.app().router().run(core::cmd::save_project_as);
    // Saving under a new name must raise no message; the asked text is built only for the failure
    // output.
    QVERIFY2(run.prompter().all_answered() && run.prompter().messages().empty(), qPrintable(asked(run.prompter())));
    QVERIFY(fs::exists(file));
    // Saving clears the changed flag, which is why New Project below asks only its Erase All
    // question.
    QVERIFY(!state.project_changed);
    QVERIFY(run.window().windowTitle().contains(QString::fromStdString(state.project.name)));
    QVERIFY(!state.project.name.empty());

    run.prompter().answer(Button::yes);  // Erase All ?
    run.app().router().run(core::cmd::new_project);
    // After New Project the tracks equal the defaults and the reverb is off, so the later checks
    // pass only if opening restores them.
    QCOMPARE(state.tracks, core::TrackSettings::defaults());
    QCOMPARE(trvFXIsTrackConnected(2, reverb_slot()), 0);
    QVERIFY(state.project.path.empty() && state.project_parts.mixes.empty());

    run.prompter().answer_file(file);
    // Queued for the message about gone.KVM, the one mix change_project listed.
    run.prompter().answer(Button::ok);  // the listed mix is not there
    run.app().router().run(core::cmd::open_project);
    QVERIFY2(!run.prompter().any_unexpected() && run.prompter().all_answered(), qPrintable(asked(run.prompter())));
    // The last message recorded is the mix-not-found text built from the full path of gone.KVM.
    QCOMPARE(run.prompter().messages().back(), core::text::mix_not_found_text((run.folder() / "gone.KVM").string()));
    QCOMPARE(state.tracks.names[2], std::string("Lead"));
    QCOMPARE(state.tracks.volume[2], std::uint8_t{90});
    QCOMPARE(trvFXIsTrackConnected(2, reverb_slot()), 1);
    // The missing mix is kept with its comment and automation.
    QVERIFY(state.project_parts.mixes == saved_parts.mixes);
    QVERIFY(state.project_parts.markers == saved_parts.markers);
    QCOMPARE(state.project.path, file);
    // The recent list is compared after the same absolute, lexically normalised conversion of the
    // path.
    QCOMPARE(state.recent.entries(core::RecentList::projects).front(), fs::absolute(file).lexically_normal().string());
}

void ProjectCommandsTest::newProjectOffersToSaveTheChangedProject_data() {
    QTest::addColumn<int>("offer");  // the answer to the save offer
    // The Button values go in as int and are cast back in the test.
    QTest::newRow("saved") << int(Button::yes);
    QTest::newRow("not saved") << int(Button::no);
    QTest::newRow("cancelled") << int(Button::cancel);
}

void ProjectCommandsTest::newProjectOffersToSaveTheChangedProject() {
    QFETCH(int, offer);
    const auto answer = static_cast<Button>(offer);
    ProgramRun run("project-new-offer");
    QVERIFY(run.start());
    core::ProgramState& state = run.app().state();
    change_project(state, run.folder());
    const fs::path target = run.folder() / "kept.KVP";

    run.prompter().answer(Button::yes);  // Erase All ?
    // This answer goes to the offer to save the changed project; only yes is followed by a file
    // name for the save dialog.
    run.prompter().answer(answer);
    if (answer == Button::yes) run.prompter().answer_file(target);
    run.app().router().run(core::cmd::new_project);
    QVERIFY2(!run.prompter().any_unexpected() && run.prompter().all_answered(), qPrintable(asked(run.prompter())));
    // The same two messages come in every row, cancel included, since the offer is made before its
    // answer decides anything.
    QCOMPARE(run.prompter().messages(),
             (std::vector<std::string>{std::string(core::text::erase_all), std::string(core::text::project_changed)}));
    // Only the yes row writes kept.KVP.
    QCOMPARE(fs::exists(target), answer == Button::yes);
    // Yes and no both go on to the reset, which brings track 2's volume from 90 back to 128 and
    // empties the mix list; cancel keeps the changed project as it was.
    const bool reset = answer != Button::cancel;
    QCOMPARE(state.project_changed, !reset);
    QCOMPARE(state.tracks.volume[2], reset ? std::uint8_t{128} : std::uint8_t{90});
    QCOMPARE(state.project_parts.mixes.empty(), reset);
}

void ProjectCommandsTest::defaultProjectIsLoadedAtStart() {
    ProgramRun run("project-default");
    // The defaults file is written before start, so it is there when the program starts up.
    core::ProjectFile defaults;
    core::TrackSettings tracks = core::TrackSettings::defaults();
    tracks.names[0] = "Click";
    tracks.enabled[0] = 0;
    defaults.tracks = tracks;
    defaults.comment = "house template";
    // The 100 given first here is the value checked as the tempo below.
    defaults.musical = core::MusicalSettings{100, 3, 2, 0, 0, 0, 6};
    // DEF.TVP in the run folder is the file expected to load at start; the test stops at once if
    // it cannot be written.
    QVERIFY(core::write_project(run.folder() / "DEF.TVP", defaults, false));

    QVERIFY(run.start());
    const core::ProgramState& state = run.app().state();
    QCOMPARE(state.tracks, tracks);
    QCOMPARE(state.project_parts.comment, std::string("house template"));
    QCOMPARE(state.settings._tempo_, std::int16_t{100});
    QVERIFY(state.project.path.empty() && !state.project_changed);  // a template: saving asks for a name
    // Loading the defaults raises no message.
    QVERIFY(run.prompter().messages().empty());
}

void ProjectCommandsTest::projectPaneListsAndOpensMixes() {
    ProgramRun run("project-pane");
    QVERIFY(run.start());
    core::ProgramState& state = run.app().state();
    auto& prompter = run.prompter();
    // Writes, registers and places a tone.wav sound, so the mix saved next has one element; place
    // returns 0 when it succeeds.
    const std::uint32_t sound = app_test::registered(run.writeSound("tone.wav", 1000));
    QCOMPARE(app_test::place(sound, 3, 500), 0);
    const fs::path first = run.folder() / "first.KVM";
    // first.KVM is saved before the pane opens, so the open mix has a file and can be listed.
    prompter.answer_file(first);
    run.app().router().run(core::cmd::save_mix_as);
    run.app().router().run(core::cmd::pane_project);
    auto* pane = qobject_cast<ui::ProjectPane*>(run.window().lowerPane()->pane());
    QVERIFY(pane);
    // Clicks a pane button by its id, as a user would.
    const auto press = [pane](int id) { pane->button(id)->click(); };

    press(ui::ProjectPane::add);
    // Queued for the listed-already message that the second Add raises.
    prompter.answer(Button::ok);
    press(ui::ProjectPane::add);  // listed already
    // A new mix must be saved before it can be listed.
    prompter.answer(Button::yes);  // Erase All ?
    run.app().router().run(core::cmd::new_mix);
    const fs::path second = run.folder() / "second.KVM";
    // Yes to the message that an unsaved mix is not listed, then second.KVM for the save dialog;
    // Add then saves the new mix and lists it.
    prompter.answer(Button::yes);
    prompter.answer_file(second);
    press(ui::ProjectPane::add);
    // Two mixes now: first.KVM at row 0, second.KVM at row 1.
    QCOMPARE(pane->mixList()->count(), 2);
    QCOMPARE(pane->mixList()->item(1)->text(), QString("second.KVM"));
    QVERIFY(pane->mixList()->item(1)->font().bold());  // the open mix
    QVERIFY(state.project_changed);

    // Choosing the first opens it with its automation.
    state.project_parts.mixes[0].events = {{100, 64, 3, 0}};
    // Row 0 is made current and its comment typed; Validate then writes the comment into that
    // mix's entry.
    pane->mixList()->setCurrentRow(0);
    pane->commentField()->setPlainText("the take we keep");
    press(ui::ProjectPane::validate);
    QCOMPARE(state.project_parts.mixes[0].comment, std::string("the take we keep"));
    // Clicks the centre of row 0's item in the list's viewport, which opens first.KVM.
    QTest::mouseClick(pane->mixList()->viewport(), Qt::LeftButton, {},
                      pane->mixList()->visualItemRect(pane->mixList()->item(0)).center());
    QCOMPARE(state.mix.path, first);
    // One element: the tone placed before first.KVM was saved.
    QCOMPARE(trvGetElemNumb(), 1);
    QVERIFY(pane->mixList()->item(0)->font().bold());

    // Down moves the current entry one row and the selection follows it, so second.KVM is now row
    // 0.
    press(ui::ProjectPane::down);
    QCOMPARE(fs::path(state.project_parts.mixes[1].path), first);
    QCOMPARE(pane->mixList()->currentRow(), 1);

    // A listed mix whose file is gone stays listed, marked, and does not open.
    fs::remove(second);
    // The list is rebuilt so the deleted file shows as missing.
    pane->showMixes();
    QVERIFY(pane->mixList()->item(0)->text().contains("missing"));
    // Queued for the mix-not-found message; the open mix stays first.KVM.
    prompter.answer(Button::ok);
    QTest::mouseClick(pane->mixList()->viewport(), Qt::LeftButton, {},
                      pane->mixList()->visualItemRect(pane->mixList()->item(0)).center());
    QCOMPARE(state.mix.path, first);
    // The screenshot goes to the folder given by the SCREENSHOT_DIR macro.
    QDir().mkpath(SCREENSHOT_DIR);
    run.window().grab().save(QDir(SCREENSHOT_DIR).filePath("project-pane.png"));

    // Removes the current row, second.KVM, leaving first.KVM alone in the list.
    press(ui::ProjectPane::remove);
    QCOMPARE(state.project_parts.mixes.size(), std::size_t{1});
    // With no row selected, Remove only says so, and the ok answers that message.
    pane->mixList()->setCurrentRow(-1);
    prompter.answer(Button::ok);
    press(ui::ProjectPane::remove);
    // Every message of the test in order: one for each scripted ok or yes above.
    QCOMPARE(prompter.messages(), (std::vector<std::string>{
                                      std::string(core::text::mix_listed_already), std::string(core::text::erase_all),
                                      std::string(core::text::unsaved_mix_unlisted),
                                      core::text::mix_not_found_text(second.string()),
                                      std::string(core::text::no_mix_selected)}));
    QVERIFY2(!prompter.any_unexpected() && prompter.all_answered(), qPrintable(asked(prompter)));
}

void ProjectCommandsTest::listingsAndTheProjectComment() {
    ProgramRun run("project-listings");
    QVERIFY(run.start());
    core::ProgramState& state = run.app().state();
    auto& prompter = run.prompter();
    ViewerCatcher viewer;
    // Routes file URLs to the catcher, so the listings are recorded rather than shown.
    QDesktopServices::setUrlHandler("file", &viewer, "open");
    const fs::path temporary = run.folder() / "tmp";
    fs::create_directories(temporary);
    // A fresh folder of its own, so the listing that goes there can be told by its parent folder.
    state.settings.tmppath = temporary.string();

    // The comment typed into the prompt, in two lines.
    prompter.answer_text("Recorded in March\nsecond session");
    run.app().router().run(core::cmd::project_comments);
    QCOMPARE(state.project_parts.comment, std::string("Recorded in March\nsecond session"));
    QVERIFY(state.project_changed);
    state.project_parts.add_marker({"verse", 1, 1500, ""});
    const fs::path file = run.folder() / "song.KVP";
    prompter.answer_file(file);
    run.app().router().run(core::cmd::save_project_as);

    // Reads a listing whole; a file that cannot be opened gives an empty string, so the find
    // checks below fail.
    const auto read = [](const QUrl& url) {
        std::ifstream in(url.toLocalFile().toStdString());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The first listing goes next to the saved project as song.TXT.
    run.app().router().run(core::cmd::project_list);
    run.app().router().run(core::cmd::project_list);  // the first listing is not overwritten
    const std::uint32_t sound = app_test::registered(run.writeSound("tone.wav", 1000));
    QCOMPARE(app_test::place(sound, 3, 500), 0);
    // The mix listing, taken after one sound is placed so it has a row.
    run.app().router().run(core::cmd::mix_list);
    QDesktopServices::unsetUrlHandler("file");
    // Two project listings and one mix listing, in that order.
    QCOMPARE(viewer.opened.size(), 3);
    QCOMPARE(fs::path(viewer.opened[0].toLocalFile().toStdString()), run.folder() / "song.TXT");
    // The second project listing goes into the temporary folder.
    QCOMPARE(fs::path(viewer.opened[1].toLocalFile().toStdString()).parent_path(), temporary);
    // Each line of the comment is written indented by three spaces.
    QVERIFY(read(viewer.opened[0]).find("   Recorded in March\n   second session\n") != std::string::npos);
    // The marker added before saving gives the listing a markers section.
    QVERIFY(read(viewer.opened[1]).find("MARKERS :") != std::string::npos);
    const std::string mix = read(viewer.opened[2]);
    QVERIFY2(mix.find("| 1        | tone.wav   | Track 004") != std::string::npos, mix.c_str());
    QVERIFY2(prompter.all_answered() && !prompter.any_unexpected(), qPrintable(asked(prompter)));
}

// Called by the shared test program; returns non-zero when any test fails.
int run_project_command_tests(int argc, char** argv) {
    ProjectCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "project_commands_test.moc"
