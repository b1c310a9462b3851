// The File menu's exports, tracking, sound suppression, the video commands
// and the search for a missing sound, with the real engine and scripted
// answers.

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "application_fixture.h"
#include "core/commands.h"
#include "core/sounds.h"
#include "core/strings.h"
#include "media_fixtures.h"
#include "trv_errors.h"
#include "trv_records.h"
#include "trvmix32.h"
#include "ui/export_dialog.h"
#include "ui/file_commands.h"
#include "ui/progress_window.h"
#include "test_suites.h"

using app_test::place;
using app_test::ProgramRun;
using app_test::registered;
using core::Button;
using core::ExportFormat;
using core::ExportOptions;
namespace fs = std::filesystem;

namespace {

// Every bit set; given to the reference render as its last argument.
constexpr std::uint16_t all_stages = 0xFFFF;

// The data chunk of a WAV file; empty when there is none.
std::string wave_data(const fs::path& file) {
    auto wave = media_fixtures::read_wave(file);
    return wave ? std::string(wave->data.begin(), wave->data.end()) : std::string{};
}

// The whole file as raw bytes; a missing file reads as an empty string, so before and after
// comparisons still work.
std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// One record per engine element, in index order, as a snapshot taken when called.
std::vector<TrvElemRecord> elements() {
    std::vector<TrvElemRecord> all(static_cast<std::size_t>(trvGetElemNumb()));
    for (std::size_t i = 0; i < all.size(); ++i) trvGetElemInfo(&all[i], static_cast<std::int32_t>(i));
    return all;
}

// The engine's own render of [start, end) in the given resolution.
std::string reference_render(const fs::path& file, std::uint32_t start, std::uint32_t end, std::uint32_t bits) {
    // The output resolution is put back after the render, so a reference render does not change
    // what the command under test starts from or leaves behind.
    const std::uint32_t saved = trvGetOutputRes();
    trvSetOutputRes(bits);
    const std::int32_t code = trvRemixSelBetweenPos(file.c_str(), start, end, all_stages);
    trvSetOutputRes(saved);
    // Any nonzero engine code gives an empty string, which callers reject before comparing.
    return code == 0 ? wave_data(file) : std::string{};
}

// Lists every scripted question, marking those the script did not expect, for use as a failure
// message.
QString asked(const core::ScriptedPrompter& prompter) {
    QStringList lines;
    for (const auto& q : prompter.questions())
        lines << QStringLiteral("%1%2").arg(q.expected ? "" : "(unexpected) ", QString::fromStdString(q.text));
    return lines.join(" | ");
}

}  // namespace

class FileCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuEnablesTheCommandsWithAnAction();
    void exportDialogOffersTheFormats();
    void exportWritesTheEngineRender_data();
    void exportWritesTheEngineRender();
    void exportSelectionRendersTheSelectedRange();
    void refusedOrCancelledExportsLeaveFilesAlone_data();
    void refusedOrCancelledExportsLeaveFilesAlone();
    void stopDuringAnExportKeepsTheFile();
    void trackingReplacesTheMixByItsRender_data();
    void trackingReplacesTheMixByItsRender();
    void suppressRemovesTheSoundWithItsLockedElements();
    void openedMixAsksForAMissingSound();
    void videoCommandsGoThroughTheBridge();
};

void FileCommandsTest::menuEnablesTheCommandsWithAnAction() {
    ProgramRun run("menu");
    QVERIFY(run.start());
    using namespace core::cmd;
    // These commands need no video bridge and must be enabled right after start; the failure
    // message names the command number.
    for (int command : {suppress_sound, export_mix, export_selection, tracking, tracking_selection, mix_list, project_list})
        QVERIFY2(run.window().action(command)->isEnabled(), qPrintable(QString::number(command)));
    // The two video commands are enabled exactly when the engine reports its video bridge.
    const bool bridge = trvIsTrvAvi() != 0;
    QCOMPARE(run.window().action(insert_mix_in_video)->isEnabled(), bridge);
    QCOMPARE(run.window().action(extract_sound_from_video)->isEnabled(), bridge);
}

