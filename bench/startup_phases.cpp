// Where pikora's start-up goes: the steps of pikora::run (app/Startup.cpp),
// in its order, each timed (Phases.h) from main() on, up to the main window's
// show; then the event loop runs until the window is exposed and first
// painted, when the steps are printed. The program then runs on until its
// window is closed, as pikora does. `pikora-bench-minimal --label --phases`
// times the same steps of the floor program.
//
//   pikora-bench-startup-phases      (from the story folder, under an X server)
//
// Run it under pikora-bench-startup-probe to get the "exec" step (loading
// and static initialisers) as well. The steps are the program's own
// (prepareApplication, createWindows), told apart by their probe. The
// accessibility bridge, which the first caption would bring up, and the first
// Japanese text are brought up on their own before them, as the floor's are,
// so the windows' figures show only what is theirs.

#include "Phases.h"
#include "app/Startup.h"
#include "components/Application.h"
#include "ui/Unit1.h"

#include <QAccessible>
#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <QWindow>

int main(int argc, char** argv)
{
    pikora::bench::Phases phases;
    pikora::TApplication application(argc, argv);
    phases.mark("application");
    (void)QAccessible::isActive();
    phases.mark("accessibility");
    const auto probe = [&phases](const char* step) { phases.mark(step); };
    pikora::prepareApplication(probe);
    {
        // The bar's font, as the windows ask for it (applyDesign): by the
        // design font's installed stand-ins.
        QFont font(QStringLiteral("System"));
        if (const QStringList standIns = QFont::substitutes(font.family()); !standIns.isEmpty())
            font.setFamilies(standIns);
        font.setPixelSize(13);
        font.setBold(true);
        (void)QFontMetrics(font).horizontalAdvance(QStringLiteral("ヘルプ終了次→"));
    }
    phases.mark("first_text");
    pikora::createWindows(application, probe);
    Form1->show();
    phases.mark("show");

    pikora::bench::FirstExpose exposed(phases);
    Form1->windowHandle()->installEventFilter(&exposed);
    application.exec();
    pikora::destroyWindows(application);
    return 0;
}
