/*
 * Makes the four windows through createWindows on the application object, copies the globals that
 * call sets, shows and activates the main window, and warns if activation times out. The
 * destructor calls destroyWindows.
 */
#include "tests/support/Windows.h"

#include "app/Startup.h"
#include "components/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

#include <QTest>

namespace pikora::test {

Windows::Windows()
{
    createWindows(*Application());
    form1 = Form1;
    form2 = Form2;
    about = AboutBox;
    form4 = Form4;
    form1->show();
    QApplication::setActiveWindow(form1);
    if (!QTest::qWaitForWindowActive(form1))
        qWarning("the main window did not become active");
}

Windows::~Windows()
{
    destroyWindows(*Application());
}

} // namespace pikora::test
