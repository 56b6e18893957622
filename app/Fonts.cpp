#include "app/Fonts.h"

#include "components/Design.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

#include <cstdio>

namespace pikora {

namespace {

const QStringList& japaneseFamilies()
{
    static const QStringList families = {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"),
        QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")};
    return families;
}

const QString designFamilies[] = {QStringLiteral("System"), QStringLiteral("ＭＳ ゴシック")};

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
    // Named whether installed or not: font matching passes over the missing
    // ones in this order. Which are installed is asked when text is first
    // drawn (resolveDesignFonts).
    for (const QString& designed : designFamilies)
        QFont::insertSubstitutions(designed, japaneseFamilies());
}

void resolveDesignFonts()
{
    // The font list, which the first text would read anyway.
    const QStringList families = QFontDatabase::families();
    QStringList japanese;
    for (const QString& family : japaneseFamilies()) {
        if (installed(families, family))
            japanese.append(family);
    }
    for (const QString& designed : designFamilies) {
        QFont::removeSubstitutions(designed);
        // A design family that is installed is drawn as designed.
        if (!installed(families, designed))
            QFont::insertSubstitutions(designed, japanese);
    }
    if (japanese.isEmpty()) {
        // The design names stay, and Qt falls back as for any missing family.
        std::fputs("pikora: no Japanese font is installed (for example fonts-ipafont-gothic); "
                   "Japanese text may not show\n",
            stderr);
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        askForStandIns(window);
}

} // namespace pikora
