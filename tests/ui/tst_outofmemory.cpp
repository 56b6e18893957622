// Out of memory is the program's own error: with too little address space
// for a valid picture, Next shows "ﾒﾓﾘが不足しています." in the error box, the
// old picture stays, and the program goes on. The limit is set in a child
// run of this same test (setrlimit), so that the runner itself is not held
// to it.

#include "components/Image.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/TestMain.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <sys/resource.h>

using namespace pikora;

namespace {

const char* const kChild = "PIKORA_OUT_OF_MEMORY_CHILD";

// The address space the process has mapped now, in bytes.
qint64 mappedBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// A 54-byte file announcing an 8192 x 4096 32-bit picture: valid (short
// pixel data reads as black) and 128 MiB once decoded.
QByteArray headerOnlyPicture()
{
    QByteArray b("BM");
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b += char(v >> (8 * i));
    };
    auto u16 = [&](quint16 v) {
        b += char(v);
        b += char(v >> 8);
    };
    u32(54);
    u32(0);
    u32(54);
    u32(40);
    u32(8192);
    u32(4096);
    u16(1);
    u16(32);
    for (int i = 0; i < 6; ++i)
        u32(0);
    return b;
}

} // namespace

class TestOutOfMemory : public QObject {
    Q_OBJECT

private slots:
    void nextWithoutMemoryForThePicture()
    {
        if (qEnvironmentVariableIsEmpty(kChild)) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("nextWithoutMemoryForThePicture")});
            QVERIFY(child.waitForFinished(90000));
            const QString output = QString::fromUtf8(child.readAll());
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
            QVERIFY2(output.contains(QStringLiteral("PASS   : TestOutOfMemory::nextWithoutMemoryForThePicture()")),
                qPrintable(output));
            return;
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        test::writeBytes(dir.filePath(QStringLiteral("s_1.bmp")), headerOnlyPicture());
        test::writeSolidBmp(dir.filePath(QStringLiteral("start.bmp")), 16, 10, Qt::red);
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        TForm1 form;
        Form1 = &form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const qint64 title = form.ui.Image1->Picture().cacheKey();
        QVERIFY(!form.ui.Image1->Picture().isNull());

        // Room for everything but the 128 MiB of pixels.
        const rlimit limit {rlim_t(mappedBytes() + 64 * 1024 * 1024), RLIM_INFINITY};
        QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);

        test::ModalWatcher watcher;
        QTest::mouseClick(form.ui.Panel4, Qt::LeftButton);
        QCOMPARE(watcher.seen().size(), std::size_t(1));
        QCOMPARE(watcher.seen()[0].text, QStringLiteral("ﾒﾓﾘが不足しています."));
        QCOMPARE(watcher.seen()[0].icon, QMessageBox::Critical);
        QCOMPARE(form.StepCount, 1);
        QCOMPARE(form.ui.Image1->Picture().cacheKey(), title);
        QCOMPARE(form.grab().toImage().isNull(), false);

        // The program goes on: Back loads the title picture from its file.
        form.ui.Panel2->show();
        QTest::mouseClick(form.ui.Panel2, Qt::LeftButton);
        QCOMPARE(watcher.seen().size(), std::size_t(1));
        QCOMPARE(form.StepCount, 0);
        QCOMPARE(form.ui.Image1->Picture().size(), QSize(16, 10));
        QDir::setCurrent(previous);
        Form1 = nullptr;
    }
};

PIKORA_TEST_MAIN(TestOutOfMemory)
#include "tst_outofmemory.moc"
