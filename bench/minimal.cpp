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

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    const bool label = argc > 1 && std::strcmp(argv[1], "--label") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(304, 226);
    if (label) {
        QFont font(QStringLiteral("IPAGothic"));
        font.setPixelSize(13);
        font.setBold(true);
        window.setFont(font);
        const struct {
            const char16_t* caption;
            int left, width;
        } captions[] = {{u"ヘルプ", 89, 127}, {u"終了", 90, 40}, {u"次→", 216, 87}};
        for (const auto& [caption, left, width] : captions) {
            auto* text = new QLabel(QString::fromUtf16(caption), &window);
            text->setAlignment(Qt::AlignCenter);
            text->setGeometry(left, 202, width, 23);
        }
    }
    window.show();
    return application.exec();
}
