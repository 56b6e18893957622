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
// (prepareApplication, createWindows, showMainWindow), told apart by their
// probe. The accessibility bridge, which the first caption would bring up, is
// brought up on its own before them, as the floor's is, so the windows'
// figures show only what is theirs. The font list is read, and the first font
// loaded, at the first paint, as in the floor.

#include "Phases.h"
#include "app/Startup.h"
#include "components/Application.h"
#include "ui/Unit1.h"

#include <QAccessible>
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
    pikora::createWindows(application, probe);
    pikora::showMainWindow();
    phases.mark("show");

    pikora::bench::FirstExpose exposed(phases);
    Form1->windowHandle()->installEventFilter(&exposed);
    application.exec();
    pikora::destroyWindows(application);
    return 0;
}
