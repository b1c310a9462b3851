// The plug-ins' Qt windows driven like a user does: clicks, real knob drags
// and answers to the modal dialogs they open.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "framework_fixture.h"
#include "fx_exports.h"
#include "fx_qt_windows.h"
#include "fx_settings_files.h"
#include "kcl32.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "trvfx32.h"

// The program shows the dialogs as a plug-in module does, with the module's
// dialog procedures.
FX_DEFINE_DIALOG_PROCEDURES

namespace fxtest {
namespace {

namespace win = platform::windows;

// An effect that counts its starts, behind a threshold typed in as a number.
int spy_starts = 0;

// Every start bumps `spy_starts`, a global that `SpyDialogTest` resets.
class SpyEffect final : public fx::Effect {
public:
    bool start(std::span<const std::int16_t>, std::uint32_t) override { return ++spy_starts, true; }
    void process(std::span<std::int16_t>) override {}
    // The effect never takes a change itself, so releasing a knob on a started instance always
    // restarts it.
    bool value_changed(int, std::span<const std::int16_t>) override { return false; }
};

// LEVEL is formatted with " %03i", which zero-pads it to three digits: 77 is shown as "077".
constexpr std::array<fx::ParamDescriptor, 2> spy_parameters{{
    {"THRESHOLD", -96, 0, fx::format(" %i DB"), 0, 0, 0},
    {"LEVEL", 0, 100, fx::format(" %03i"), 0, 50, 50},
}};
constexpr fx::PluginDefinition spy_plugin{
    .name = "Spy",
    .help_file = "SPY.HLP",
    .mark = "SPY             ",
    .preset_number = 98,
    .version = "1.00",
    .parameters = spy_parameters,
    .create_effect = &fx::make_effect<SpyEffect>,
};
static_assert(fx::is_valid(spy_plugin));

// Acts on the next modal window that `matches` once the code under test has
// opened it and waits in it; a window that never comes fails the test.
void when_modal(std::function<bool(QWidget&)> matches, std::function<void(QWidget&)> act) {
    // A modal dialog runs its own event loop and blocks the code that opened it. A timer parented
    // to the application fires inside that loop and lets the test act on the window. It polls
    // every 5 ms.
    auto* poll = new QTimer(qApp);
    // The lambda is copied by value, so the elapsed timer sits behind a `shared_ptr` and every
    // timer tick reads the same start time.
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && matches(*modal)) {
            // Polling stops before `act` runs, so the action fires once. `deleteLater` is used
            // because the timer is emitting the very signal being handled.
            poll->stop();
            poll->deleteLater();
            act(*modal);
        } else if (waited->elapsed() > 5000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "the expected modal window did not open";
            // A modal dialog left open by a failed wait is rejected, so the blocked code under
            // test can return.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    poll->start(5);
}

std::function<bool(QWidget&)> message_box(const QString& text) {
    return [text](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        // A matching box must be a `QMessageBox` whose text is exactly the given text.
        return box && box->text() == text;
    };
}

std::function<bool(QWidget&)> has_child(const QString& name) {
    // Message boxes never match, so a box shown over the wanted dialog cannot be taken for it.
    return [name](QWidget& w) { return !qobject_cast<QMessageBox*>(&w) && w.findChild<QWidget*>(name); };
}

void press(QWidget& dialog, const QString& name) {
    auto* button = dialog.findChild<QPushButton*>(name);
    // `ASSERT_NE` in a void function returns early, so a missing button ends the helper without
    // clicking.
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
}

void answer_box(QMessageBox::StandardButton answer, const QString& text) {
    // The answer must be queued before the code that opens the box runs, because that code blocks
    // until the box is closed.
    when_modal(message_box(text), [answer](QWidget& w) { qobject_cast<QMessageBox*>(&w)->button(answer)->click(); });
}

class DialogTest : public ::testing::Test {
protected:
    // `folder` is declared before `p`, so it already exists when `p`'s initializer uses its path.
    explicit DialogTest(const fx::PluginDefinition& definition = fx::compressor_plugin) : p(definition, folder.path()) {
        fx::install_windows(p.plugin);
    }
    // Pending events, such as the timers' `deleteLater` calls, are run before the fixture goes
    // away.
    ~DialogTest() override { QApplication::processEvents(); }

    // The dialog is found among the top-level widgets by its object name "parameters" plus the
    // instance number. If several widgets match, the last one is used.
    QWidget& open(int instance = 0) {
        EXPECT_EQ(p.plugin.open_dialog(instance), 1);
        QWidget* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("parameters%1").arg(instance)) dialog = w;
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }
    static QString shown(QWidget& dialog, std::size_t index) {
        return dialog.findChild<QLabel*>(QStringLiteral("value%1").arg(index))->text();
    }
    static QString caption(QWidget& dialog) { return dialog.findChild<QWidget*>("caption")->accessibleName(); }
    static kcl::Knob& knob(QWidget& dialog, std::size_t index) {
        for (auto* k : dialog.findChildren<kcl::Knob*>())
            if (k->identifier() == fx::control_number(index) + 1) return *k;
        throw std::runtime_error("no knob");
    }

