// What the controls draw, checked at chosen points in logical pixels (so the
// same checks hold on a high-density screen), and a screenshot of each saved
// under the build folder.

#include <QDir>
#include <QTest>

#include "control_fixture.h"
#include "kcl32.h"

using kcl_test::Dialog;

namespace {

// These are compared exactly with grabbed pixels. The grey is the background outside the knob's
// face, and teal is the knob's first colour by default.
const QColor face_grey(0xC0, 0xC0, 0xC0);
const QColor teal(0, 128, 128);
// The colours of lit bar segments: green below the limit, red above it.
const QColor lit_green(0, 208, 0);
const QColor lit_red(232, 0, 0);

// Grabs a control, checks that the picture has the screen's pixel density
// and saves it as <name>.png (<name>@2x.png on a double-density screen).
QImage screenshot(QWidget& control, const QString& name) {
    // grab renders the widget without showing it, and the pixmap carries the widget's device pixel
    // ratio.
    const QPixmap picture = control.grab();
    const qreal ratio = control.devicePixelRatioF();
    // When QT_SCALE_FACTOR is set, the run is expected to be at double density. qVerify and
    // qCompare are called directly because the QVERIFY and QCOMPARE macros return from the
    // function, and this function returns a QImage.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QTest::qVerify(ratio == 2.0, "ratio == 2", "", __FILE__, __LINE__);
    QTest::qCompare(picture.devicePixelRatio(), ratio, "picture ratio", "ratio", __FILE__, __LINE__);
    // The picture's size is in device pixels: the logical size times the ratio, so a 100 by 100
    // knob grabs as 200 by 200 at 2x.
    QTest::qCompare(picture.size(), control.size() * ratio, "picture size", "size * ratio", __FILE__, __LINE__);
    // mkpath also creates missing parent folders. KCL_SCREENSHOT_DIR must be a string literal,
    // because it is pasted in front of "/%1%2.png".
    QDir().mkpath(KCL_SCREENSHOT_DIR);
    // At ratio 2, arg formats 2.0 as "2", so the file is named <name>@2x.png.
    const QString suffix = ratio == 1.0 ? QString() : QStringLiteral("@%1x").arg(ratio);
    picture.save(QStringLiteral(KCL_SCREENSHOT_DIR "/%1%2.png").arg(name, suffix));
    return picture.toImage();
}

QColor at(const QImage& image, QPointF logical) {
    // Scales the logical point into device pixels and rounds it. At 2x, the logical point (73, 40)
    // reads pixel (146, 80).
    return image.pixelColor((logical * image.devicePixelRatio()).toPoint());
}

// Each check accepts a band of shades rather than one exact colour, so the test can sample pixels
// on drawn lines.
bool isRed(const QColor& colour) { return colour.red() >= 180 && colour.green() <= 80 && colour.blue() <= 80; }
bool isDark(const QColor& colour) { return colour.red() <= 80 && colour.green() <= 80 && colour.blue() <= 80; }

// Scans every pixel for an exact match and stops at the first one. It is used to check that red
// appears only when the value passes the limit.
bool hasColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

}  // namespace

class DrawingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(kclInit(), 1); }
    void cleanupTestCase() { kclExit(); }

    // Position 96 of 0..128 points up and to the right (337.5 degrees);
    // the pointer passes (73, 40) half way out.
    void knobPointerIsRedOnlyWithFocus_data() {
        QTest::addColumn<bool>("focused");
        QTest::newRow("focused") << true;
        QTest::newRow("unfocused") << false;
    }
    void knobPointerIsRedOnlyWithFocus() {
        QFETCH(bool, focused);
        Dialog dialog;
        auto& knob = dialog.add<kcl::Knob>(QRect(10, 10, 100, 100));
        knob.setPosition(96);
        QVERIFY(dialog.showActive());
        // The dialog is shown and active before setFocus, so the focus request can take effect.
        // The next line checks that the focus state really holds, so the colour check is not
        // empty.
        if (focused) knob.setFocus();
        QCOMPARE(knob.hasFocus(), focused);
        const QImage image = screenshot(knob, focused ? "knob_focused" : "knob_unfocused");
        const QColor pointer = at(image, {73, 40});
        QVERIFY2(focused ? isRed(pointer) : isDark(pointer), qPrintable(pointer.name()));
        // (50, 75) lies on the face below the centre, where the first colour is painted.
        QCOMPARE(at(image, {50, 75}), teal);
        // The corner at (3, 3) lies outside the round face, where the grey background shows.
        QCOMPARE(at(image, {3, 3}), face_grey);
        QVERIFY(at(image, {50, 1}).red() < 150);  // the tick at the top of the scale
    }

    void knobFaceFollowsTheColours() {
        kcl::Knob knob;
        knob.resize(100, 100);
        // The first grab paints with the default colours. The second grab then shows that the face
        // is redrawn in the new colour, not reused from the first paint.
        knob.grab();
        knob.setFirstColour(Qt::blue);
        QCOMPARE(at(knob.grab().toImage(), {50, 75}), QColor(Qt::blue));
    }

    void knobBitmapReplacesTheFace_data() {
        QTest::addColumn<bool>("colour_table");
        QTest::addColumn<QColor>("shown");
        // Without a colour table the bitmap is shown in its own colour. With the blue and red
        // table, the same pixels are expected as the table's red entry.
        QTest::newRow("as it is") << false << QColor(250, 10, 10);
        QTest::newRow("in the table's colours") << true << QColor(255, 0, 0);
    }
    void knobBitmapReplacesTheFace() {
        QFETCH(bool, colour_table);
        QFETCH(QColor, shown);
        kcl::Knob knob;
        knob.resize(60, 60);
        QPixmap picture(60, 60);
        picture.fill(QColor(250, 10, 10));
        QCOMPARE(knob.setBitmap(picture), kcl::Result::ok);
        if (colour_table) QCOMPARE(knob.setColourTable({qRgb(0, 0, 255), qRgb(255, 0, 0)}), kcl::Result::ok);
        // (5, 5) is near the corner, outside where a round face would be, so the bitmap covers the
        // whole control.
        QCOMPARE(at(knob.grab().toImage(), {5, 5}), shown);
    }

    void sliderTrackThumbAndText_data() {
        QTest::addColumn<bool>("horizontal");
        QTest::newRow("horizontal") << true;
        QTest::newRow("vertical") << false;
    }
    void sliderTrackThumbAndText() {
        QFETCH(bool, horizontal);
        Dialog dialog;
        // The vertical row sets no horizontal flag but does set style_reversed. Value text is on
        // in both rows.
        const std::uint32_t style =
            kcl::Slider::style_value_text | (horizontal ? kcl::Slider::style_horizontal : kcl::Slider::style_reversed);
        auto& slider = dialog.add<kcl::Slider>(horizontal ? QRect(10, 10, 200, 30) : QRect(10, 10, 34, 200), style);
        kcl::Slider::ValueText text;
        text.background = Qt::yellow;
        QCOMPARE(slider.setValueText(text), kcl::Result::ok);
        slider.setPosition(horizontal ? 40 : 100);
        QVERIFY(dialog.showActive());
        // Focus is set before the grab, and the grip in the middle of the thumb is then expected
        // to be red.
        slider.setFocus();
        const QImage image = screenshot(slider, horizontal ? "slider_horizontal" : "slider_vertical");

        const QRect thumb = slider.thumbRect();
        const QRect track = slider.trackRect();
        // Along the thumb's length the middle is taken as left + width / 2. QRect::center() would
        // land one pixel earlier on even widths, because right() is left + width - 1.
        const QPoint grip = horizontal ? QPoint(thumb.left() + thumb.width() / 2, thumb.center().y())
                                       : QPoint(thumb.center().x(), thumb.top() + thumb.height() / 2);
        QVERIFY2(isRed(at(image, grip)), qPrintable(at(image, grip).name()));
        // Three pixels in from the thumb's corner is its body, drawn in the first colour.
        QCOMPARE(at(image, thumb.topLeft() + QPoint(3, 3)), teal);
        // The groove starts half a thumb into the track, on its middle line.
        const QPoint groove = horizontal ? QPoint(track.left() + thumb.width() / 2 + 1, track.center().y())
                                         : QPoint(track.center().x(), track.top() + thumb.height() / 2 + 1);
        QCOMPARE(at(image, groove), QColor(Qt::black));
        // Five pixels across the track from the groove is already the grey face, so the groove
        // must be narrower than that.
        QCOMPARE(at(image, groove + (horizontal ? QPoint(0, -5) : QPoint(-5, 0))), face_grey);
        // The yellow comes from the ValueText background set before the grab.
        QCOMPARE(at(image, slider.valueTextRect().topLeft() + QPoint(1, 1)), QColor(Qt::yellow));
        // The top-left pixel is the dark edge of the sunken border; the bottom-right pixel is
        // checked as white in the bargraph test below.
        QCOMPARE(at(image, {0, 0}), QColor(0x80, 0x80, 0x80));  // sunken border
    }

    void sliderThumbBitmap() {
        kcl::Slider slider(nullptr, 1, kcl::Slider::style_horizontal);
        slider.resize(100, 20);
        QPixmap picture(4, 4);
        picture.fill(Qt::magenta);
        slider.setThumbBitmap(picture);
        // Only a 4 by 4 magenta picture is given, and its colour is expected at the centre of the
        // thumb rectangle.
        QCOMPARE(at(slider.grab().toImage(), slider.thumbRect().center()), QColor(Qt::magenta));
    }

    // 132 pixels wide: a 128-pixel track from x = 2 for 0..128, limit 100.
    // Segments of 4 pixels are lit in the first 3.
    void bargraphTilesBelowAndAboveTheLimit_data() {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("offsets");  // along the bar from its base
        QTest::addColumn<QList<QColor>>("colours");
        QTest::addColumn<bool>("any_red");
        const QColor black(Qt::black);
        // Value 60 lights up to pixel 60. Offsets 1 and 58 are lit, 3 and 59 are each segment's
        // dark fourth pixel, and 61 lies past the bar.
        QTest::newRow("below_limit") << false << 60 << QList<int>{1, 3, 58, 59, 61}
                                     << QList<QColor>{lit_green, black, lit_green, black, black} << false;
        // 123 rounds down to 120. Offset 97 is below the limit and green, 101 and 118 are above
        // the limit and red, 99 is a gap, and 121 lies past the bar.
        QTest::newRow("above_limit") << false << 123 << QList<int>{97, 99, 101, 118, 121}
                                     << QList<QColor>{lit_green, black, lit_red, lit_red, black} << true;
        QTest::newRow("vertical_below_limit")
            << true << 60 << QList<int>{1, 3, 58, 61} << QList<QColor>{lit_green, black, lit_green, black} << false;
        QTest::newRow("vertical_above_limit")
            << true << 128 << QList<int>{0, 101, 127} << QList<QColor>{lit_green, lit_red, black} << true;
    }
    void bargraphTilesBelowAndAboveTheLimit() {
        QFETCH(bool, vertical);
        QFETCH(int, value);
        QFETCH(QList<int>, offsets);
        QFETCH(QList<QColor>, colours);
        QFETCH(bool, any_red);
        kcl::Bargraph bargraph(nullptr, 1, vertical ? kcl::Bargraph::style_vertical : 0);
        bargraph.resize(vertical ? QSize(20, 132) : QSize(132, 20));
        QCOMPARE(bargraph.setValue(value), kcl::Result::ok);
        // Each row saves its own screenshot, named from the data tag.
        const QImage image = screenshot(bargraph, QStringLiteral("bargraph_") + QTest::currentDataTag());
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            // A vertical bar's base is its bottom row, y = 129, so offset 0 is sampled there and
            // larger offsets go up. A horizontal bar starts at x = 2. The across-axis coordinate
            // 10 is the middle of the 20-pixel width.
            const QPoint point = vertical ? QPoint(10, 129 - offsets[i]) : QPoint(2 + offsets[i], 10);
            QVERIFY2(at(image, point) == colours[i], qPrintable(QString::number(offsets[i])));
        }
        QCOMPARE(hasColour(image, lit_red), any_red);
        QCOMPARE(at(image, {0, 0}), QColor(0x80, 0x80, 0x80));
        QCOMPARE(at(image, QPoint(bargraph.width() - 1, bargraph.height() - 1)), QColor(Qt::white));
    }

    // The on picture is shown up to the value and the off picture after it. At 64, x = 12 shows
    // yellow and x = 102 shows blue; at 120, x = 102 is yellow too.
    void bargraphShowsTheOnBitmapUpToTheValue() {
        kcl::Bargraph bargraph;
        bargraph.resize(132, 20);
        QPixmap off(128, 16);
        off.fill(Qt::blue);
        QPixmap on(128, 16);
        on.fill(Qt::yellow);
        bargraph.setOffBitmap(off);
        bargraph.setOnBitmap(on);
        bargraph.setValue(64);
        QImage image = bargraph.grab().toImage();
        QCOMPARE(at(image, {2 + 10, 10}), QColor(Qt::yellow));
        QCOMPARE(at(image, {2 + 100, 10}), QColor(Qt::blue));
        bargraph.setValue(120);
        image = bargraph.grab().toImage();
        QCOMPARE(at(image, {2 + 100, 10}), QColor(Qt::yellow));
    }
};

// Builds the application object and runs each private slot, as in the bargraph test.
QTEST_MAIN(DrawingTest)
#include "drawing_test.moc"
