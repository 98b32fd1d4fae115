#include "ui/programinfo.h"

#include <QGuiApplication>

namespace ui {

void SetApplicationIdentity()
{
    QCoreApplication::setApplicationName(AppTitle.toString());
    QCoreApplication::setApplicationVersion(ProgramVersion.toString());
    // Wayland compositors and session managers match windows to the desktop
    // entry (and so to the installed icon) by this name.
    QGuiApplication::setDesktopFileName(ApplicationId.toString());
}

} // namespace ui