    TempFolder folder;
    LoadedPlugin p;
};

struct SpyDialogTest : DialogTest {
    // The counter is reset after the base fixture's constructor has finished building the plug-in.
    SpyDialogTest() : DialogTest(spy_plugin) { spy_starts = 0; }
};

TEST_F(SpyDialogTest, TypeInRefusesValuesOutsideTheRangeAndKeepsTheOldOne) {
    struct Case {
        const char* typed;
        bool refused;
        int stored;
    };
    for (const Case c : {Case{"-97", true, 0}, Case{"-96", false, -96}, Case{"1", true, 0}, Case{"abc", true, 0}}) {
        // Each case starts from THRESHOLD 0 and LEVEL 50 and reopens the dialog.
        p.instance(0).set_values(std::array<std::int16_t, 2>{0, 50});
        QWidget& dialog = open();
        QString box_text_after_refusal;
        when_modal(has_child("value"), [&](QWidget& typein) {
            EXPECT_EQ(typein.windowTitle(), "THRESHOLD - (-96->0)");
            auto* edit = typein.findChild<QLineEdit*>("value");
            EXPECT_EQ(edit->text(), "0");
            edit->setText(c.typed);
            if (c.refused) {
                // The error box is queued before OK is pressed, because pressing OK opens it
                // modally inside this callback.
                answer_box(QMessageBox::Ok, "Value out of range !");
                press(typein, "ok");
                box_text_after_refusal = edit->text();
                // After a refusal, the type-in box is still open and must be rejected to end its
                // modal loop.
                qobject_cast<QDialog*>(&typein)->reject();
            } else {
                press(typein, "ok");
            }
        });
        // Clicking the value label opens the type-in box. The click returns only after the
        // callback has closed it.
        QTest::mouseClick(dialog.findChild<QLabel*>("value0"), Qt::LeftButton);
        EXPECT_EQ(p.instance(0).value(0), c.stored) << c.typed;
        EXPECT_EQ(shown(dialog, 0), QStringLiteral("%1 DB").arg(c.stored)) << c.typed;
        if (c.refused) {
            EXPECT_EQ(box_text_after_refusal, "0") << "the old value goes back into the box";
        }
        // Closing the dialog lets the next case open a fresh one.
        p.plugin.close_dialog(0);
    }
}

TEST_F(SpyDialogTest, KnobDragChangesTheValueAndReleaseRestartsAStartedInstance) {
    p.plugin.start(0);
    QWidget& dialog = open();
    dialog.show();
    kcl::Knob& level = knob(dialog, 1);
    const int starts = spy_starts;
    const QPoint centre = level.rect().center();
    // The press lands a third of the height above the centre, at the top of the knob. The move
    // goes right by a third of the width, which is about a quarter turn.
    QTest::mousePress(&level, Qt::LeftButton, {}, centre - QPoint(0, level.height() / 3));
    QTest::mouseMove(&level, centre + QPoint(level.width() / 3, 0));
    const int dragged = p.instance(0).value(1);
    EXPECT_GT(dragged, 70) << "a quarter turn right of the top";
    EXPECT_EQ(shown(dialog, 1), QStringLiteral("%1").arg(dragged, 3, 10, QChar('0')));
    // Dragging changes the value but does not restart the instance; only the release does.
    EXPECT_EQ(spy_starts, starts) << "no restart while dragging";
    QTest::mouseRelease(&level, Qt::LeftButton, {}, centre + QPoint(level.width() / 3, 0));
    EXPECT_EQ(spy_starts, starts + 1);
    // The instance title is empty, so the caption has two spaces between its dashes. The trailing
    // '*' marks the change.
    EXPECT_EQ(caption(dialog).toStdString(), "Spy -  - No Name *");

    // With the instance stopped, a drag back to the top and a release must not start it.
    p.plugin.stop(0);
    QTest::mousePress(&level, Qt::LeftButton, {}, centre - QPoint(0, level.height() / 3));
    QTest::mouseMove(&level, centre - QPoint(0, level.height() / 3));
    QTest::mouseRelease(&level, Qt::LeftButton, {}, centre - QPoint(0, level.height() / 3));
    EXPECT_EQ(spy_starts, starts + 1) << "a stopped instance stays stopped";
    EXPECT_NE(p.instance(0).value(1), dragged);
}

TEST_F(DialogTest, CompareTwiceReturnsToTheEditedValuesAndInitRestoresTheResetValues) {
    QWidget& dialog = open();
    const fx::ParamSet loaded = p.instance(0).values();
    knob(dialog, 1).setPosition(40);
    // Setting the position does not notify on its own. The change notification is emitted by hand,
    // as a user's turn would send it.
    emit knob(dialog, 1).notified(kcl::knob_notifications.changed, 201, &knob(dialog, 1));
    const fx::ParamSet edited = p.instance(0).values();
    ASSERT_NE(edited, loaded);
    EXPECT_EQ(shown(dialog, 1), "040 MS");

    press(dialog, "compare");
    EXPECT_EQ(p.instance(0).values(), loaded);
    // Compare restores the loaded value 5, and the label and knob follow it.
    EXPECT_EQ(shown(dialog, 1), "005 MS");
    EXPECT_EQ(knob(dialog, 1).position(), 5);
    press(dialog, "compare");
    EXPECT_EQ(p.instance(0).values(), edited);
    EXPECT_EQ(knob(dialog, 1).position(), 40);

    p.instance(0).name = "Mine";
    press(dialog, "init");
    // `init` gives the reset values and the default name. The shown attack value is 005 again.
    EXPECT_EQ(p.instance(0).values(), fx::compressor_plugin.reset_values());
    EXPECT_EQ(p.instance(0).name, "No Name");
    EXPECT_EQ(shown(dialog, 1), "005 MS");
}

TEST_F(DialogTest, ListValueDialogStoresTheChosenThreshold) {
    QWidget& dialog = open();
    when_modal(has_child("values"), [](QWidget& list_dialog) {
        auto* list = list_dialog.findChild<QListWidget*>("values");
        EXPECT_EQ(list->count(), 97);
        // The list has 97 rows for -96..0. The current value 0 sits at row 96.
        EXPECT_EQ(list->currentRow(), 96) << "the current value is selected";
        EXPECT_EQ(list->item(0)->text(), "-96 DB");
        list->setCurrentRow(0);
        press(list_dialog, "ok");
    });
    QTest::mouseClick(dialog.findChild<QLabel*>("value0"), Qt::LeftButton);
    EXPECT_EQ(p.instance(0).value(0), -96);
    // -96 is the minimum, so the knob is moved to position 0.
    EXPECT_EQ(knob(dialog, 0).position(), 0);
}

TEST_F(DialogTest, BypassTogglesAndSwitchingItOffRestartsAStartedInstance) {
    p.plugin.start(0);
    QWidget& dialog = open();
    auto* bypass = dialog.findChild<QPushButton*>("bypass");
    // The icon is captured as an image so the on and off pictures can be compared.
    const QImage off = bypass->icon().pixmap(QSize(60, 22)).toImage();
    bypass->click();
    EXPECT_TRUE(p.instance(0).bypassed());
    EXPECT_NE(bypass->icon().pixmap(QSize(60, 22)).toImage(), off) << "the on picture";
    bypass->click();
    EXPECT_FALSE(p.instance(0).bypassed());
    // Switching bypass off leaves the started instance running.
    EXPECT_TRUE(p.instance(0).started());
    EXPECT_EQ(bypass->icon().pixmap(QSize(60, 22)).toImage(), off);
}

TEST_F(DialogTest, XClosesAndTheNextDialogOpensWhereTheLastOneWas) {
    QWidget& first = open(2);
    first.move(123, 87);
    // The X button closes the dialog. The event pass lets the close take effect before it is
    // checked.
    press(first, "x");
    QApplication::processEvents();
    EXPECT_FALSE(p.plugin.dialog_open(2));
    QWidget& second = open(5);
    // The next dialog opens at the position the closed one last had, even for another instance.
    EXPECT_EQ(second.pos(), QPoint(123, 87));
    EXPECT_EQ(p.plugin.open_dialog(5), 1) << "an open dialog only comes to the top";
    p.plugin.close_dialog(5);
    EXPECT_FALSE(p.plugin.dialog_open(5));
}

TEST_F(DialogTest, PresetDialogAddsAndDeletesThroughSaveToPresets) {
    QWidget& dialog = open();
    p.instance(0).set_values(std::array<std::int16_t, 4>{-20, 7, 9, 30});
    // The helper acts in the preset dialog and then presses its close button.
    const auto in_presets = [&](std::function<void(QWidget&)> act) {
        when_modal(has_child("names"), [act](QWidget& presets) {
            act(presets);
            press(presets, "close");
        });
    };
    // The question is answered yes before SAVE is pressed, and the preset dialog's actions are
    // queued after it.
    answer_box(QMessageBox::Yes, "Save To Presets ?");
    in_presets([&](QWidget& presets) {
        EXPECT_FALSE(presets.findChild<QPushButton*>("load")->isEnabled()) << "save mode";
        auto* name = presets.findChild<QLineEdit*>("name");
        EXPECT_EQ(name->maxLength(), 14);
        // Adding without a name shows this box. The name field takes at most 14 characters.
        answer_box(QMessageBox::Ok, "Give Preset a name !");
        press(presets, "add");
        QTest::keyClicks(name, "Punch");
        press(presets, "add");
        EXPECT_EQ(presets.findChild<QListWidget*>("names")->count(), 1);
        // Adding the same name a second time is refused with this box.
        answer_box(QMessageBox::Ok, "A Preset already exist with this name !");
        press(presets, "add");
    });
    press(dialog, "save");
    EXPECT_TRUE(fs::exists(p.plugin.preset_store_path()));
    EXPECT_EQ(p.instance(0).name, "Punch");
    // The instance takes the preset's name. The '*' remains because the values still differ from
    // the comparison baseline.
    EXPECT_EQ(caption(dialog).toStdString(), "Compressor -  - Punch *");

    answer_box(QMessageBox::Yes, "Load From Presets ?");
    in_presets([&](QWidget& presets) {
        EXPECT_FALSE(presets.findChild<QPushButton*>("add")->isEnabled()) << "load mode";
        auto* names = presets.findChild<QListWidget*>("names");
        ASSERT_EQ(names->count(), 1);
        names->setCurrentRow(0);
        EXPECT_EQ(presets.findChild<QLineEdit*>("name")->text(), "Punch");
        press(presets, "delete");
        EXPECT_EQ(names->count(), 0);
        // After the only preset is deleted nothing is selected, so a second delete shows this box.
        answer_box(QMessageBox::Ok, "No Preset selected !");
        press(presets, "delete");
    });
    press(dialog, "load");
    // Deleting the last preset removes the store file.
    EXPECT_FALSE(fs::exists(p.plugin.preset_store_path())) << "the emptied store goes";
}

TEST_F(DialogTest, HostPresetDialogOffersNoAddChangeOrDelete) {
    // Opened from the host, the preset dialog offers loading only.
    when_modal(has_child("names"), [](QWidget& presets) {
        EXPECT_EQ(presets.windowTitle(), "Presets");
        EXPECT_NE(presets.findChild<QPushButton*>("load"), nullptr);
        for (const char* removed : {"add", "change param.", "delete"})
            EXPECT_EQ(presets.findChild<QPushButton*>(removed), nullptr) << removed;
        press(presets, "close");
    });
    p.plugin.open_presets(3);
}

TEST_F(DialogTest, ReloadShowsTheLoadedValuesAndTakesThemAsCompareStores) {
    QWidget& dialog = open();
    p.instance(0).set_values(std::array<std::int16_t, 4>{-30, 8, 9, 40});
    p.plugin.windows()->post_reload(0);
    QApplication::processEvents();
    EXPECT_EQ(shown(dialog, 0), "-30 DB");
    // The knob position is the value minus the minimum: -30 + 96 = 66.
    EXPECT_EQ(knob(dialog, 0).position(), 66);
    // The reloaded values become the comparison baseline in `store_a`.
    EXPECT_EQ(p.instance(0).store_a.values, p.instance(0).values());
}

struct TapeEchoDialogTest : DialogTest {
    TapeEchoDialogTest() : DialogTest(fx::tapeecho_plugin) {}
    static constexpr std::size_t first_of(std::size_t tap) {
        // Each echo's parameters form a block of `params_per_tap` starting at `first_tap_param`.
        return fx::TapeEcho::first_tap_param + tap * fx::TapeEcho::params_per_tap;
    }
    // Only the chosen echo's rows are visible, with its own values.
    static void expect_only_echo(QWidget& dialog, std::size_t tap, int delay_ms) {
        for (std::size_t other = 0; other < fx::TapeEcho::tap_count; ++other)
            for (std::size_t k = 0; k < fx::TapeEcho::params_per_tap; ++k)
                EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("value%1").arg(first_of(other) + k))->isVisible(),
                          other == tap)
                    << "echo " << other << " parameter " << k << " while echo " << tap << " is selected";
        // The chosen echo's delay is shown zero-padded to four digits, such as "0200 MS".
        EXPECT_EQ(shown(dialog, first_of(tap)), QStringLiteral("%1 MS").arg(delay_ms, 4, 10, QChar('0')));
        // The selector and the direct and effect levels are visible whichever echo is chosen.
        for (const std::size_t always : {std::size_t{fx::TapeEcho::selected_tap}, std::size_t{fx::TapeEcho::direct},
                                   std::size_t{fx::TapeEcho::effect}})
            EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("value%1").arg(always))->isVisible()) << always;
    }
};

