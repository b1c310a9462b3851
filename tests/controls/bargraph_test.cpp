// Level bar: messages, and that a new value repaints only the strip between
// the old and the new bar end.

#include <QPaintEvent>
#include <QTest>

#include "control_fixture.h"
#include "kcl32.h"

namespace bar_msg = kcl::bargraph_message;

namespace {

// Collects the areas a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // The recorder has no parent. In these tests it is declared after the widget, so it is
    // destroyed first, and Qt drops a destroyed object from a widget's event filters.
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    const QRegion& painted() const { return painted_; }
    // Emptying the region lets a test ignore the paint from showing the widget and look only at
    // what a later change repaints.
    void clear() { painted_ = QRegion(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Each paint event's region is joined to the running QRegion, so a change painted in
        // several events still compares as one area. Returning false lets the widget paint as
        // usual, so grabs taken later show the real picture.
        if (event->type() == QEvent::Paint) painted_ += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QRegion painted_;
};

// Packs two values into one message argument: low in the lower 16 bits, high in the upper 16. The
// masks keep the two's-complement bits of negative values; range(-60, -10) gives 0xFFF6 << 16 |
// 0xFFC4.
std::intptr_t range(int low, int high) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) | std::uint32_t(low & 0xFFFF));
}

}  // namespace

class BargraphTest : public QObject {
    Q_OBJECT
private slots:
    // Every test in the class runs between this kclInit, which must answer 1, and the kclExit in
    // cleanupTestCase.
    void initTestCase() { QCOMPARE(kclInit(), 1); }
    void cleanupTestCase() { kclExit(); }

    void messages_data() {
        QTest::addColumn<std::uint32_t>("number");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("limit");
        // Every row starts at range 0..128, value 20, limit 100.
        QTest::newRow("range 10..10 refused") << bar_msg::set_range << qint64(range(10, 10)) << 1 << 0 << 20 << 100;
        // 50..150 lifts the value 20 to the new minimum 50; the limit 100 still lies inside the
        // range and stays.
        QTest::newRow("range clamps the value") << bar_msg::set_range << qint64(range(50, 150)) << 0 << 50 << 50 << 100;
        // Both halves are read as signed 16-bit numbers, so -60..-10 is accepted and the value 20
        // drops to the new top, -10.
        QTest::newRow("signed range") << bar_msg::set_range << qint64(range(-60, -10)) << 0 << -60 << -10 << 100;
        QTest::newRow("limit above") << bar_msg::set_limit << qint64(129) << 3 << 0 << 20 << 100;
        QTest::newRow("limit below") << bar_msg::set_limit << qint64(-1) << 3 << 0 << 20 << 100;
        // The top of the range itself, 128, is a valid limit.
        QTest::newRow("limit") << bar_msg::set_limit << qint64(128) << 0 << 0 << 20 << 128;
        QTest::newRow("same value refused") << bar_msg::set_value << qint64(20) << 2 << 0 << 20 << 100;
        QTest::newRow("value above") << bar_msg::set_value << qint64(129) << 2 << 0 << 20 << 100;
        // The low 32 bits of -2^40 are 0, which is a valid value, so result 2 shows that the whole
        // argument is checked rather than truncated.
        QTest::newRow("value beyond 32 bits") << bar_msg::set_value << -(qint64(1) << 40) << 2 << 0 << 20 << 100;
        QTest::newRow("value") << bar_msg::set_value << qint64(0) << 0 << 0 << 0 << 100;
    }
    void messages() {
        QFETCH(std::uint32_t, number);
        QFETCH(qint64, second);
        QFETCH(int, result);
        QFETCH(int, minimum);
        QFETCH(int, value);
        QFETCH(int, limit);
        kcl::Bargraph bargraph;
        // Puts the value at 20 before each row. This lets rows test refusing the same value and
        // clamping, and it must answer 0 for the row to mean anything.
        QCOMPARE(bargraph.message(bar_msg::set_value, 0, 20), 0);
        QCOMPARE(bargraph.message(number, 0, static_cast<std::intptr_t>(second)), result);
        QCOMPARE(bargraph.minimum(), minimum);
        QCOMPARE(bargraph.value(), value);
        QCOMPARE(bargraph.limit(), limit);
    }

