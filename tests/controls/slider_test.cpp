// Slider: thumb dragging with rounded division and a confined cursor, keys by
// orientation and reversal, style values, value text and bitmaps.

#include <QCursor>
#include <QTest>

#include <array>
#include <cstring>

#include "control_fixture.h"
#include "kcl32.h"

using kcl_test::codes;
using kcl_test::Dialog;
namespace slider_msg = kcl::slider_message;

namespace {

// 136 x 28 pixels of track inside a 1-pixel border; with a 10-pixel thumb
// the thumb travels 126 pixels for the range 0..63: two pixels a step.
constexpr int long_side = 138;
constexpr int short_side = 30;
// Written as style value 5 by addSlider.
constexpr int thumb_length = 10;

// Builds the style from the flags, sizes the slider by orientation, and sets the thumb length
// before the range. Traced: (138 - 2 border - 10 thumb) / 63 steps = 2 pixels a step.
kcl::Slider& addSlider(Dialog& dialog, bool horizontal, bool reversed, std::uint32_t extra_style = 0) {
    const std::uint32_t style =
        (horizontal ? kcl::Slider::style_horizontal : 0) | (reversed ? kcl::Slider::style_reversed : 0) | extra_style;
    const QSize size = horizontal ? QSize(long_side, short_side) : QSize(short_side, long_side);
    auto& slider = dialog.add<kcl::Slider>(QRect(QPoint(20, 20), size), style);
    slider.setStyleValue(5, thumb_length);
    slider.setRange(0, 63);
    return slider;
}

// The point the thumb is held by: half its length from its start.
QPoint thumbCentre(const kcl::Slider& slider) {
    // Uses start + length / 2 rather than QRect::center. For the 10-pixel thumb starting at L,
    // center() gives L + 4 while this gives L + 5.
    const QRect thumb = slider.thumbRect();
    return slider.isHorizontal() ? QPoint(thumb.left() + thumb.width() / 2, thumb.center().y())
                                 : QPoint(thumb.center().x(), thumb.top() + thumb.height() / 2);
}

// Turns a distance into an offset along the slider's own axis.
QPoint along(const kcl::Slider& slider, int distance) {
    return slider.isHorizontal() ? QPoint(distance, 0) : QPoint(0, distance);
}

}  // namespace

class SliderTest : public QObject {
    Q_OBJECT
private slots:
    // One kclInit spans the whole suite, so every slider is created with the library active;
    // cleanupTestCase balances it.
    void initTestCase() { QCOMPARE(kclInit(), 1); }
    void cleanupTestCase() { kclExit(); }

