#pragma once

#include <QUrl>

#include <functional>

namespace platform {

// Opens an address with the desktop's default action for it, normally the
// web browser. Returns at once; whether the address could be opened is not
// reported.
class ShellOpen {
public:
    using Handler = std::function<void(const QUrl&)>;

    static void Open(const QUrl& url);

    // Routes every later Open to handler instead of the desktop, so that a
    // test can see the address. An empty handler brings the desktop back.
    static void SetHandler(Handler handler);
};

} // namespace platform
