#include "eventpump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace platform {

void WaitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace platform
