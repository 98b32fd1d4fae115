#pragma once

// The real ostrel program run by a test: headless, with its settings store
// and runtime folder in a temporary directory, its login server on loopback,
// and no router asked anything unless the test says otherwise.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

class OstrelProcess {
public:
    // binary: the program; loginPort: the fake login server on 127.0.0.1.
    OstrelProcess(QString binary, quint16 loginPort);
    ~OstrelProcess();
    OstrelProcess(const OstrelProcess&) = delete;
    OstrelProcess& operator=(const OstrelProcess&) = delete;

    QString configDir() const { return m_dir.path(); }
    // Writes Tesmarin.conf ("[Ostrel]\nReplacePort=...\n") before the start.
    void writeSettings(const QByteArray& conf);
    // Set before start(); OSTREL_ROUTER=off stays unless the test sets it
    // or points OSTREL_UPNP_URL / OSTREL_NATPMP_GATEWAY at a fake.
    QProcessEnvironment& environment() { return m_env; }

    // Starts the program on five free loopback ports and waits for "Sockets
    // Listening". A base found free can be taken by another process first;
    // a "Cannot Listen" line then restarts it on another base.
    bool start();
    qint32 base() const { return m_base; }

    // Everything written to standard error, and the activity-log lines in it
    // (the first line, which says it runs headless, left out).
    QByteArray standardError();
    QStringList logLines();

    // Sends SIGTERM and waits for the end; false when it had to be killed.
    bool terminate(int timeoutMs = 5000);
    QProcess& process() { return m_process; }

private:
    QString m_binary;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_err;
    qint32 m_base = 0;
};

} // namespace testing_support
