// Library lifecycle and the class registry: use count, shared drawing
// objects, classes created by name.

#include <QApplication>
#include <QTest>

#include "control_fixture.h"
#include "kcl32.h"

// Runs before any QApplication exists: nothing can be drawn yet.
class WithoutApplicationTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before main constructs the QApplication, so kclInit must return 0 and leave the use
    // count at zero, with no shared drawing objects and no knob class registered.
    void initFailsAndRegistersNothing() {
        QCOMPARE(kclInit(), 0);
        QCOMPARE(kcl::useCount(), 0);
        QVERIFY(!kcl::sharedDrawingObjectsAlive());
        QVERIFY(!kcl::isClassRegistered(kcl::knob_class));
    }
};

// QTest runs these slots in declaration order within one QApplication, so each test sees the
// registry and use count that the earlier ones left.
class LibraryTest : public QObject {
    Q_OBJECT
private slots:
    // Runs first: no class is registered before it.
    void initLeavesAnAlreadyRegisteredClassAlone() {
        // Ignores the style argument and always builds a horizontal slider, so a horizontal result
        // shows that this factory, not a library one, made the control.
        const auto own_slider = [](QWidget& parent, int identifier, std::uint32_t) -> kcl::Control* {
            return new kcl::Slider(&parent, identifier, kcl::Slider::style_horizontal);
        };
        QVERIFY(kcl::registerClass(kcl::slider_class, own_slider));
        // kclInit still succeeds when the slider class is already registered, and it keeps that
        // registration instead of replacing it.
        QCOMPARE(kclInit(), 1);
        QWidget parent;
        auto* slider = qobject_cast<kcl::Slider*>(kcl::createControl(kcl::slider_class, parent, 3, 0));
        QVERIFY(slider);
        QVERIFY(slider->isHorizontal());
        // registerClass refuses a name that is already taken, here the knob registered by kclInit,
        // and the existing factory stays in place.
        QVERIFY(!kcl::registerClass(kcl::knob_class, own_slider));
        QVERIFY(qobject_cast<kcl::Knob*>(kcl::createControl(kcl::knob_class, parent, 4, 0)));
        kclExit();
    }

    void versionIs523() { QCOMPARE(kclVersion(), 523); }

    void classesAreCreatedByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("knob") << QString(kcl::knob_class.data()) << "kcl::Knob";
        QTest::newRow("bargraph") << QString(kcl::bargraph_class.data()) << "kcl::Bargraph";
    }
    void classesAreCreatedByName() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(kclInit(), 1);
        QWidget parent;
        kcl::Control* control = kcl::createControl(name.toStdString(), parent, 1234, 0x13);
        QVERIFY(control);
        QCOMPARE(control->metaObject()->className(), type);
        QCOMPARE(control->parentWidget(), &parent);
        QCOMPARE(control->identifier(), 1234);
        QCOMPARE(control->style(), 0x13u);
        kclExit();
    }

    // Runs with no kclInit active: an unknown name yields nullptr, and registration is refused for
    // an empty name and for a null factory.
    void unknownClassCreatesNothing() {
        QWidget parent;
        QCOMPARE(kcl::createControl("mvanknob", parent, 1), nullptr);
        QVERIFY(!kcl::registerClass("", [](QWidget&, int, std::uint32_t) { return nullptr; }));
        QVERIFY(!kcl::registerClass("kvmixobj", nullptr));
    }

    // Calls nest. The shared drawing objects live while the use count is above zero, and a kclExit
    // at zero leaves the count at zero instead of taking it negative.
    void drawingObjectsLiveUntilTheLastExit() {
        QCOMPARE(kclInit(), 1);
        QCOMPARE(kclInit(), 1);
        QCOMPARE(kcl::useCount(), 2);
        kclExit();
        QCOMPARE(kcl::useCount(), 1);
        QVERIFY(kcl::sharedDrawingObjectsAlive());
        kclExit();
        QCOMPARE(kcl::useCount(), 0);
        QVERIFY(!kcl::sharedDrawingObjectsAlive());
        kclExit();
        QCOMPARE(kcl::useCount(), 0);
    }

    // A dialog still open after the last exit keeps drawing its controls.
    void controlsOutliveTheLastExit() {
        QCOMPARE(kclInit(), 1);
        QWidget parent;
        kcl::Control* bargraph = kcl::createControl(kcl::bargraph_class, parent, 1);
        QVERIFY(bargraph);
        bargraph->resize(60, 12);
        QCOMPARE(bargraph->message(kcl::bargraph_message::set_value, 0, 128), 0);
        kclExit();
        QVERIFY(!kcl::sharedDrawingObjectsAlive());
        // The grab happens after the shared drawing objects are gone, so the colour checks show
        // that the bargraph still paints on its own.
        const QImage image = bargraph->grab().toImage();
        // Track 56 pixels from x = 2; the limit (100 of 128) ends the green part at 40.
        QCOMPARE(image.pixelColor(2 + 41, 6), QColor(232, 0, 0));
        QCOMPARE(image.pixelColor(2 + 37, 6), QColor(0, 208, 0));
    }
};

// Runs the no-application suite first because it must see no QApplication, then builds one for
// LibraryTest; the summed failure counts become the exit status.
int main(int argc, char** argv) {
    WithoutApplicationTest without_application;
    int failures = QTest::qExec(&without_application, argc, argv);
    QApplication application(argc, argv);
    LibraryTest library;
    failures += QTest::qExec(&library, argc, argv);
    return failures;
}

#include "library_test.moc"
