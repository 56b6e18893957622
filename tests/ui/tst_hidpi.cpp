// The windows at a device pixel ratio above 1 (QT_SCALE_FACTOR, set by the
// test's registration): bold captions stay bold, pictures are drawn from
// their own pixels, and every window tells the window manager its designed
// size as the base of its resize steps.

#include "components/Image.h"
#include "components/Panel.h"
#include "components/PictureCache.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TestMain.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <memory>

using namespace pikora;

namespace {

// Darkness below the button face, summed over rect (in the panel's own
// pixels) of a picture of it drawn at its ratio, per pixel of ratio 1.
double inkPerUnit(const QImage& drawn, const QRect& rect)
{
    const qreal ratio = drawn.devicePixelRatio();
    const QImage rgb = drawn.convertToFormat(QImage::Format_RGB32);
    const auto scaled = [ratio](int v) { return int(std::lround(v * ratio)); };
    const QRect device(QPoint(scaled(rect.left()), scaled(rect.top())),
        QPoint(scaled(rect.right() + 1) - 1, scaled(rect.bottom() + 1) - 1));
    const QRgb face = rgb.pixel(device.topLeft());
    double ink = 0;
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            ink += std::max(0, qRed(face) - qRed(pixel)) + std::max(0, qGreen(face) - qGreen(pixel))
                + std::max(0, qBlue(face) - qBlue(pixel));
        }
    return ink / (ratio * ratio);
}

QImage drawnAtRatioOne(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

// Columns of one pixel, black and white in turn: any averaging turns them grey.
QImage stripes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            total += std::abs(qGray(x.pixel(column, row)) - qGray(y.pixel(column, row)));
    return total / (double(x.width()) * x.height());
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> m_form;
    qreal m_ratio = 1;

private slots:
    void initTestCase()
    {
        m_form = std::make_unique<TForm1>();
        Form1 = m_form.get();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_ratio = m_form->devicePixelRatioF();
        QVERIFY2(m_ratio > 1, "run with QT_SCALE_FACTOR above 1");
    }

    void cleanupTestCase()
    {
        Form1 = nullptr;
        m_form.reset();
    }

    void boldCaptionsStayBold_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("終了 (Exit)") << QStringLiteral("Panel5");
        QTest::newRow("ヘルプ (Help)") << QStringLiteral("Panel3");
        QTest::newRow("次→ (Next)") << QStringLiteral("Panel4");
    }

    void boldCaptionsStayBold()
    {
        QFETCH(QString, panel);
        auto* widget = m_form->findChild<TPanel*>(panel);
        QVERIFY(widget);
        QVERIFY(widget->font().bold());
        // Inside the bevels; Help's caption is what Exit, at its left end, leaves.
        QRect inside = widget->rect().adjusted(3, 3, -3, -3);
        if (widget == m_form->ui.Panel3)
            inside.setLeft(m_form->ui.Panel5->geometry().right() + 3);

        const double atOne = inkPerUnit(drawnAtRatioOne(widget), inside);
        const double bold = inkPerUnit(widget->grab().toImage(), inside);
        QFont font = widget->font();
        font.setBold(false);
        widget->setFont(font);
        const double regular = inkPerUnit(widget->grab().toImage(), inside);
        font.setBold(true);
        widget->setFont(font);

        qInfo("ratio %.2f: ink %.0f bold, %.0f regular, %.0f bold at ratio 1", m_ratio, bold, regular, atOne);
        // Regular has about 0.6 of bold's ink: the measure tells the weights apart.
        QVERIFY2(regular < 0.75 * atOne, "the regular weight is not lighter than bold at ratio 1");
        QVERIFY2(bold > 0.95 * atOne,
            qPrintable(QStringLiteral("bold has %1 of its ink at ratio 1").arg(bold / atOne, 0, 'f', 2)));
    }

    void windowsGiveTheirDesignedSizeAsBase()
    {
        // The window manager's resize steps are the ratio rounded (2 at 1.5),
        // counted from the base size: only from the designed size is it kept.
        // Their content files, so that making them shows no error box.
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        test::writeSolidBmp(folder.filePath(QStringLiteral("ver.bmp")), 20, 20, Qt::red);
        test::writeSolidBmp(folder.filePath(QStringLiteral("s_1.bmp")), 20, 20, Qt::blue);
        test::writeBytes(folder.filePath(QStringLiteral("v_1.txt")), QByteArray("abc"));
        const std::unique_ptr<QWidget> dialogs[]
            = {std::make_unique<TForm2>(), std::make_unique<TAboutBox>(), std::make_unique<TForm4>()};
        QDir::setCurrent(previous);
        const QSize designed[] = {{344, 130}, {320, 170}, {560, 210}};
        QVERIFY(m_form->windowHandle());
        QCOMPARE(m_form->windowHandle()->baseSize(), QSize(304, 226));
        for (int i = 0; i < 3; ++i) {
            dialogs[i]->show();
            QVERIFY(dialogs[i]->windowHandle());
            QCOMPARE(dialogs[i]->windowHandle()->baseSize(), designed[i]);
            dialogs[i]->hide();
        }
    }

    void stretchedPicturesUseTheirOwnPixels()
    {
        if (m_ratio != 2)
            QSKIP("a picture maps pixel for pixel only at ratio 2");
        // A picture of twice the component's size, stretched over it: at ratio
        // 2 each of its pixels is one pixel of the screen.
        const QImage picture = stripes(QSize(160, 100));
        TImage image;
        image.resize(80, 50);
        image.setStretch(true);
        image.setPicture(picture);
        const QImage drawn = image.grab().toImage();
        QCOMPARE(drawn.size(), picture.size());
        QVERIFY2(meanDifference(drawn, picture) < 8, "the picture was drawn from fewer pixels than its own");

        // The ending's kept copy of a frame likewise.
        PictureCache cache;
        const QImage& kept = cache.stretched(picture, picture.rect(), QSize(80, 50), m_ratio);
        QCOMPARE(kept.size(), picture.size());
        QCOMPARE(kept.devicePixelRatio(), m_ratio);
        QVERIFY2(meanDifference(kept, picture) < 8, "the kept frame was made from fewer pixels than its own");
    }
};

PIKORA_TEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