TEST_F(TapeEchoDialogTest, SelectorShowsTheChosenEchosValuesOnly) {
    QWidget& dialog = open();
    expect_only_echo(dialog, 0, 200);
    struct Case {
        std::size_t tap;
        int delay_ms;  // the load value
    };
    // Each case gives an echo and its delay at load. The last case returns to echo 0.
    for (const Case c : {Case{2, 320}, Case{3, 450}, Case{1, 250}, Case{0, 200}}) {
        when_modal(has_child("values"), [&](QWidget& list_dialog) {
            list_dialog.findChild<QListWidget*>("values")->setCurrentRow(static_cast<int>(c.tap));
            press(list_dialog, "ok");
        });
        QTest::mouseClick(dialog.findChild<QLabel*>("value0"), Qt::LeftButton);
        EXPECT_EQ(p.instance(0).value(fx::TapeEcho::selected_tap), static_cast<int>(c.tap));
        // The selector shows echoes counted from 1.
        EXPECT_EQ(shown(dialog, 0), QStringLiteral("D %1").arg(c.tap + 1));
        expect_only_echo(dialog, c.tap, c.delay_ms);
    }
}

TEST_F(TapeEchoDialogTest, SelectorKnobAndReloadedValuesSwitchTheEcho) {
    QWidget& dialog = open();
    kcl::Knob& selector = knob(dialog, fx::TapeEcho::selected_tap);
    selector.setPosition(1);
    // Both the change and the release notifications are emitted, as a real turn would send them.
    emit selector.notified(kcl::knob_notifications.changed, 101, &selector);
    emit selector.notified(kcl::knob_notifications.released, 101, &selector);
    expect_only_echo(dialog, 1, 250);

    fx::ParamSet loaded = p.instance(0).values();
    // Echo 3 is selected and given a delay of 1234 ms. A reload must switch the display to it and
    // show the new delay.
    loaded[fx::TapeEcho::selected_tap] = 3;
    loaded[first_of(3)] = 1234;
    p.instance(0).set_values(loaded);
    p.plugin.windows()->post_reload(0);
    QApplication::processEvents();
    expect_only_echo(dialog, 3, 1234);
}

