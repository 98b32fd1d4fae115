#include "shellopen.h"

#include <QDesktopServices>

namespace platform {

namespace {

ShellOpen::Handler& handler()
{
    static ShellOpen::Handler instance;
    return instance;
}

} // namespace

void ShellOpen::Open(const QUrl& url)
{
    if (handler()) {
        handler()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void ShellOpen::SetHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace platform
