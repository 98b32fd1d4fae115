#pragma once

// An X server of its own for one test (Xvfb, no network listener), so that
// the program runs on Qt's xcb platform and its tray speaks D-Bus the way it
// does on a desktop, without any real display.

#include <QProcess>
#include <QString>

namespace testing_support {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // ":N", or empty when Xvfb did not start.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace testing_support
