#include "app/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <cstdio>

namespace pikora {

namespace {

bool installed(const QStringList& families, const QString& family)
{
    // A family with several foundries is listed once for each, as "name [foundry]".
    const QString withFoundry = family + QStringLiteral(" [");
    for (const QString& listed : families) {
        if (listed.compare(family, Qt::CaseInsensitive) == 0 || listed.startsWith(withFoundry, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

void substituteDesignFonts()
{
    // One look at the installed families, which the first text would fill
    // anyway. Only installed stand-ins are named: a window then asks for them
    // directly (applyDesign), and Qt matches no missing family, which costs
    // a full font sort each time.
    const QStringList families = QFontDatabase::families();
    QStringList japanese;
    for (const QString& family : {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"),
             QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")}) {
        if (installed(families, family))
            japanese.append(family);
    }
    if (japanese.isEmpty()) {
        // The design names stay unresolved, and Qt falls back as for any missing family.
        std::fputs("pikora: no Japanese font is installed (for example fonts-ipafont-gothic); "
                   "Japanese text may not show\n",
            stderr);
        return;
    }
    for (const QString& designed : {QStringLiteral("System"), QStringLiteral("ＭＳ ゴシック")})
        QFont::insertSubstitutions(designed, japanese);
}

} // namespace pikora
