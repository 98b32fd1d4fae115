#include "ostrelprocess.h"

#include "harness.h"

#include <QDeadlineTimer>
#include <QFile>

namespace testing_support {

OstrelProcess::OstrelProcess(qint32 listenBase, quint16 loginPort)
    : m_env(QProcessEnvironment::systemEnvironment())
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "OSTREL_UPNP_URL", "OSTREL_NATPMP_GATEWAY"})
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("OSTREL_ROUTER"), QStringLiteral("off"));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_config.path());
    m_env.insert(QStringLiteral("OSTREL_LOGIN_HOST"), QStringLiteral("127.0.0.1"));
    m_env.insert(QStringLiteral("OSTREL_LOGIN_PORT"), QString::number(loginPort));
    m_env.insert(QStringLiteral("OSTREL_LISTEN_BASE"), QString::number(listenBase));
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_err += m_process.readAllStandardError(); });
}

OstrelProcess::~OstrelProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void OstrelProcess::WriteSettings(const QByteArray& strIni)
{
    QFile settings(m_config.filePath(QStringLiteral("Tesmarin.conf")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(strIni);
}

void OstrelProcess::UseUpnpAt(const QString& url)
{
    m_env.remove(QStringLiteral("OSTREL_ROUTER"));
    m_env.insert(QStringLiteral("OSTREL_UPNP_URL"), url);
}

bool OstrelProcess::Start()
{
    m_process.setProcessEnvironment(m_env);
    m_process.start(QStringLiteral(OSTREL_BINARY), {});
    return m_process.waitForStarted()
           && waitFor([&] { return LogLines().contains(QStringLiteral("Sockets Listening")); });
}

QStringList OstrelProcess::LogLines() const
{
    QStringList lines = QString::fromLatin1(m_err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().contains(QStringLiteral("headless")))
        lines.removeFirst();
    return lines;
}

bool OstrelProcess::Terminate(int ms)
{
    m_process.terminate();
    return waitFor([&] { return m_process.state() == QProcess::NotRunning; }, ms);
}

} // namespace testing_support