// ADPCM is offered for the whole mix only and is never normalised.
void FileCommandsTest::exportDialogOffersTheFormats() {
    // The last argument offers ADPCM; the dialog starts from the options it is given.
    ui::ExportDialog mix("Export Mix", {ExportFormat::pcm24, true}, true);
    QVERIFY(mix.options() == (ExportOptions{ExportFormat::pcm24, true}));
    // Choosing ADPCM disables normalising and reports it off, while the checkbox's earlier choice
    // comes back when 16-bit is picked again.
    mix.findChild<QRadioButton*>("adpcm")->click();
    QVERIFY(!mix.findChild<QCheckBox*>("normalise")->isEnabled());
    QVERIFY(mix.options() == (ExportOptions{ExportFormat::adpcm, false}));
    mix.findChild<QRadioButton*>("pcm16")->click();
    QVERIFY(mix.options() == (ExportOptions{ExportFormat::pcm16, true}));

    // Without ADPCM on offer, an ADPCM start falls back to 16-bit and the ADPCM button is hidden.
    ui::ExportDialog selection("Export Selection", {ExportFormat::adpcm, false}, false);
    QVERIFY(selection.findChild<QRadioButton*>("adpcm")->isHidden());
    QVERIFY(selection.options() == (ExportOptions{ExportFormat::pcm16, false}));
}

void FileCommandsTest::exportWritesTheEngineRender_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("normalise");
    // One row per format, plus normalised 16-bit; ADPCM is never normalised, so it has no such
    // row.
    QTest::newRow("16-bit") << static_cast<int>(ExportFormat::pcm16) << false;
    QTest::newRow("24-bit") << static_cast<int>(ExportFormat::pcm24) << false;
    QTest::newRow("16-bit normalised") << static_cast<int>(ExportFormat::pcm16) << true;
    QTest::newRow("ADPCM") << static_cast<int>(ExportFormat::adpcm) << false;
}

// A mix starting at 300 ms: the file holds the silence before it, then the
// same samples as the engine's own render of [0, end).
void FileCommandsTest::exportWritesTheEngineRender() {
    QFETCH(int, format);
    QFETCH(bool, normalise);
    const ExportOptions options{static_cast<ExportFormat>(format), normalise};
    ProgramRun run("export");
    QVERIFY(run.start());
    // Tone a is 400 ms on track 0 from 300 ms, tone b 250 ms on track 1 from 500 ms; the reference
    // covers 0 to the end of the last track.
    QCOMPARE(place(registered(run.writeSound("a.wav", 400, 8000)), 0, 300), 0);
    QCOMPARE(place(registered(run.writeSound("b.wav", 250, -3000)), 1, 500), 0);
    const bool adpcm = options.format == ExportFormat::adpcm;
    // The reference is rendered at 24 bits only for 24-bit export; ADPCM output is never compared
    // with it.
    const std::uint32_t bits = options.format == ExportFormat::pcm24 ? 24 : 16;
    const std::string expected = reference_render(run.folder() / "reference.wav", 0, trvEndOfTrackPos(), bits);
    QVERIFY(!expected.empty());

    const fs::path target = run.folder() / "out.wav";
    run.prompter().answer_export(options);
    run.prompter().answer_file(target);
    run.app().router().run(core::cmd::export_mix);
    // Exactly two questions are allowed: the format and the file.
    QVERIFY2(run.prompter().questions().size() == 2 && !run.prompter().any_unexpected(),
             qPrintable(asked(run.prompter())));
    const auto written = media_fixtures::read_wave(target);
    QVERIFY(written);
    // ADPCM is checked only by its format tag 2 and a non-empty data chunk, and its folder is
    // remembered apart from the WAV folder.
    if (adpcm) {
        QCOMPARE(written->format.format_tag, std::uint16_t{2});
        QVERIFY(!written->data.empty());
        QCOMPARE(run.app().state().settings.adppath, run.folder().string());
        return;
    }
    QCOMPARE(written->format.format_tag, std::uint16_t{1});
    QCOMPARE(written->format.bits_per_sample, static_cast<std::uint16_t>(bits));
    QCOMPARE(run.app().state().settings.wavpath, run.folder().string());
    // Without normalising, the data chunk must match the reference byte for byte, the leading
    // silence included.
    if (!normalise) {
        QVERIFY(wave_data(target) == expected);
        return;
    }
    // Normalised: the same shape brought to full scale.
    const auto got = written->samples16();
    const auto want = media_fixtures::read_wave(run.folder() / "reference.wav")->samples16();
    QCOMPARE(got.size(), want.size());
    std::int32_t peak = 0;
    for (std::int16_t sample : want) peak = std::max(peak, std::abs(std::int32_t{sample}));
    // The peak must be above zero, so the division is defined, and below full scale, so
    // normalising has to change the samples.
    QVERIFY(peak > 0 && peak < 32767);
    for (std::size_t i = 0; i < got.size(); ++i)
        QVERIFY2(std::abs(want[i] * 32767.0 / peak - got[i]) <= 1,
                 qPrintable(QStringLiteral("%1: %2 %3").arg(i).arg(got[i]).arg(want[i])));
}

