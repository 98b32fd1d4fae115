#pragma once

// Runs the real ostrel program headless for a test: its own settings
// directory, its log read from standard error. No router is asked
// anything unless the test says where (OSTREL_ROUTER=off by default, so
// that no test can send SSDP or NAT-PMP out of this machine).

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

class OstrelProcess {
public:
    // Relays from listenBase, its login slot leading to 127.0.0.1:loginPort.
    OstrelProcess(qint32 listenBase, quint16 loginPort);
    ~OstrelProcess();

    // The settings file's text ("[Ostrel]\nReplacePort=...\n"); before Start.
    void WriteSettings(const QByteArray& strIni);
    // Lets the program ask the IGD whose root description is at url, and
    // nothing else; before Start.
    void UseUpnpAt(const QString& url);

    // Starts the program and waits for "Sockets Listening". False when it
    // did not start or say so in time.
    bool Start();
    // The log lines so far (the headless notice left out).
    QStringList LogLines() const;
    // All it wrote to standard error.
    const QByteArray& Output() const { return m_err; }
    // Sends SIGTERM and waits up to ms for the end. False when it did not end.
    bool Terminate(int ms);
    QProcess& Process() { return m_process; }

private:
    QTemporaryDir m_config;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_err;
};

} // namespace testing_support