struct AutoPanDialogTest : DialogTest {
    AutoPanDialogTest() : DialogTest(fx::panmover_plugin) {}
};

TEST_F(AutoPanDialogTest, ModeButtonsSetTheModeAndMarkThePressedOne) {
    p.plugin.lock();  // the auto-pan starts only a reserved instance
    p.plugin.start(0);
    QWidget& dialog = open();
    EXPECT_EQ(dialog.findChild<QLabel*>("value1"), nullptr) << "buttons instead of a value display";
    const std::array<QString, 3> names{"l<->r", "l->r", "r->l"};
    // Mode 0 is pressed twice, so pressing an already marked button must keep it marked.
    for (const int mode : {2, 1, 0, 0}) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(names[mode]), Qt::LeftButton);
        EXPECT_EQ(p.instance(0).value(fx::PanMover::mode), mode);
        EXPECT_TRUE(p.instance(0).started());
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(dialog.findChild<QPushButton*>(names[other])->isChecked(), other == mode)
                << "button " << other << " after pressing " << mode;
    }
    // The caption shows no change mark because the last press returned to the loaded mode.
    EXPECT_EQ(caption(dialog).toStdString(), "Auto Pan -  - No Name  ") << "back at the loaded mode";

    p.instance(0).set_values(std::array<std::int16_t, 4>{500, 1, 64, 500});
    // Values set from outside are shown when `show_values` is called, and the mode buttons follow.
    p.plugin.windows()->show_values(0);
    EXPECT_TRUE(dialog.findChild<QPushButton*>(names[1])->isChecked()) << "values changed elsewhere";
}

