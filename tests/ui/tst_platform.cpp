// The platform plug-in asked for at start-up, from the session's variables.

#include "app/Platform.h"

#include <QTest>

using pikora::choosePlatform;

// Checks how the start-up platform is picked from the user's requested value and the DISPLAY and
// WAYLAND_DISPLAY variables, row by row through choice_data and choice. An empty chosen value
// means no platform is forced. selectSetsTheVariable then checks that selectPlatform writes
// QT_QPA_PLATFORM and keeps a value already there.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QByteArray>("requested");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("chosen");

        QTest::newRow("X11 session") << QByteArray() << QByteArray(":0") << QByteArray() << QByteArray("xcb");
        // GNOME, KDE or weston with Xwayland: X first, Wayland if X is gone.
        QTest::newRow("Wayland with Xwayland")
            << QByteArray() << QByteArray(":1") << QByteArray("wayland-0") << QByteArray("xcb;wayland");
        QTest::newRow("Wayland alone") << QByteArray() << QByteArray() << QByteArray("wayland-0")
                                       << QByteArray("wayland");
        // With neither display set, nothing is forced and Qt itself reports that it has no
        // display.
        QTest::newRow("no display: Qt reports it") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        // A requested platform always yields an empty choice, so the user's value is never
        // overridden, even with X present.
        QTest::newRow("user's choice over X")
            << QByteArray("wayland") << QByteArray(":1") << QByteArray("wayland-0") << QByteArray();
        QTest::newRow("user's choice without X")
            << QByteArray("offscreen") << QByteArray() << QByteArray("wayland-0") << QByteArray();
    }

    void choice()
    {
        QFETCH(QByteArray, requested);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, chosen);
        QCOMPARE(choosePlatform(requested, display, wayland), chosen);
    }

    // What main() does with it: the variable as Qt will read it.
    void selectSetsTheVariable()
    {
        qputenv("DISPLAY", ":7");
        // Both cleared so only DISPLAY=":7" counts, which matches the X11 session row and gives
        // xcb.
        qunsetenv("QT_QPA_PLATFORM");
        qunsetenv("WAYLAND_DISPLAY");
        pikora::selectPlatform();
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
        // A value set beforehand must survive a second selectPlatform call unchanged.
        qputenv("QT_QPA_PLATFORM", "minimal");
        pikora::selectPlatform();
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("minimal"));
    }
};

QTEST_APPLESS_MAIN(TestPlatform)
#include "tst_platform.moc"
