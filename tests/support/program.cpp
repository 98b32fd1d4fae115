#include "program.h"

#include "harness.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testing_support {

Program::Program(quint16 loginPort, const QString& runtimeDir)
    : env(QProcessEnvironment::systemEnvironment())
    , base(findListenBase())
    , m_runtimeDir(runtimeDir.isEmpty() ? m_dir.path() : runtimeDir)
{
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    // The home's cache is the last place of the one-instance lock: never
    // the tester's own.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    // No router is asked anything unless a test names a fake one.
    env.insert(QStringLiteral("OSTREL_ROUTER"), QStringLiteral("off"));
    env.remove(QStringLiteral("OSTREL_UPNP_URL"));
    env.remove(QStringLiteral("OSTREL_NATPMP_GATEWAY"));
    env.insert(QStringLiteral("OSTREL_LOGIN_HOST"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("OSTREL_LOGIN_PORT"), QString::number(loginPort));
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_err += m_process.readAllStandardError(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_out += m_process.readAllStandardOutput(); });
}

Program::~Program()
{
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
#ifdef Q_OS_UNIX
    for (const int fd : m_unreadPipe)
        if (fd >= 0)
            ::close(fd);
#endif
}

QString Program::binary()
{
    return QStringLiteral(OSTREL_BINARY);
}

bool Program::start(bool waitListening)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        env.insert(QStringLiteral("OSTREL_LISTEN_BASE"), QString::number(base));
        m_process.setProcessEnvironment(env);
#ifdef Q_OS_UNIX
        if (unreadStandardError && m_unreadPipe[0] < 0 && ::pipe2(m_unreadPipe, O_CLOEXEC) != 0)
            return false;
        if (openFileLimit > 0 || unreadStandardError || inChild) {
            // Runs in the child between fork and exec, after QProcess has
            // set up its channels: the pipe then takes the place of its
            // standard error channel.
            m_process.setChildProcessModifier([limit = rlim_t(openFileLimit), unread = m_unreadPipe[1],
                                               setUp = inChild] {
                if (limit > 0) {
                    const rlimit both{limit, limit};
                    ::setrlimit(RLIMIT_NOFILE, &both);
                }
                if (unread >= 0)
                    ::dup2(unread, STDERR_FILENO);
                if (setUp && !setUp())
                    ::_exit(127);
            });
        }
#endif
        m_err.clear();
        m_out.clear();
        m_process.start(QStringLiteral(OSTREL_BINARY), arguments);
        if (!m_process.waitForStarted())
            return false;
        if (!waitListening)
            return true;
        if (unreadStandardError) {
            // The five ports are opened one after another before anything
            // else runs; the last one is a redirect slot, not yet assigned,
            // so a probe of it makes no channel.
            return waitFor([&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, quint16(base + 4));
                return probe.waitForConnected(200) || !running();
            }) && running();
        }
        if (!waitForLine(QStringLiteral("Sockets Listening")))
            return false;
        // A base found free can be taken by another process before the
        // program binds it: then it says so, and runs again on another base.
        if (!m_err.contains("Cannot Listen"))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        base = findListenBase();
    }
    return false;
}

void Program::writeSettings(const QByteArray& conf)
{
    QFile settings(m_dir.filePath(QStringLiteral("Tesmarin.conf")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(conf);
}

QStringList Program::logLines() const
{
    QStringList lines = err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().contains(QStringLiteral("headless")))
        lines.removeFirst();
    QStringList texts;
    for (const QString& line : std::as_const(lines)) {
        if (line.startsWith(u' '))
            continue; // a failure's detail
        texts << (timeStamp().match(line).hasMatch() ? line.mid(9) : line);
    }
    return texts;
}

QStringList Program::details() const
{
    QStringList found;
    for (const QString& line : err().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(QStringLiteral("    ")))
            found << line.mid(4);
    return found;
}

const QRegularExpression& Program::timeStamp()
{
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    return stamp;
}

bool Program::waitForLine(const QString& line, int timeoutMs)
{
    return waitFor([&] { return logLines().contains(line) || !running(); }, timeoutMs) && logLines().contains(line);
}

bool Program::waitForExit(int timeoutMs)
{
    if (!waitFor([&] { return !running(); }, timeoutMs))
        return false;
    // What it wrote just before it ended may not have been read yet.
    m_err += m_process.readAllStandardError();
    m_out += m_process.readAllStandardOutput();
    return true;
}

#ifndef Q_OS_WIN
void playThroughProgram(const QByteArray& settings, const Scenario& scenario,
                        const std::function<void(const Program&)>& started)
{
    FakeServer login;
    Program ostrel(login.port());
    ostrel.writeSettings(settings);
    ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();
    if (started)
        started(ostrel);
    scenario(ostrel.base, login, [&] { return ostrel.logLines(); });
    ::kill(pid_t(ostrel.pid()), SIGTERM);
    EXPECT_TRUE(ostrel.waitForExit());
    EXPECT_EQ(ostrel.exitCode(), 0);
}
#endif

} // namespace testing_support