    // Pressed on the thumb's centre and moved along the slider by a distance.
    void dragRoundsTheDivision_data() {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("position");
        // Every row runs for both orientations. At 2 pixels a step, 1 pixel is half a step and
        // rounds up to 1, 3 pixels rounds 1.5 up to 2, and distances past either end clamp to 0 or
        // 63.
        for (const bool horizontal : {true, false}) {
            const char* name = horizontal ? "horizontal" : "vertical";
            QTest::addRow("%s half a step rounds up", name) << horizontal << false << 1 << 1;
            QTest::addRow("%s one and a half steps", name) << horizontal << false << 3 << 2;
            QTest::addRow("%s to the far end", name) << horizontal << false << 126 << 63;
            QTest::addRow("%s past the far end", name) << horizontal << false << 500 << 63;
            QTest::addRow("%s before the start", name) << horizontal << false << -50 << 0;
            // Reversed, position 0 puts the thumb at the far end, so moving back toward the start
            // raises the position: 3 pixels back gives 1, and 126 pixels back reaches 63.
            QTest::addRow("%s reversed", name) << horizontal << true << -3 << 1;
            QTest::addRow("%s reversed to the start", name) << horizontal << true << -126 << 63;
        }
    }
    void dragRoundsTheDivision() {
        QFETCH(bool, horizontal);
        QFETCH(bool, reversed);
        QFETCH(int, distance);
        QFETCH(int, position);
        Dialog dialog;
        kcl::Slider& slider = addSlider(dialog, horizontal, reversed);
        QVERIFY(dialog.showActive());
        const QPoint centre = thumbCentre(slider);
        // Pressing on the exact grip point makes the drag offset zero, so the position read while
        // the button is still held depends only on the distance.
        QTest::mousePress(&slider, Qt::LeftButton, {}, centre);
        QTest::mouseMove(&slider, centre + along(slider, distance));
        QCOMPARE(slider.position(), position);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, centre + along(slider, distance));
    }

    void dragPutsTheCursorOnTheThumbAndKeepsItOnTheTrack() {
        Dialog dialog;
        kcl::Slider& slider = addSlider(dialog, true, false);
        QVERIFY(dialog.showActive());
        const QPoint centre = thumbCentre(slider);
        // Pressed at the thumb's corner, yet the cursor is moved onto the grip point and the
        // slider takes focus; setPosition is refused while the drag lasts.
        QTest::mousePress(&slider, Qt::LeftButton, {}, slider.thumbRect().topLeft());
        QCOMPARE(QCursor::pos(), slider.mapToGlobal(centre));
        QVERIFY(slider.hasFocus());
        QCOMPARE(slider.setPosition(3), kcl::Result::refused);

        // Far outside the widget, the cursor is held at the track's bottom-right corner and the
        // position clamps to 63.
        QTest::mouseMove(&slider, QPoint(400, 90));
        const QRect track = slider.trackRect();
        QCOMPARE(QCursor::pos(), slider.mapToGlobal(QPoint(track.right(), track.bottom())));
        QCOMPARE(slider.position(), 63);
        // 4 pixels right of the original grip point is two steps, so the position is 2.
        QTest::mouseMove(&slider, centre + QPoint(4, 0));
        QCOMPARE(slider.position(), 2);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, centre + QPoint(4, 0));
        // The codes arrive in order: 42 and 44, then two 40s for the two moves that changed the
        // position, then 41 on release.
        QCOMPARE(dialog.log.codes(), codes({42, 44, 40, 40, 41}));
        // With the button released the drag is over, and setPosition is accepted again.
        QCOMPARE(slider.setPosition(3), kcl::Result::ok);
    }

    void pressBesideTheThumbDoesNothing() {
        Dialog dialog;
        kcl::Slider& slider = addSlider(dialog, true, false);
        QVERIFY(dialog.showActive());
        // At position 0 the thumb sits at the left end, so x = 80 misses it: no drag starts, focus
        // is not taken and nothing is logged.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(80, 15));
        QTest::mouseMove(&slider, QPoint(100, 15));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(100, 15));
        QVERIFY(!slider.hasFocus());
        QCOMPARE(slider.position(), 0);
        QVERIFY(dialog.log.codes().empty());
    }

    void keysFollowOrientationAndReversal_data() {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("position");  // from 10 in 0..63; 10 when not handled
        // Page keys jump to an end and arrows step by one. Which end depends on orientation and
        // reversal: page up reaches 63 on a plain horizontal slider but 0 on a plain vertical one.
        // Home gives 32 on 0..63, while End and arrows across the axis are not handled.
        QTest::newRow("horizontal page up goes right") << true << false << int(Qt::Key_PageUp) << 63;
        QTest::newRow("horizontal reversed page up") << true << true << int(Qt::Key_PageUp) << 0;
        QTest::newRow("horizontal page down") << true << false << int(Qt::Key_PageDown) << 0;
        QTest::newRow("vertical page up goes to the top") << false << false << int(Qt::Key_PageUp) << 0;
        QTest::newRow("vertical reversed page up") << false << true << int(Qt::Key_PageUp) << 63;
        QTest::newRow("vertical reversed page down") << false << true << int(Qt::Key_PageDown) << 0;
        QTest::newRow("right") << true << false << int(Qt::Key_Right) << 11;
        QTest::newRow("right reversed") << true << true << int(Qt::Key_Right) << 9;
        QTest::newRow("left") << true << false << int(Qt::Key_Left) << 9;
        QTest::newRow("down") << false << false << int(Qt::Key_Down) << 11;
        QTest::newRow("up reversed") << false << true << int(Qt::Key_Up) << 11;
        QTest::newRow("home") << false << true << int(Qt::Key_Home) << 32;
        QTest::newRow("up on a horizontal slider") << true << false << int(Qt::Key_Up) << 10;
        QTest::newRow("left on a vertical slider") << false << false << int(Qt::Key_Left) << 10;
        QTest::newRow("end") << true << false << int(Qt::Key_End) << 10;
    }
    void keysFollowOrientationAndReversal() {
        QFETCH(bool, horizontal);
        QFETCH(bool, reversed);
        QFETCH(int, key);
        QFETCH(int, position);
        Dialog dialog;
        kcl::Slider& slider = addSlider(dialog, horizontal, reversed);
        // The dialog is never shown; keyClick delivers the key straight to the slider.
        slider.setPosition(10);
        QTest::keyClick(&slider, Qt::Key(key));
        QCOMPARE(slider.position(), position);
        // A handled key changes the position from 10 and logs 44, 40, 41; an unhandled key logs
        // nothing.
        const bool handled = position != 10;
        QCOMPARE(dialog.log.codes(), handled ? codes({44, 40, 41}) : codes({}));
    }

    void styleValuesDefaultAndBlock() {
        // A default-constructed slider with no parent shows the built-in style values.
        kcl::Slider slider;
        const std::array<std::uint32_t, 6> defaults{0xC0C0C0, 0x808080, 0xFFFFFF, 0, 0x808000, 0};
        std::array<std::uint32_t, 6> block{};
        // The first argument acts as a byte count. 23 is less than six 32-bit values (24 bytes)
        // and is refused with 5, and so is a null buffer with the right size.
        QCOMPARE(slider.message(slider_msg::get_style_block, 23, reinterpret_cast<std::intptr_t>(block.data())), 5);
        QCOMPARE(slider.message(slider_msg::get_style_block, 24, 0), 5);
        QCOMPARE(slider.message(slider_msg::get_style_block, 24, reinterpret_cast<std::intptr_t>(block.data())), 0);
        QCOMPARE(block, defaults);
        QCOMPARE(slider.message(slider_msg::get_border_width, 0, 0), 1);

        const std::array<std::uint32_t, 6> mine{1, 2, 3, 4, 5, 6};
        // Unlike the getter, set_style_block accepts 1 as its first argument and still takes all
        // six values; only the null pointer is refused.
        QCOMPARE(slider.message(slider_msg::set_style_block, 1, 0), 5);
        QCOMPARE(slider.message(slider_msg::set_style_block, 1, reinterpret_cast<std::intptr_t>(mine.data())), 0);
        QCOMPARE(slider.styleValues(), mine);
        // Index 6 is one past the six style values.
        QCOMPARE(slider.setStyleValue(6, 1), kcl::Result::bad_argument);
    }

    void styleValueMessagesPair_data() {
        QTest::addColumn<std::uint32_t>("set");
        QTest::addColumn<std::uint32_t>("get");
        QTest::addColumn<int>("index");
        // Each set/get pair addresses one of the style indices 0 to 4.
        QTest::newRow("0") << slider_msg::set_style_0 << slider_msg::get_style_0 << 0;
        QTest::newRow("1") << slider_msg::set_style_1 << slider_msg::get_style_1 << 1;
        QTest::newRow("2") << slider_msg::set_style_2 << slider_msg::get_style_2 << 2;
        QTest::newRow("3") << slider_msg::set_style_3 << slider_msg::get_style_3 << 3;
        QTest::newRow("4") << slider_msg::set_style_4 << slider_msg::get_style_4 << 4;
    }
    void styleValueMessagesPair() {
        QFETCH(std::uint32_t, set);
        QFETCH(std::uint32_t, get);
        QFETCH(int, index);
        kcl::Slider slider;
        // The setter takes the value from the last argument, with 1 before it; the getter returns
        // the value itself.
        QCOMPARE(slider.message(set, 1, 0xABCDEF), 0);
        QCOMPARE(slider.message(get, 0, 0), 0xABCDEF);
        QCOMPARE(slider.styleValue(std::size_t(index)), 0xABCDEFu);
    }

    void borderAndReversedMessages() {
        kcl::Slider slider(nullptr, 1, kcl::Slider::style_reversed);
        QCOMPARE(slider.message(slider_msg::get_reversed, 0, 0), 1);
        // set_reversed with 0 clears the reversed style given at construction.
        QCOMPARE(slider.message(slider_msg::set_reversed, 0, 0), 0);
        QVERIFY(!slider.isReversed());
        // A negative width is refused with 5. A width of 3 insets the track 3 pixels on every
        // side, so 100 x 20 leaves 94 x 14 at (3, 3).
        QCOMPARE(slider.message(slider_msg::set_border_width, 0, -1), 5);
        QCOMPARE(slider.message(slider_msg::set_border_width, 0, 3), 0);
        QCOMPARE(slider.message(slider_msg::get_border_width, 0, 0), 3);
        slider.resize(100, 20);
        QCOMPARE(slider.trackRect(), QRect(3, 3, 94, 14));
    }

    void valueTextFormatMustBeMeasurable_data() {
        // Accepted formats hold exactly one integer conversion, with flags, a width of 4 and %%
        // for a literal percent allowed. No conversion, two conversions, a string, a length
        // modifier, a width of 100 or a trailing lone percent each return 4.
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("result");
        QTest::newRow("default") << "%i" << 0;
        QTest::newRow("flags, width and words") << "%+04d dB 100%%" << 0;
        QTest::newRow("no conversion") << "level" << 4;
        QTest::newRow("two conversions") << "%i/%i" << 4;
        QTest::newRow("string") << "%s" << 4;
        QTest::newRow("long") << "%li" << 4;
        QTest::newRow("wide") << "%100i" << 4;
        QTest::newRow("lone percent") << "50%" << 4;
    }
    void valueTextFormatMustBeMeasurable() {
        QFETCH(QString, format);
        QFETCH(int, result);
        kcl::Slider slider;
        kcl::Slider::ValueText text;
        text.format = format;
        text.background = Qt::yellow;
        QCOMPARE(slider.message(slider_msg::set_value_text, 0, reinterpret_cast<std::intptr_t>(&text)), result);
        kcl::Slider::ValueText copy;
        // A refused set stores nothing of the record: the background falls back to C0C0C0 along
        // with the format.
        QCOMPARE(slider.message(slider_msg::get_value_text, 0, reinterpret_cast<std::intptr_t>(&copy)), 0);
        QCOMPARE(copy.format, result == 0 ? format : QString("%i"));
        QCOMPARE(copy.background, result == 0 ? QColor(Qt::yellow) : QColor(0xC0, 0xC0, 0xC0));
    }

    void valueTextTakesTheFarEnd_data() {
        QTest::addColumn<bool>("horizontal");
        QTest::newRow("horizontal") << true;
        QTest::newRow("vertical") << false;
    }
    void valueTextTakesTheFarEnd() {
        QFETCH(bool, horizontal);
        Dialog dialog;
        kcl::Slider& slider = addSlider(dialog, horizontal, false, kcl::Slider::style_value_text);
        // At 63 the thumb reaches the far end, and the value text takes the strip just beyond it,
        // inside the 1-pixel border, on whichever axis the slider runs.
        slider.setPosition(63);
        const QRect text = slider.valueTextRect();
        const QRect thumb = slider.thumbRect();
        QVERIFY(!text.isEmpty());
        QVERIFY(slider.rect().adjusted(1, 1, -1, -1).contains(text));
        if (horizontal) {
            QCOMPARE(thumb.right() + 1, text.left());
        } else {
            QCOMPARE(thumb.bottom() + 1, text.top());
        }
    }

    void bitmapMessages() {
        kcl::Slider slider;
        QPixmap picture(8, 8);
        picture.fill(Qt::green);
        for (const auto& [set, get] : {std::pair{slider_msg::set_thumb_bitmap, slider_msg::get_thumb_bitmap},
                                       std::pair{slider_msg::set_track_bitmap, slider_msg::get_track_bitmap}}) {
            // Each bitmap starts unset, and setting it with a null pointer clears it again.
            QCOMPARE(slider.message(get, 0, 0), 0);
            QCOMPARE(slider.message(set, 0, reinterpret_cast<std::intptr_t>(&picture)), 0);
            const auto* kept = reinterpret_cast<const QPixmap*>(slider.message(get, 0, 0));
            QVERIFY(kept);
            // A matching cache key shows the kept pixmap shares the given pixmap's data.
            QCOMPARE(kept->cacheKey(), picture.cacheKey());
            QCOMPARE(slider.message(set, 0, 0), 0);
            QCOMPARE(slider.message(get, 0, 0), 0);
        }
    }

    void paintNotifications() {
        kcl::Slider slider;
        slider.resize(60, 20);
        std::vector<std::pair<int, std::intptr_t>> seen;
        // The context is read inside each notification, while painting is under way.
        connect(&slider, &kcl::Control::notified, &slider, [&](int code, int, kcl::Control* control) {
            seen.emplace_back(code, control->message(slider_msg::paint_context, 0, 0));
        });
        // Paint notifications stay off until enabled with 1; grab then paints once, giving 45
        // followed by 46.
        QCOMPARE(slider.message(slider_msg::paint_notifications, 1, 0), 0);
        slider.grab();
        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(seen[0].first, 45);
        QCOMPARE(seen[1].first, 46);
        QVERIFY(seen[0].second != 0);
        // Outside painting the context reads 0, so the nonzero value seen at 45 belonged to the
        // paint in progress.
        QCOMPARE(slider.message(slider_msg::paint_context, 0, 0), 0);
    }
};

// QTEST_MAIN creates the application object before running the suite.
QTEST_MAIN(SliderTest)
#include "slider_test.moc"
