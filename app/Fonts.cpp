#include "app/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace pikora {

void substituteDesignFonts()
{
    // Named whether installed or not: font matching passes over the missing
    // ones in this order. Asking the font database which are installed would
    // fill it here, before anything needs it; the first text fills it anyway.
    const QStringList japanese = {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"),
        QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")};
    for (const QString& designed : {QStringLiteral("System"), QStringLiteral("ＭＳ ゴシック")})
        QFont::insertSubstitutions(designed, japanese);
    // Whether none is there is told once the event loop runs, from the
    // database the windows' text has filled by then.
    QTimer::singleShot(0, [japanese] {
        const QStringList families = QFontDatabase::families();
        for (const QString& family : japanese) {
            if (families.contains(family, Qt::CaseInsensitive))
                return;
        }
        std::fputs("pikora: no Japanese font is installed (for example fonts-ipafont-gothic); "
                   "Japanese text may not show\n",
            stderr);
    });
}

} // namespace pikora
