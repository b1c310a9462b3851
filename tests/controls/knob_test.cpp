// Knob: range and position through the message entry (with the slider, which
// shares them), the angle mapping of mouse drags, keys, notifications and the
// knob's own setters.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "control_fixture.h"
#include "kcl32.h"

using kcl_test::codes;
using kcl_test::Dialog;
namespace msg = kcl::message;
namespace knob_msg = kcl::knob_message;

namespace {

std::intptr_t range(int low, int high) {
    // Packs the range as the control's get_range reply does. range(0, 128) gives 0x00800000, and
    // negative ends keep their 16-bit two's-complement bits.
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) | std::uint32_t(low & 0xFFFF));
}

// Mouse points in the tests are in the knob's own coordinates, so the centre is (50, 50) whatever
// the knob's place in the dialog.
const QRect knob_area(10, 10, 100, 100);  // centre (50, 50) in the knob

}  // namespace

class KnobTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(kclInit(), 1); }
    void cleanupTestCase() { kclExit(); }

    // Knob and slider share these messages; only the knob refuses to be set
    // to the position it has.
    void rangeAndPositionMessages_data() {
        QTest::addColumn<bool>("slider");
        QTest::addColumn<std::uint32_t>("number");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        // Each call adds one data row, in the column order declared above.
        const auto row = [](const char* name, bool slider, std::uint32_t number, qint64 second, int result, int minimum,
                            int maximum, int position) {
            QTest::newRow(name) << slider << number << second << result << minimum << maximum << position;
        };
        const bool knob = false;
        const bool slider = true;
        const auto set_range = msg::set_range;
        const auto set_position = msg::set_position;
        // Every row starts at range 0..128, position 50.
        row("range 10..10 refused", knob, set_range, range(10, 10), 1, 0, 128, 50);
        // A minimum above the maximum is refused, just like an empty range.
        row("range 20..10 refused", knob, set_range, range(20, 10), 1, 0, 128, 50);
        // -10..10 pulls the position 50 down to the new top, 10; row 633 pushes it up to the new
        // bottom, 60.
        row("signed range clamps down", knob, set_range, range(-10, 10), 0, -10, 10, 10);
        row("range clamps up", knob, set_range, range(60, 100), 0, 60, 100, 60);
        row("range keeps position", knob, set_range, range(-300, 300), 0, -300, 300, 50);
        row("position above", knob, set_position, 129, 2, 0, 128, 50);
        row("position below", knob, set_position, -1, 2, 0, 128, 50);
        // 2^40 is refused as a whole rather than cut to 32 bits.
        row("position beyond 32 bits", knob, set_position, qint64(1) << 40, 2, 0, 128, 50);
        row("same position refused", knob, set_position, 50, 2, 0, 128, 50);
        row("new position", knob, set_position, 128, 0, 0, 128, 128);
        row("slider range 10..10 refused", slider, set_range, range(10, 10), 1, 0, 128, 50);
        // The slider clamps the same way as the knob: 50 becomes 20.
        row("slider range clamps", slider, set_range, range(-10, 20), 0, -10, 20, 20);
        row("slider same position accepted", slider, set_position, 50, 0, 0, 128, 50);
        row("slider position above", slider, set_position, 129, 2, 0, 128, 50);
    }
    void rangeAndPositionMessages() {
        QFETCH(bool, slider);
        QFETCH(std::uint32_t, number);
        QFETCH(qint64, second);
        QFETCH(int, result);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, position);
        // Both controls are driven through their common RangeControl base, so each row sends
        // exactly the same messages.
        std::unique_ptr<kcl::RangeControl> control;
        if (slider) {
            control = std::make_unique<kcl::Slider>();
        } else {
            control = std::make_unique<kcl::Knob>();
        }
        // Sets the starting position 50, which must answer 0; it differs from the position a new
        // control starts with, which the right-button test reads as 0.
        QCOMPARE(control->message(msg::set_position, 1, 50), 0);
        QCOMPARE(control->message(number, 1, static_cast<std::intptr_t>(second)), result);
        // The reply packs the range as range() does, so one comparison checks both ends.
        QCOMPARE(control->message(msg::get_range, 0, 0), range(minimum, maximum));
        QCOMPARE(control->message(msg::get_position, 0, 0), position);
    }

    // Pressed anywhere, then dragged to a point: the angle around the centre
    // gives the position (range 0..128).
    void dragMapsTheAngle_data() {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("position");
        // Straight up is the middle of the 270-degree scale, 64 of 128, whether reversed or not.
        QTest::newRow("top") << false << QPoint(50, 2) << 64;
        QTest::newRow("top reversed") << true << QPoint(50, 2) << 64;
        // Lower left is the start of the scale and lower right its end; style_reversed swaps them,
        // so a position p becomes 128 - p.
        QTest::newRow("lower left") << false << QPoint(5, 95) << 0;
        QTest::newRow("lower left reversed") << true << QPoint(5, 95) << 128;
        QTest::newRow("lower right") << false << QPoint(95, 95) << 128;
        QTest::newRow("lower right reversed") << true << QPoint(95, 95) << 0;
        // 45 of 270 degrees is 128 * 45 / 270 = 21.3, cut to 21. For right, 225 / 270 * 128 =
        // 106.7 gives 106, and "left reversed" is 128 - 21 = 107.
        QTest::newRow("left") << false << QPoint(2, 50) << 21;  // 45 of 270 degrees
        QTest::newRow("left reversed") << true << QPoint(2, 50) << 107;
        QTest::newRow("right") << false << QPoint(98, 50) << 106;  // 225 of 270
        // The gap at the bottom splits at the vertical line. Straight down and points right of it
        // give the maximum; points left of it give the minimum.
        QTest::newRow("straight down") << false << QPoint(50, 98) << 128;
        QTest::newRow("dead zone right of bottom") << false << QPoint(55, 95) << 128;
        QTest::newRow("dead zone left of bottom") << false << QPoint(45, 95) << 0;
        QTest::newRow("dead zone left reversed") << true << QPoint(45, 95) << 128;
    }
    void dragMapsTheAngle() {
        QFETCH(bool, reversed);
        QFETCH(QPoint, point);
        QFETCH(int, position);
        Dialog dialog;
        auto& knob = dialog.add<kcl::Knob>(knob_area, reversed ? kcl::Knob::style_reversed : 0);
        QVERIFY(dialog.showActive());
        // The press point is not checked; only the point dragged to sets the position.
        QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(50, 30));
        QTest::mouseMove(&knob, point);
        QCOMPARE(knob.position(), position);
        QTest::mouseRelease(&knob, Qt::LeftButton, {}, point);
    }

    void dragNotifiesAndHoldsThePosition() {
        Dialog dialog;
        auto& knob = dialog.add<kcl::Knob>(knob_area, 0, 21);
        QVERIFY(dialog.showActive());
        QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(50, 30));
        QVERIFY(knob.hasFocus());
        // Pressing takes the focus and sends 34 and then 32. takeCodes empties the log, so later
        // checks see only new codes.
        QCOMPARE(dialog.log.takeCodes(), codes({34, 32}));
        // While the drag is under way, the program's setPosition is refused.
        QCOMPARE(knob.setPosition(10), kcl::Result::refused);
        QTest::mouseMove(&knob, QPoint(50, 2));
        QTest::mouseMove(&knob, QPoint(98, 50));
        // Each mouse move sends its own 30.
        QCOMPARE(dialog.log.takeCodes(), codes({30, 30}));
        QTest::mouseRelease(&knob, Qt::LeftButton, {}, QPoint(98, 50));
        QCOMPARE(dialog.log.codes(), codes({31}));
        // Notifications carry the identifier given to add (21) and the sending control.
        QCOMPARE(dialog.log.entries().back().identifier, 21);
        QCOMPARE(dialog.log.entries().back().control, &knob);
        // After the release, setPosition is accepted again.
        QCOMPARE(knob.setPosition(10), kcl::Result::ok);
    }

    void rightButtonDoesNotDrag() {
        Dialog dialog;
        auto& knob = dialog.add<kcl::Knob>(knob_area);
        QVERIFY(dialog.showActive());
        // A right-button press and drag leave the position at its start, 0, and send nothing.
        QTest::mousePress(&knob, Qt::RightButton, {}, QPoint(50, 2));
        QTest::mouseMove(&knob, QPoint(95, 95));
        QTest::mouseRelease(&knob, Qt::RightButton, {}, QPoint(95, 95));
        QCOMPARE(knob.position(), 0);
        QVERIFY(dialog.log.codes().empty());
    }

    void keysMoveThePosition_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("position");
        // Home goes to the middle, rounded up. For 0..5 the middle 2.5 gives 3; for -5..0 the
        // middle -2.5 gives -2.
        QTest::newRow("home rounds the middle up") << 0 << 5 << 0 << int(Qt::Key_Home) << 3;
        QTest::newRow("home on an even span") << 0 << 4 << 0 << int(Qt::Key_Home) << 2;
        QTest::newRow("home below zero") << -5 << 0 << 0 << int(Qt::Key_Home) << -2;
        // Page Up jumps to the maximum and Page Down to the minimum, so -20 for the range
        // -20..128.
        QTest::newRow("page up") << 0 << 128 << 10 << int(Qt::Key_PageUp) << 128;
        QTest::newRow("page down") << -20 << 128 << 10 << int(Qt::Key_PageDown) << -20;
        // Left and Right step by one and stop at the ends of the range.
        QTest::newRow("left") << 0 << 128 << 10 << int(Qt::Key_Left) << 9;
        QTest::newRow("left at the minimum") << 0 << 128 << 0 << int(Qt::Key_Left) << 0;
        QTest::newRow("right") << 0 << 128 << 10 << int(Qt::Key_Right) << 11;
        QTest::newRow("right at the maximum") << 0 << 128 << 128 << int(Qt::Key_Right) << 128;
        QTest::newRow("up is not the knob's") << 0 << 128 << 10 << int(Qt::Key_Up) << 10;
    }
    void keysMoveThePosition() {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, position);
        kcl::Knob knob;
        QCOMPARE(knob.setRange(minimum, maximum), kcl::Result::ok);
        // This result is not checked, because rows that start at 0 ask for the position the knob
        // already has, which the knob refuses.
        knob.setPosition(start);
        // keyClick sends a press and a release straight to the widget, so the knob needs no
        // window.
        QTest::keyClick(&knob, Qt::Key(key));
        QCOMPARE(knob.position(), position);
    }

    void heldKeyNotifiesAndHoldsThePosition() {
        kcl::Knob knob;
        kcl_test::NotificationLog log;
        log.watch(knob);
        QTest::keyPress(&knob, Qt::Key_Right);
        // A first press sends 34 and 30 and moves one step to 1.
        QCOMPARE(log.takeCodes(), codes({34, 30}));
        // Built by hand to set the auto-repeat flag. A repeat sends only 30 and moves one more
        // step, to 2.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&knob, &repeat);
        QCOMPARE(log.takeCodes(), codes({30}));
        QCOMPARE(knob.position(), 2);
        // While the key is held, setPosition is refused; after the release, which sends 31, it is
        // accepted.
        QCOMPARE(knob.setPosition(50), kcl::Result::refused);
        QTest::keyRelease(&knob, Qt::Key_Right);
        QCOMPARE(log.takeCodes(), codes({31}));
        QCOMPARE(knob.setPosition(50), kcl::Result::ok);
        // A key the knob does not use sends nothing.
        QTest::keyClick(&knob, Qt::Key_A);
        QVERIFY(log.codes().empty());
    }

    // A key or button still held when the focus goes would otherwise hold
    // the position against the program for good.
    void focusLossEndsAdjusting_data() {
        QTest::addColumn<bool>("by_mouse");
        QTest::newRow("key") << false;
        QTest::newRow("mouse") << true;
    }
    void focusLossEndsAdjusting() {
        QFETCH(bool, by_mouse);
        Dialog dialog;
        auto& knob = dialog.add<kcl::Knob>(knob_area);
        QVERIFY(dialog.showActive());
        knob.setFocus();
        if (by_mouse) {
            QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(50, 2));
        } else {
            QTest::keyPress(&knob, Qt::Key_PageUp);
        }
        // Drops the codes from the press so that only those caused by losing focus are checked.
        dialog.log.takeCodes();
        dialog.other().setFocus();
        // Moving the focus to the line edit sends 31 and then 33.
        QCOMPARE(dialog.log.codes(), codes({31, 33}));
        QCOMPARE(knob.setPosition(5), kcl::Result::ok);
        // A move after the focus is gone no longer drags, even with the button still down in the
        // mouse case.
        QTest::mouseMove(&knob, QPoint(95, 95));
        QCOMPARE(knob.position(), 5);
        if (by_mouse) QTest::mouseRelease(&knob, Qt::LeftButton, {}, QPoint(95, 95));
        // A late release adds no second 31.
        QCOMPARE(dialog.log.codes(), codes({31, 33}));
    }

    void colourMessagesUseBgrOrder() {
        kcl::Knob knob;
        // Colour messages pack red in the low byte. Teal (0, 128, 128) reads 0x808000, 0x0000FF
        // sets red 255, and 0x123456 reads back as (0x56, 0x34, 0x12).
        QCOMPARE(knob.message(knob_msg::get_first_colour, 0, 0), 0x808000);
        QCOMPARE(knob.firstColour(), QColor(0, 128, 128));
        QCOMPARE(knob.message(knob_msg::get_second_colour, 0, 0), 0);
        QCOMPARE(knob.message(knob_msg::set_first_colour, 1, 0x0000FF), 0);
        QCOMPARE(knob.firstColour(), QColor(255, 0, 0));
        QCOMPARE(knob.message(knob_msg::set_second_colour, 0, 0x123456), 0);
        QCOMPARE(knob.message(knob_msg::get_second_colour, 0, 0), 0x123456);
        QCOMPARE(knob.secondColour(), QColor(0x56, 0x34, 0x12));
    }

    void bitmapAndColourTableMustBeValid() {
        kcl::Knob knob;
        const QPixmap none;
        QPixmap picture(16, 16);
        picture.fill(Qt::blue);
        // A null pointer and a null pixmap are both refused with 5, and no bitmap is kept.
        QCOMPARE(knob.message(knob_msg::set_bitmap, 0, 0), 5);
        QCOMPARE(knob.message(knob_msg::set_bitmap, 0, reinterpret_cast<std::intptr_t>(&none)), 5);
        QCOMPARE(knob.message(knob_msg::get_bitmap, 0, 0), 0);
        QCOMPARE(knob.message(knob_msg::set_bitmap, 0, reinterpret_cast<std::intptr_t>(&picture)), 0);
        const auto* kept = reinterpret_cast<const QPixmap*>(knob.message(knob_msg::get_bitmap, 0, 0));
        QVERIFY(kept);
        // Copies of a QPixmap that share data have the same cacheKey, so the kept bitmap holds the
        // picture given, not a converted one.
        QCOMPARE(kept->cacheKey(), picture.cacheKey());

        const QList<QRgb> empty;
        const QList<QRgb> too_many(257, qRgb(1, 2, 3));
        const QList<QRgb> two{qRgb(255, 0, 0), qRgb(0, 0, 255)};
        QCOMPARE(knob.message(knob_msg::set_colour_table, 0, 0), 5);
        QCOMPARE(knob.message(knob_msg::set_colour_table, 0, reinterpret_cast<std::intptr_t>(&empty)), 5);
        // An empty table and one of 257 entries are both refused with 5; the two-entry table is
        // accepted and reads back equal.
        QCOMPARE(knob.message(knob_msg::set_colour_table, 0, reinterpret_cast<std::intptr_t>(&too_many)), 5);
        QCOMPARE(knob.message(knob_msg::get_colour_table, 0, 0), 0);
        QCOMPARE(knob.message(knob_msg::set_colour_table, 0, reinterpret_cast<std::intptr_t>(&two)), 0);
        QCOMPARE(*reinterpret_cast<const QList<QRgb>*>(knob.message(knob_msg::get_colour_table, 0, 0)), two);
    }

    void paintNotificationsLendThePainter() {
        kcl::Knob knob;
        knob.resize(40, 40);
        std::vector<std::pair<int, std::intptr_t>> seen;
        connect(&knob, &kcl::Control::notified, &knob, [&](int code, int, kcl::Control* control) {
            seen.emplace_back(code, control->message(knob_msg::paint_context, 0, 0));
        });
        knob.grab();
        QVERIFY(seen.empty());
        QCOMPARE(knob.message(knob_msg::paint_notifications, 1, 0), 0);
        // Once enabled, one grab sends 35 and then 36. Both get the same nonzero paint_context,
        // and outside painting it is 0.
        knob.grab();
        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(seen[0].first, 35);
        QCOMPARE(seen[1].first, 36);
        QVERIFY(seen[0].second != 0);
        QCOMPARE(seen[1].second, seen[0].second);
        QCOMPARE(knob.message(knob_msg::paint_context, 0, 0), 0);
    }

    void unknownMessageAnswersZero() {
        kcl::Knob knob;
        // Message numbers the knob does not handle answer 0.
        QCOMPARE(knob.message(0x41C, 1, 1), 0);
        QCOMPARE(knob.message(0x10, 1, 1), 0);
    }
};

// Builds the application object and runs each private slot of KnobTest.
QTEST_MAIN(KnobTest)
#include "knob_test.moc"
