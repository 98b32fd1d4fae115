#pragma once

// The real ostrel program run as a child process: headless, its login slot
// on a loopback fake, its settings and runtime files in a directory of its
// own, its standard error collected.

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace testing_support {

class FakeServer;

class Program {
public:
    // runtimeDir: the XDG_RUNTIME_DIR (where the per-user instance lives);
    // empty means a fresh one of this object's own.
    Program(quint16 loginPort, const QString& runtimeDir = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Set before start.
    QProcessEnvironment env;
    QStringList arguments;
    qint32 base = 0;
    // The program's limit on open files, soft and hard alike; 0 leaves the
    // one it inherits.
    int openFileLimit = 0;
    // Standard error goes into a pipe that nothing ever reads (Linux only):
    // err() and the log lines then stay empty, and start() knows the program
    // listens once its last listening port takes a connection, not by its
    // "Sockets Listening" line.
    bool unreadStandardError = false;
    // Runs in the child between fork and exec, after the settings above
    // (Linux only; async-signal-safe calls only): the test's own setting of
    // the program's surroundings, a mount namespace, a seccomp filter. When
    // it fails, the child exits with status 127 before the program starts.
    std::function<bool()> inChild;

    // Starts the program; with waitListening, returns only once it has
    // logged "Sockets Listening" (false when it did not within the wait) on
    // all five of its ports, moving base on when another process took one.
    bool start(bool waitListening = true);
    // The path of the program that start runs.
    static QString binary();
    // Writes the settings file ("[Ostrel]\nReplacePort=...\n") before the start.
    void writeSettings(const QByteArray& conf);
    // What it wrote on standard error, all of it.
    QString err() const { return QString::fromLocal8Bit(m_err); }
    // What it wrote on standard output, all of it.
    QString out() const { return QString::fromLocal8Bit(m_out); }
    // Its log lines: standard error without the first line about running
    // headless, without the time in front of each line and without the
    // indented details of failures.
    QStringList logLines() const;
    // The indented details that follow failure lines, without their indent.
    QStringList details() const;
    // The time in front of a log line on standard error, "hh:mm:ss ".
    static const QRegularExpression& timeStamp();
    bool waitForLine(const QString& line, int timeoutMs = 10000);
    // Waits for the end of the run; false if it still runs after timeoutMs.
    bool waitForExit(int timeoutMs = 10000);
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString runtimeDir() const { return m_runtimeDir; }

private:
    QTemporaryDir m_dir;
    QString m_runtimeDir;
    QProcess m_process;
    QByteArray m_err;
    QByteArray m_out;
    // The pipe of unreadStandardError: its read end stays open, unread, for
    // as long as the program may write to it.
    int m_unreadPipe[2] = {-1, -1};
};

#ifndef Q_OS_WIN
// A scenario of a client and its servers, played against the relay: it gets
// the relay's first port, the fake login server the relay's login slot
// leads to, and the relay's log lines so far.
using Scenario = std::function<void(qint32 base, FakeServer& login, const std::function<QStringList()>& logLines)>;

// Plays scenario through the real program, started with that settings file
// on a login server of its own, then ends the run with SIGTERM, which must
// end it with status 0. started, when given, looks at the program first.
void playThroughProgram(const QByteArray& settings, const Scenario& scenario,
                        const std::function<void(const Program&)>& started = {});
#endif

} // namespace testing_support