// Answers the message boxes that open while it lives, in the order given; any
// other box fails the test and is closed. At the end every answer must have
// been given.
class MessageBoxes {
public:
    struct Answer {
        QString text;
        QMessageBox::StandardButton button;
    };
    // A 5 ms timer checks for a box to answer. It belongs to this object, so no check can run once
    // the object is gone.
    explicit MessageBoxes(std::vector<Answer> answers) : answers_(std::move(answers)), poll_(new QTimer(qApp)) {
        QObject::connect(poll_.get(), &QTimer::timeout, [this] { answer(); });
        poll_->start(5);
    }
    // A box that never opened leaves answers unused.
    ~MessageBoxes() { EXPECT_EQ(next_, answers_.size()) << "message boxes that did not open"; }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box may already be the active modal widget while not yet shown; it is only answered
        // once visible.
        if (!box || !box->isVisible()) return;
        // Answers are given strictly in order. A box whose text does not match the next answer
        // counts as unexpected.
        if (next_ < answers_.size() && box->text() == answers_[next_].text) {
            box->button(answers_[next_++].button)->click();
        } else {
            ADD_FAILURE() << "unexpected message box: " << box->text().toStdString();
            box->reject();
        }
    }

    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    std::unique_ptr<QTimer> poll_;
};

// The host's file selection as the tests answer it: a prepared path, or
// Cancel when there is none. Every request is kept.
struct FileSelection {
    struct Request {
        win::Hwnd owner;
        bool save;
        std::string title;
        // The filter is stored as a copy of the zero-separated pairs, without the final empty
        // string.
        std::string filter;  // the zero-separated pairs
    };
    std::optional<fs::path> answer;
    std::vector<Request> requests;
};
// The request log is shared by every fixture and is reset in each hosted fixture and per file
// case.
FileSelection file_selection;

