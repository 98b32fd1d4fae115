#include "virtualdisplay.h"

namespace testing_support {

VirtualDisplay::VirtualDisplay()
{
    // -displayfd: the server takes the first free display number and writes
    // it on standard output once it accepts clients. -noreset: without it the
    // server starts over whenever its last client leaves (a test's xwininfo,
    // the tray going away), and refuses the clients that come meanwhile.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("640x480x24")});
    if (!m_server.waitForStarted(5000))
        return;
    while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {
    }
    const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
    if (!number.isEmpty())
        m_name = QLatin1Char(':') + number;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(3000))
            m_server.kill();
        m_server.waitForFinished(3000);
    }
}

} // namespace testing_support