void FileCommandsTest::exportSelectionRendersTheSelectedRange() {
    ProgramRun run("export-selection");
    QVERIFY(run.start());
    // Only b is selected, from 600 for 300 ms, so the expected render is [600, 900) at 24 bits.
    QCOMPARE(place(registered(run.writeSound("a.wav", 400, 8000)), 0, 0), 0);
    QCOMPARE(place(registered(run.writeSound("b.wav", 300, 2000)), 1, 600, trv_flag_selected), 0);
    const std::string expected = reference_render(run.folder() / "reference.wav", 600, 900, 24);
    QVERIFY(!expected.empty());

    const fs::path target = run.folder() / "selection.wav";
    run.prompter().answer_export(ExportOptions{ExportFormat::pcm24, false});
    run.prompter().answer_file(target);
    run.app().router().run(core::cmd::export_selection);
    // A successful export shows no message.
    QVERIFY2(!run.prompter().any_unexpected() && run.prompter().messages().empty(), qPrintable(asked(run.prompter())));
    const auto written = media_fixtures::read_wave(target);
    QVERIFY(written);
    QCOMPARE(written->format.bits_per_sample, std::uint16_t{24});
    QVERIFY(wave_data(target) == expected);
    QCOMPARE(trvGetOutputRes(), 16u);  // the export's resolution does not stay
}

void FileCommandsTest::refusedOrCancelledExportsLeaveFilesAlone_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("target");  // "sound", "mix", "backup", "" (file dialog cancelled), "options" (cancelled)
    using namespace core::cmd;
    // Every command meets every target, except that tracking has no format question to cancel: 4 ×
    // 5 − 2 = 18 rows.
    for (int command : {export_mix, export_selection, tracking, tracking_selection}) {
        for (const char* target : {"sound", "mix", "backup", "", "options"}) {
            const bool tracks = command == tracking || command == tracking_selection;
            if (tracks && QString(target) == "options") continue;  // tracking asks no format
            QTest::addRow("%d %s", command, target) << command << QString(target);
        }
    }
}