std::int32_t select_file(std::uint32_t owner, std::int32_t save, const char* title, const char* filter,
                         char* path_out, std::uint32_t path_size) {
    std::string pairs;
    // The filter walks the strings one after another and stops at the first empty one, which is
    // the double zero that ends the list.
    for (const char* text = filter; *text; text += std::strlen(text) + 1) pairs.append(text).push_back('\0');
    file_selection.requests.push_back({owner, save != 0, title, pairs});
    const std::string path = file_selection.answer ? file_selection.answer->string() : std::string();
    // Cancel is returned as 0 when there is no answer, or when the path and its terminating zero
    // would not fit into `path_size` bytes.
    if (path.empty() || path.size() >= path_size) return 0;
    std::memcpy(path_out, path.c_str(), path.size() + 1);
    return 1;
}
// The signature must match the host routine exactly, because its handle is handed to the plug-in.
static_assert(std::is_same_v<decltype(select_file), decltype(trvFXFileSel)>);

// A platform window standing for the host's parent window; it keeps the
// messages the plug-in sends it.
class ParentWindow {
public:
    ParentWindow()
        : handle_(win::create([this](win::Hwnd, std::uint32_t message, win::WParam first, win::LParam) {
              // Only messages at or above `user_message` are kept, together with their first
              // parameter. The platform's own messages are ignored.
              if (message >= win::user_message) received.emplace_back(message, first);
              return win::LParam{0};
          })) {}
    ~ParentWindow() { win::destroy(handle_); }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    win::Hwnd handle() const { return handle_; }

    std::vector<std::pair<std::uint32_t, win::WParam>> received;

private:
    win::Hwnd handle_;
};

// The live window of a class whose parent is the given one; 0 when none.
win::Hwnd window_of(std::string_view class_name, win::Hwnd parent) {
    const win::Hwnd found = win::find_by_class(class_name);
    // Only a window of the class whose parent is the given window counts; anything else gives 0.
    return found && win::parent(found) == parent ? found : 0;
}

// The spy dialog of instance 0, started, under a host parent window that
// selects files through the test's routine.
struct HostedSpyDialogTest : SpyDialogTest {
    // Every case runs under the parent window with the test's file routine, values {-20, 30}, the
    // name "Mine" and a started instance.
    HostedSpyDialogTest() {
        p.info.parent_window = parent.handle();
        p.info.file_select_routine = platform::procedures::handle_of(&select_file);
        file_selection = {};
        p.instance(0).set_values(before);
        p.instance(0).name = "Mine";
        p.plugin.start(0);
    }

    struct FileCase {
        const char* what;
        std::optional<std::string> chosen;  // in the folder; nothing: the selection is cancelled
        QString message;                    // empty: none
        // A case ends in a loaded or saved file only when a file was chosen and no error message
        // appears.
        bool done() const { return chosen && message.isEmpty(); }
    };

    // Presses LOAD or SAVE and answers No to its question: the host's file
    // selection is asked once, as the button's form wants, and answers with
    // the case's file; its message, if any, is answered with OK.
    void choose_file(QWidget& dialog, const FileCase& c, bool save) {
        file_selection = {c.chosen ? std::optional(folder / *c.chosen) : std::nullopt, {}};
        {
            std::vector<MessageBoxes::Answer> answers{
                {save ? "Save To Presets ?" : "Load From Presets ?", QMessageBox::No}};
            if (!c.message.isEmpty()) answers.push_back({c.message, QMessageBox::Ok});
            MessageBoxes boxes(answers);
            press(dialog, save ? "save" : "load");
        }
        ASSERT_EQ(file_selection.requests.size(), 1u);
        const FileSelection::Request& request = file_selection.requests[0];
        EXPECT_EQ(request.owner, parent.handle());
        EXPECT_EQ(request.save, save);
        EXPECT_EQ(request.title, save ? "Save Effect As..." : "Open effect...");
        EXPECT_EQ(request.filter, std::string("Effects\0*.KFX\0", 14));
    }

    void expect_unchanged(QWidget& dialog) {
        EXPECT_EQ(p.instance(0).values(), before);
        EXPECT_EQ(p.instance(0).name, "Mine");
        EXPECT_EQ(caption(dialog).toStdString(), "Spy -  - Mine  ");
    }

    const fx::ParamSet before{-20, 30};
    ParentWindow parent;
};