    // A 128-pixel track (range 0..128): the bar is the value rounded down
    // to 4 pixels long.
    void newValueRepaintsOnlyTheChangedStrip_data() {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("strip_start");  // pixels from the bar's base
        QTest::addColumn<int>("strip_length");
        QTest::newRow("growing") << false << 0 << 42 << 0 << 40;
        // 42 draws a 40-pixel bar and 21 draws a 20-pixel bar, so only pixels 20 to 39 change.
        QTest::newRow("shrinking") << false << 42 << 21 << 20 << 20;
        // 41 and 43 both round down to 40, so the bar looks the same and nothing should repaint.
        QTest::newRow("within one segment") << false << 41 << 43 << 0 << 0;
        QTest::newRow("growing up") << true << 8 << 100 << 8 << 92;
        QTest::newRow("shrinking down") << true << 128 << 0 << 0 << 128;
    }
    void newValueRepaintsOnlyTheChangedStrip() {
        QFETCH(bool, vertical);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, strip_start);
        QFETCH(int, strip_length);
        kcl::Bargraph bargraph(nullptr, 1, vertical ? kcl::Bargraph::style_vertical : 0);
        // 132 pixels hold the 128-pixel track plus a 2-pixel border at each end, which is where
        // the 2 in the strip rectangles comes from.
        bargraph.resize(vertical ? QSize(20, 132) : QSize(132, 20));
        bargraph.setValue(from);
        PaintRecorder recorder(bargraph);
        bargraph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bargraph));
        // Waits for the first paint to arrive before clearing. Otherwise a late exposure paint
        // would be counted as part of the strip.
        QTRY_VERIFY(!recorder.painted().isEmpty());
        recorder.clear();

        QCOMPARE(bargraph.setValue(to), kcl::Result::ok);
        // A vertical bar grows up from its base at y = 130, which is 2 + 128. For "growing up" the
        // strip is QRect(2, 130 - 8 - 92, 16, 92), which is QRect(2, 30, 16, 92).
        const QRect strip = vertical ? QRect(2, 130 - strip_start - strip_length, 16, strip_length)
                                     : QRect(2 + strip_start, 2, strip_length, 16);
        if (strip_length == 0) {
            // When nothing should repaint there is no event to wait for, so the test waits 30 ms
            // and then checks that none came.
            QTest::qWait(30);
            QVERIFY(recorder.painted().isEmpty());
        } else {
            QTRY_COMPARE(recorder.painted(), QRegion(strip));
        }
        // The strip joins the old picture seamlessly: the same as drawn whole.
        kcl::Bargraph whole(nullptr, 1, bargraph.style());
        whole.resize(bargraph.size());
        whole.setValue(to);
        QCOMPARE(bargraph.grab().toImage(), whole.grab().toImage());
    }

    // Changing the limit or the range is expected to repaint the whole widget rectangle, not a
    // strip.
    void rangeAndLimitRepaintEverything() {
        kcl::Bargraph bargraph;
        bargraph.resize(132, 20);
        PaintRecorder recorder(bargraph);
        bargraph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bargraph));
        QTRY_VERIFY(!recorder.painted().isEmpty());
        recorder.clear();
        QCOMPARE(bargraph.setLimit(50), kcl::Result::ok);
        QTRY_COMPARE(recorder.painted(), QRegion(bargraph.rect()));
        recorder.clear();
        QCOMPARE(bargraph.setRange(0, 10), kcl::Result::ok);
        QTRY_COMPARE(recorder.painted(), QRegion(bargraph.rect()));
    }

    // Paint notifications are off until paint_notifications is sent with 1. After that, one grab
    // sends 50 and then 51. During a paint, paint_context answers nonzero; outside painting it
    // answers 0.
    void paintNotifications() {
        kcl::Bargraph bargraph;
        bargraph.resize(60, 12);
        std::vector<std::pair<int, std::intptr_t>> seen;
        connect(&bargraph, &kcl::Control::notified, &bargraph, [&](int code, int, kcl::Control* control) {
            seen.emplace_back(code, control->message(bar_msg::paint_context, 0, 0));
        });
        bargraph.grab();
        QVERIFY(seen.empty());
        QCOMPARE(bargraph.message(bar_msg::paint_notifications, 1, 0), 0);
        bargraph.grab();
        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(seen[0].first, 50);
        QCOMPARE(seen[1].first, 51);
        QVERIFY(seen[0].second != 0);
        QCOMPARE(bargraph.message(bar_msg::paint_context, 0, 0), 0);
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs each private slot. The
// moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(BargraphTest)
#include "bargraph_test.moc"
