#include "ostrelprocess.h"

#include "harness.h"

#include <QFile>

namespace testing_support {

OstrelProcess::OstrelProcess(QString binary, quint16 loginPort)
    : m_binary(std::move(binary))
    , m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    m_env.insert(QStringLiteral("OSTREL_ROUTER"), QStringLiteral("off"));
    m_env.insert(QStringLiteral("OSTREL_LOGIN_HOST"), QStringLiteral("127.0.0.1"));
    m_env.insert(QStringLiteral("OSTREL_LOGIN_PORT"), QString::number(loginPort));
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

void OstrelProcess::writeSettings(const QByteArray& conf)
{
    QFile settings(m_dir.filePath(QStringLiteral("Tesmarin.conf")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(conf);
}

bool OstrelProcess::start()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_base = findListenBase();
        if (m_base == 0)
            return false;
        m_env.insert(QStringLiteral("OSTREL_LISTEN_BASE"), QString::number(m_base));
        m_process.setProcessEnvironment(m_env);
        m_err.clear();
        m_process.start(m_binary, {});
        if (!m_process.waitForStarted())
            return false;
        const bool listening = waitFor([&] {
            return m_process.state() == QProcess::NotRunning || logLines().contains(QStringLiteral("Sockets Listening"));
        });
        if (!listening || m_process.state() == QProcess::NotRunning)
            return false;
        if (!m_err.contains("Cannot Listen"))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    return false;
}

QByteArray OstrelProcess::standardError()
{
    m_err += m_process.readAllStandardError();
    return m_err;
}

QStringList OstrelProcess::logLines()
{
    QStringList lines = QString::fromLatin1(standardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().contains(QStringLiteral("headless")))
        lines.removeFirst();
    return lines;
}

bool OstrelProcess::terminate(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(timeoutMs))
        return true;
    m_process.kill();
    m_process.waitForFinished(5000);
    return false;
}

} // namespace testing_support