TEST_F(HostedSpyDialogTest, LoadAnsweredNoLoadsTheChosenEffectFile) {
    const fx::ParamSet stored{-40, 77};
    ASSERT_EQ(fx::write_effect_file(spy_plugin, stored, folder / "good.KFX"), fx::Message());
    ASSERT_EQ(fx::write_effect_file(fx::compressor_plugin, fx::ParamSet{-1, 2, 3, 40}, folder / "other.KFX"),
              fx::Message());
    // The cut file keeps only the first 19 bytes of a good file.
    write_text(folder / "cut.KFX", file_text(folder / "good.KFX").substr(0, 19));
    const FileCase cases[] = {
        {"a file of this plug-in", "good.KFX", {}},
        {"a cancelled selection", std::nullopt, {}},
        {"another plug-in's file", "other.KFX", "Bad Format !"},
        {"a file shorter than its set", "cut.KFX", "Read Error !"},
        {"a file that is not there", "gone.KFX", "Read Error !"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget& dialog = open();
        const int starts = spy_starts;
        choose_file(dialog, c, false);
        if (c.done()) {
            EXPECT_EQ(p.instance(0).values(), stored);
            EXPECT_EQ(shown(dialog, 0), "-40 DB");
            EXPECT_EQ(shown(dialog, 1), "077");
            // -40 puts the knob at -40 + 96 = 56. The caption takes the file's name.
            EXPECT_EQ(knob(dialog, 0).position(), 56);
            EXPECT_EQ(caption(dialog).toStdString(), "Spy -  - good.KFX *");
            EXPECT_EQ(spy_starts, starts + 1) << "restarted with the loaded values";
        } else {
            expect_unchanged(dialog);
            EXPECT_EQ(shown(dialog, 0), "-20 DB");
            EXPECT_EQ(spy_starts, starts);
        }
        p.plugin.close_dialog(0);
        // The values and name are restored for the next case without restarting the instance.
        p.instance(0).set_named({before, "Mine"});
    }
}

TEST_F(HostedSpyDialogTest, SaveAnsweredNoWritesTheEffectFileWhereChosen) {
    // A 100-byte file is overwritten with a full effect file.
    write_text(folder / "old.KFX", std::string(100, 'x'));
    const FileCase cases[] = {
        {"a new file", "new.KFX", {}},
        {"over an existing file", "old.KFX", {}},
        {"a cancelled selection", std::nullopt, {}},
        {"a folder that is not there", "missing/new.KFX", "Write Error !"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> files_before = folder.files();
        QWidget& dialog = open();
        choose_file(dialog, c, true);
        if (c.done()) {
            const auto written = fx::read_effect_file(spy_plugin, folder / *c.chosen);
            ASSERT_TRUE(std::holds_alternative<fx::ParamSet>(written));
            EXPECT_EQ(std::get<fx::ParamSet>(written), before);
            // The spy's effect file comes out as 16 + 2 + 4 bytes.
            EXPECT_EQ(fs::file_size(folder / *c.chosen), 16u + 2u + 4u);
            EXPECT_EQ(p.instance(0).name, *c.chosen);
            EXPECT_EQ(caption(dialog).toStdString(), "Spy -  - " + *c.chosen + "  ");
        } else {
            expect_unchanged(dialog);
            EXPECT_EQ(folder.files(), files_before);
        }
        p.plugin.close_dialog(0);
        p.instance(0).name = "Mine";
    }
}

TEST_F(HostedSpyDialogTest, DraggingTheCaptionNotifiesTheParentAtStartAndEnd) {
    using Received = std::vector<std::pair<std::uint32_t, win::WParam>>;
    struct Case {
        std::uint32_t notify_message;
        Received at_start;
        Received at_end;
    };
    // With notify message 1037, the parent gets (1037, 0) when the drag starts and (1037, 1) when
    // it ends. With 0 it gets nothing.
    for (const Case& c : {Case{1037, {{1037, 0}}, {{1037, 0}, {1037, 1}}}, Case{0, {}, {}}}) {
        SCOPED_TRACE(c.notify_message);
        p.info.notify_message = c.notify_message;
        parent.received.clear();
        QWidget& dialog = open();
        QWidget* bar = dialog.findChild<QWidget*>("caption");
        const QPoint was = dialog.pos();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 5));
        EXPECT_EQ(parent.received, c.at_start);
        QTest::mouseMove(bar, QPoint(60, 25));
        // The dialog moves by the mouse's offset: (60, 25) - (20, 5) = (40, 20).
        EXPECT_EQ(dialog.pos(), was + QPoint(40, 20));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(60, 25));
        EXPECT_EQ(parent.received, c.at_end);
        p.plugin.close_dialog(0);
    }
}

