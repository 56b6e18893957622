// The floor for any Qt Widgets program on this machine: one empty window of
// the main window's designed size, shown, and the event loop.
//
//   pikora-bench-minimal            the empty window
//   pikora-bench-minimal --label    the same with what the main window's bar
//                                   shows: its three Japanese captions, bold,
//                                   13 pixels, in the Japanese font the
//                                   program substitutes for its design font
//                                   (IPAGothic), where the bar has them. This
//                                   adds the font match and load that any
//                                   program showing that text pays.
//   pikora-bench-minimal --scene DIR
//                                   all that the main window shows at start:
//                                   the captions as with --label, and
//                                   DIR/title.bmp stretched over the picture
//                                   area, the window titled "ルミカータ" with
//                                   DIR/icon.bmp as its icon, each the plain
//                                   Qt way (Qt's reader, a QLabel that scales
//                                   its pixmap smoothly).
//   ... --phases                    also times its steps as
//                                   pikora-bench-startup-phases times
//                                   pikora's (Phases.h), and prints them once
//                                   the window is first painted. The
//                                   accessibility bridge, which the first
//                                   caption would bring up, is brought up on
//                                   its own as a step; the font is read and
//                                   loaded at the first paint, as without
//                                   --phases.

#include "Phases.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool label = false, timed = false;
    const char* scene = nullptr;
    for (int i = 1; i < argc; ++i) {
        label = label || std::strcmp(argv[i], "--label") == 0;
        timed = timed || std::strcmp(argv[i], "--phases") == 0;
        if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc)
            scene = argv[++i];
    }
    label = label || scene;
    std::unique_ptr<pikora::bench::Phases> phases;
    if (timed)
        phases = std::make_unique<pikora::bench::Phases>();
    const auto mark = [&phases](const char* step) {
        if (phases)
            phases->mark(step);
    };

    QApplication application(argc, argv);
    mark("application");
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(13);
    font.setBold(true);
    const struct {
        const char16_t* caption;
        int left, width;
    } captions[] = {{u"ヘルプ", 89, 127}, {u"終了", 90, 40}, {u"次→", 216, 87}};
    if (timed) {
        (void)QAccessible::isActive();
        mark("accessibility");
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(304, 226);
    if (label) {
        window.setFont(font);
        for (const auto& [caption, left, width] : captions) {
            auto* text = new QLabel(QString::fromUtf16(caption), &window);
            text->setAlignment(Qt::AlignCenter);
            text->setGeometry(left, 202, width, 23);
        }
    }
    if (scene) {
        const QDir dir(QString::fromLocal8Bit(scene));
        window.setWindowTitle(QStringLiteral("ルミカータ"));
        window.setWindowIcon(QIcon(QPixmap(dir.filePath(QStringLiteral("icon.bmp")))));
        auto* picture = new QLabel(&window);
        picture->setPixmap(QPixmap(dir.filePath(QStringLiteral("title.bmp"))));
        picture->setScaledContents(true);
        picture->setGeometry(0, 0, 305, 201);
        picture->lower();
    }
    mark("widgets");
    window.show();
    mark("show");
    std::unique_ptr<pikora::bench::FirstExpose> exposed;
    if (phases) {
        exposed = std::make_unique<pikora::bench::FirstExpose>(*phases);
        window.windowHandle()->installEventFilter(exposed.get());
    }
    return application.exec();
}