// A registered sound and the mix's own files are never overwritten; a
// cancelled question changes nothing.
void FileCommandsTest::refusedOrCancelledExportsLeaveFilesAlone() {
    QFETCH(int, command);
    QFETCH(QString, target);
    ProgramRun run("refused");
    QVERIFY(run.start());
    // One selected element of a registered sound, so both whole-mix and selection commands have
    // something to render.
    const fs::path sound_file = run.writeSound("a.wav", 400, 8000);
    QCOMPARE(place(registered(sound_file), 0, 0, trv_flag_selected), 0);
    const fs::path mix = run.folder() / "own.KVM";
    // With so_bak1 set, the second save of the same mix is expected to create the backup own.~AM.
    run.app().state().settings.so_bak1 = 1;
    QVERIFY(run.app().files().saveMix(mix));
    QVERIFY(run.app().files().saveMix(mix));  // and its backup
    const fs::path backup = run.folder() / "own.~AM";
    QVERIFY(fs::exists(backup));
    // Bytes taken before the command, to prove afterwards that no file was touched.
    const std::string sound_bytes = file_bytes(sound_file);
    const std::string mix_bytes = file_bytes(mix);
    const std::string backup_bytes = file_bytes(backup);

    const bool tracks = command == core::cmd::tracking || command == core::cmd::tracking_selection;
    // Export commands first ask the format; nullopt answers it with a cancel, while default
    // options let the file question come next.
    if (!tracks) run.prompter().answer_export(target == "options" ? std::nullopt : std::optional(ExportOptions{}));
    if (target == "sound") run.prompter().answer_file(sound_file);
    if (target == "mix") run.prompter().answer_file(mix);
    if (target == "backup") run.prompter().answer_file(backup);
    // An empty answer cancels the file dialog.
    if (target.isEmpty()) run.prompter().answer_file(std::nullopt);
    const bool refused = target == "sound" || target == "mix" || target == "backup";
    // The refusal message is answered with OK.
    if (refused) run.prompter().answer(Button::ok);
    run.app().router().run(command);

    // A refused target shows the engine's sound-in-use text once; a cancel shows nothing.
    const std::vector<std::string> shown = refused ? std::vector{core::engine_error_text(trv::err_sound_in_use)}
                                                   : std::vector<std::string>{};
    // all_answered requires the command to have asked every question scripted for it.
    QVERIFY2(run.prompter().messages() == shown && !run.prompter().any_unexpected() && run.prompter().all_answered(),
             qPrintable(asked(run.prompter())));
    QVERIFY(file_bytes(sound_file) == sound_bytes);
    QVERIFY(file_bytes(mix) == mix_bytes);
    QVERIFY(file_bytes(backup) == backup_bytes);
    // The mix itself is unchanged: one element, still of the first registered sound, and the path
    // still that of the saved mix, which tracking would clear.
    QCOMPARE(trvGetElemNumb(), 1);
    QCOMPARE(elements()[0].sound, trvGetWaveInfo(0));
    QCOMPARE(run.app().state().mix.path, mix);
}

// CANCEL of the progress window stops the render: the existing file stays.
void FileCommandsTest::stopDuringAnExportKeepsTheFile() {
    // A 20-second tone makes the render long enough to be stopped; the target already holds a
    // short sound.
    ProgramRun run("stop");
    QVERIFY(run.start());
    QCOMPARE(place(registered(run.writeSound("long.wav", 20000, 8000)), 0, 0), 0);
    const fs::path target = run.folder() / "kept.wav";
    run.writeSound("kept.wav", 100, 5);
    const std::string before = file_bytes(target);
    bool progress_shown = false;
    // The zero timer can only fire once the export spins the event loop; it records whether the
    // render progress window is visible and presses its cancel button.
    QTimer::singleShot(0, &run.window(), [&] {
        auto* progress = run.window().findChild<ui::ProgressWindow*>("renderProgress");
        progress_shown = progress && progress->isVisible();
        if (auto* cancel = progress ? progress->findChild<QPushButton*>("cancel") : nullptr) cancel->click();
    });
    run.prompter().answer_export(ExportOptions{ExportFormat::pcm16, true});
    run.prompter().answer_file(target);
    run.app().router().run(core::cmd::export_mix);
    // The progress window must have been seen, no message shown, the old file kept byte for byte
    // and the progress window gone.
    QVERIFY(progress_shown);
    QVERIFY2(run.prompter().messages().empty(), qPrintable(asked(run.prompter())));
    QVERIFY(file_bytes(target) == before);
    QVERIFY(!run.window().findChild<ui::ProgressWindow*>("renderProgress"));
}