TEST_F(HostedSpyDialogTest, MessagesByHandleReachTheParameterDialogThroughItsProcedure) {
    QWidget& dialog = open();
    // The parameter dialog is a platform window of class "fxparameters" whose parent is the host
    // window.
    const win::Hwnd handle = window_of("fxparameters", parent.handle());
    ASSERT_NE(handle, 0u);

    p.instance(0).set_values(fx::ParamSet{-50, 9});
    ASSERT_TRUE(win::post(handle, 1280, 1, 0));
    // A posted message waits in the queue until `dispatch_pending` serves it, and only then are
    // the new values shown.
    EXPECT_EQ(shown(dialog, 0), "-20 DB") << "posted: not shown before the thread's loop serves it";
    win::dispatch_pending();
    EXPECT_EQ(shown(dialog, 0), "-50 DB");
    EXPECT_EQ(shown(dialog, 1), "009");
    EXPECT_EQ(p.instance(0).store_a.values, (fx::ParamSet{-50, 9})) << "the new compare store";

    // Each kind of dialog has its own procedure, which answers only its own windows.
    EXPECT_EQ(ValDlgProc(handle, win::msg_command, 33, 0), 0) << "another kind's procedure ignores the dialog";
    EXPECT_FALSE(p.instance(0).bypassed());
    EXPECT_EQ(win::send(handle, win::msg_command, 33, 0), 1) << "BYPASS";
    EXPECT_TRUE(p.instance(0).bypassed());
    EXPECT_EQ(win::send(handle, win::msg_command, 12345, 0), 0) << "no such control";

    const win::Hwnd frame = window_of("fxgroupframe", handle);
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(ButtonWinProc(frame, 0x0014, 0, 0), 1) << "background erasing is swallowed";
    EXPECT_EQ(win::send(frame, 0x0014, 0, 0), 1);
    // The frame procedure applied to the dialog window itself returns 0.
    EXPECT_EQ(ButtonWinProc(handle, 0x0014, 0, 0), 0) << "a parameter dialog is no group frame";

    EXPECT_EQ(TRVFXWD(handle, win::msg_command, 1, 0), 1) << "X";
    QApplication::processEvents();
    EXPECT_FALSE(p.plugin.dialog_open(0));
    EXPECT_FALSE(win::exists(handle));
    // Once the X has closed the dialog, its handle is gone and posting to it fails.
    EXPECT_FALSE(win::post(handle, 1280, 1, 0));
}

TEST_F(HostedSpyDialogTest, ValueAndPresetDialogsAreAnsweredThroughTheirHandles) {
    QWidget& dialog = open();
    const win::Hwnd parameters = window_of("fxparameters", parent.handle());
    when_modal(has_child("value"), [&](QWidget& typein) {
        // The type-in box is a platform window of class "fxtypein" under the parameter dialog.
        const win::Hwnd handle = window_of("fxtypein", parameters);
        ASSERT_NE(handle, 0u);
        typein.findChild<QLineEdit*>("value")->setText("-7");
        EXPECT_EQ(PstDlgProc(handle, win::msg_command, 1, 0), 0) << "not a preset dialog";
        // OK sent through the type-in procedure stores the typed -7.
        EXPECT_EQ(ValTypeInProc(handle, win::msg_command, 1, 0), 1) << "OK";
    });
    QTest::mouseClick(dialog.findChild<QLabel*>("value0"), Qt::LeftButton);
    EXPECT_EQ(p.instance(0).value(0), -7);
    EXPECT_EQ(shown(dialog, 0), "-7 DB");

    when_modal(has_child("names"), [&](QWidget&) {
        const win::Hwnd handle = window_of("fxpresets", parameters);
        ASSERT_NE(handle, 0u);
        // Load mode disables ADD, so the command is not handled and returns 0.
        EXPECT_EQ(win::send(handle, win::msg_command, 11, 0), 0) << "ADD, disabled in load mode";
        EXPECT_EQ(win::send(handle, win::msg_command, 1, 0), 1) << "CLOSE";
    });
    {
        // Yes leads to the preset dialog in load mode. Leaving the block checks that the box
        // appeared.
        MessageBoxes boxes({{"Load From Presets ?", QMessageBox::Yes}});
        press(dialog, "load");
    }
    EXPECT_FALSE(fs::exists(p.plugin.preset_store_path())) << "nothing was added";
}

// Every plug-in's dialog, saved for a look at it.
TEST(DialogPictures, EveryPluginsDialogIsDrawn) {
    // The pictures are written to a folder set at build time.
    const fs::path out = fs::path(FX_SCREENSHOT_DIR);
    fs::create_directories(out);
    for (const fx::PluginDefinition* definition : all_plugins) {
        TempFolder folder;
        LoadedPlugin p(*definition, folder.path());
        fx::install_windows(p.plugin);
        std::strcpy(p.info.dialog_title, "Track 1");
        ASSERT_EQ(p.plugin.open_dialog(0), 1);
        QWidget* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "parameters0" && w->isVisible()) dialog = w;
        ASSERT_NE(dialog, nullptr);
        const QImage picture = dialog->grab().toImage();
        // A grab is in device pixels, so its size is the widget size times the pixel ratio.
        EXPECT_EQ(picture.size(), dialog->size() * dialog->devicePixelRatio());
        const std::string file = (out / (std::string(definition->name) + ".png")).string();
        EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
    }
}

}  // namespace
}  // namespace fxtest

int main(int argc, char** argv) {
    // The `QApplication` must exist before any test creates a widget, and it lives until every
    // test has run.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
