/*
 * Chooses the Qt platform before the application object exists, then returns run()'s exit code.
 */
#include "app/Platform.h"
#include "app/Startup.h"
#include "components/Application.h"

int main(int argc, char** argv)
{
    pikora::selectPlatform();
    pikora::TApplication application(argc, argv);
    return pikora::run(application);
}