void FileCommandsTest::trackingReplacesTheMixByItsRender_data() {
    QTest::addColumn<bool>("selection");
    QTest::newRow("mix") << false;
    QTest::newRow("selection") << true;
}

// The render becomes the only sound, as one element on the first track where
// the rendered part began; the old mix was offered for saving first.
void FileCommandsTest::trackingReplacesTheMixByItsRender() {
    QFETCH(bool, selection);
    ProgramRun run("tracking");
    QVERIFY(run.start());
    // Tone a runs 200 to 600 on track 2, tone b 700 to 1000 on track 5 and is selected, so the
    // whole mix renders from 200 and the selection from 700, both to 1000.
    QCOMPARE(place(registered(run.writeSound("a.wav", 400, 8000)), 2, 200), 0);
    QCOMPARE(place(registered(run.writeSound("b.wav", 300, 2000)), 5, 700, trv_flag_selected), 0);
    const std::uint32_t start = selection ? 700 : 200;
    const std::string expected = reference_render(run.folder() / "reference.wav", start, 1000, 16);
    QVERIFY(!expected.empty());
    QSignalSpy replaced(&run.app(), &ui::Application::mixReplaced);

    const fs::path target = run.folder() / "tracked.wav";
    // The only question, whether to save the changed mix, is answered no.
    run.prompter().answer(Button::no);  // the changed mix is not saved
    run.prompter().answer_file(target);
    run.app().router().run(selection ? core::cmd::tracking_selection : core::cmd::tracking);
    QVERIFY2(!run.prompter().any_unexpected() && run.prompter().all_answered(), qPrintable(asked(run.prompter())));
    QCOMPARE(run.prompter().messages(), std::vector<std::string>{std::string(core::text::mix_changed)});
    QCOMPARE(trvGetElemNumb(), 1);
    // Exactly one sound stays registered: index 0 holds one, index 1 none.
    QVERIFY(trvGetWaveInfo(0) != 0 && trvGetWaveInfo(1) == 0);
    // The new sound is named by the render file and placed on track 0 at the start of the rendered
    // part.
    QCOMPARE(core::sound_name(trvGetWaveInfo(0)), target.string());
    const TrvElemRecord element = elements()[0];
    QCOMPARE(element.start, start);
    QCOMPARE(element.track, std::uint16_t{0});
    QVERIFY(wave_data(target) == expected);
    QVERIFY(replaced.count() >= 1);
    // The replaced mix has no file of its own yet.
    QVERIFY(run.app().state().mix.path.empty());
}

