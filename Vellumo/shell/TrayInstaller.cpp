/*
 * Runs the shell's optional tray hook and returns whether there was one to run.
 */
#include "shell/TrayInstaller.h"

#include "shell/AppController.h"

namespace vellumo {

bool TrayInstaller::menuBar(AppController& app)
{
    if (app.env_.shell.makeMenuBar) app.env_.shell.makeMenuBar();
    return static_cast<bool>(app.env_.shell.makeMenuBar);
}

} // namespace vellumo