void FileCommandsTest::suppressRemovesTheSoundWithItsLockedElements() {
    ProgramRun run("suppress");
    QVERIFY(run.start());
    const std::uint32_t a = registered(run.writeSound("a.wav", 300));
    const std::uint32_t b = registered(run.writeSound("b.wav", 300));
    // Sound a has a locked element on track 0 and an unlocked one on track 2 at 500; b has a
    // locked one on track 1.
    QCOMPARE(place(a, 0, 0, trv_flag_locked), 0);
    QCOMPARE(place(b, 1, 0, trv_flag_locked), 0);
    QCOMPARE(place(a, 2, 500), 0);
    // A prepared undo step, to show afterwards that suppressing drops the undo history.
    QCOMPARE(trvPrepareUndo(), 0);

    // With no sound selected the command only reports that, answered with OK.
    run.prompter().answer(Button::ok);
    run.app().router().run(core::cmd::suppress_sound);  // nothing selected
    run.app().selectSound(a);
    // Refusing the confirmation leaves all three elements and their locks as they were.
    run.prompter().answer(Button::no);
    run.app().router().run(core::cmd::suppress_sound);
    QCOMPARE(run.prompter().messages(),
             (std::vector<std::string>{std::string(core::text::no_sound_selected),
                                       std::string(core::text::suppress_sound)}));
    QCOMPARE(trvGetElemNumb(), 3);
    QCOMPARE(elements()[0].flags & trv_flag_locked, trv_flag_locked);

    QSignalSpy replaced(&run.app(), &ui::Application::mixReplaced);
    // Once confirmed, both elements of a go, the locked one included; three messages in all: none
    // selected, then the question twice.
    run.prompter().answer(Button::yes);
    run.app().router().run(core::cmd::suppress_sound);
    QVERIFY2(!run.prompter().any_unexpected() && run.prompter().messages().size() == 3,
             qPrintable(asked(run.prompter())));
    QCOMPARE(trvGetElemNumb(), 1);
    const TrvElemRecord kept = elements()[0];
    QCOMPARE(kept.sound, b);
    QCOMPARE(kept.flags & trv_flag_locked, trv_flag_locked);  // another sound's lock is kept
    // Sound a is unregistered and the selected sound reset to none.
    QVERIFY(trvGetWaveIndex(a) < 0);
    QCOMPARE(trvUndoRedoStatus(), 0u);
    QCOMPARE(run.app().selectedSound(), 0u);
    // The mix is replaced once.
    QCOMPARE(replaced.count(), 1);
}

// A sound that is neither where the mix says nor beside it: the user points
// to it, or cancels and its elements are left out.
void FileCommandsTest::openedMixAsksForAMissingSound() {
    ProgramRun run("locate");
    QVERIFY(run.start());
    fs::create_directories(run.folder() / "takes");
    // The sound sits in takes/ and the mix in mixes/; moving it to moved/ leaves it neither at the
    // stored path nor beside the mix.
    const fs::path original = run.writeSound("takes/voice.wav", 300);
    const fs::path other = run.writeSound("other.wav", 200);
    QCOMPARE(place(registered(original), 0, 0), 0);
    QCOMPARE(place(registered(other), 1, 100), 0);
    fs::create_directories(run.folder() / "mixes");
    const fs::path mix = run.folder() / "mixes" / "song.KVM";
    QVERIFY(run.app().files().saveMix(mix));
    fs::create_directories(run.folder() / "moved");
    const fs::path moved = run.folder() / "moved" / "voice.wav";
    fs::rename(original, moved);

    struct Case {
        std::optional<fs::path> answer;
        int elements;
    };
    // Pointing to the moved file keeps both elements; cancelling drops the voice element and
    // leaves only the one of other.wav.
    for (const Case& c : {Case{moved, 2}, Case{std::nullopt, 1}}) {
        run.prompter().answer_file(c.answer);
        QVERIFY(run.app().files().openMix(mix));
        QVERIFY2(!run.prompter().any_unexpected() && run.prompter().all_answered(), qPrintable(asked(run.prompter())));
        // The question names the path the mix stored.
        QCOMPARE(run.prompter().questions().back().text, core::text::locate_sound_text(original.string()));
        QCOMPARE(trvGetElemNumb(), c.elements);
        // The answered path becomes a registered sound.
        if (c.answer) QVERIFY(trvIsWaveRegistered(moved.c_str()) != 0);
    }
}

// Extraction makes a sound of the mix; insertion writes a copy of the video
// with the mix, and neither overwrites the files it reads. A WAV file of a
// coding the engine does not read itself is added through a working copy.
void FileCommandsTest::videoCommandsGoThroughTheBridge() {
    ProgramRun run("video");
    QVERIFY(run.start());
    // Without the bridge the video commands are disabled, so there is nothing to run.
    if (!trvIsTrvAvi()) QSKIP("the video bridge is not loaded");
    const fs::path video = run.folder() / "clip.avi";
    media_fixtures::Media media;
    media.video.push_back({});
    // A clip with one picture stream and half a second of stereo 16-bit tone at 22050 Hz.
    media.audio.push_back({AV_CODEC_ID_PCM_S16LE, 22050, 2, media_fixtures::tone(22050, 2, 500, 440), "", 0});
    QVERIFY(media_fixtures::write_media(video, media));
    const std::string video_bytes = file_bytes(video);
    // The bridge's own choices (streams, save options) are taken as offered.
    QTimer acceptor;
    // Every 20 ms any modal dialog the bridge opens is accepted as it stands.
    QObject::connect(&acceptor, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
    });
    acceptor.start(20);

    const fs::path sound = run.folder() / "clip.wav";
    // Extraction asks first for the video, then for the sound file to write.
    run.prompter().answer_file(video);
    run.prompter().answer_file(sound);
    run.app().router().run(core::cmd::extract_sound_from_video);
    QVERIFY2(!run.prompter().any_unexpected() && run.prompter().messages().empty(), qPrintable(asked(run.prompter())));
    const std::uint32_t extracted = trvIsWaveRegistered(sound.c_str());
    QVERIFY(extracted != 0);
    // The extracted sound tops the recent sounds and is placed on the grid, so the mix has
    // something to insert.
    QCOMPARE(run.app().state().recent.entries(core::RecentList::sounds).front(), sound.string());
    QCOMPARE(place(extracted, 0, 0), 0);

    // An MS ADPCM WAV file; once added, the engine must list it under this path, not the working
    // copy's.
    const fs::path coded = run.folder() / "coded.wav";
    media_fixtures::Media adpcm;
    adpcm.audio.push_back({AV_CODEC_ID_ADPCM_MS, 44100, 2, media_fixtures::tone(44100, 2, 300, 440), "", 0});
    QVERIFY(media_fixtures::write_media(coded, adpcm));
    QVERIFY(run.app().files().addSound(coded));
    const std::uint32_t copied = trvIsWaveRegistered(coded.c_str());
    QVERIFY(copied != 0);
    QCOMPARE(core::sound_name(copied), coded.string());
    QCOMPARE(run.app().state().recent.entries(core::RecentList::sounds).front(), coded.string());
    QCOMPARE(run.app().selectedSound(), copied);  // the sound commands work on the sound added last

    const fs::path with_mix = run.folder() / "clip-mix.avi";
    // Writing the result over the video itself or over the extracted sound is refused with the
    // sound-in-use text, each answered with OK, and the video stays as it was.
    for (const fs::path& refused : {video, sound}) {
        run.prompter().answer_file(video);
        run.prompter().answer_file(refused);
        run.prompter().answer(Button::ok);
        run.app().router().run(core::cmd::insert_mix_in_video);
    }
    QCOMPARE(run.prompter().messages(), std::vector<std::string>(2, core::engine_error_text(trv::err_sound_in_use)));
    QVERIFY(file_bytes(video) == video_bytes);
    // To a new file the insertion succeeds, adding no message to the two refusals.
    run.prompter().answer_file(video);
    run.prompter().answer_file(with_mix);
    run.app().router().run(core::cmd::insert_mix_in_video);
    QVERIFY2(!run.prompter().any_unexpected() && run.prompter().messages().size() == 2,
             qPrintable(asked(run.prompter())));
    const auto streams = media_fixtures::read_media(with_mix);
    QCOMPARE(streams.size(), std::size_t{3});  // the picture, the clip's own sound and the mix
    QVERIFY(file_bytes(video) == video_bytes);
}

// Runs every slot of the suite, data rows included, and returns the QTest result.
int run_file_command_tests(int argc, char** argv) {
    FileCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "file_commands_test.moc"
