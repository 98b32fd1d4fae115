#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace platform {

// One running program per user. The first start takes a lock file in the
// user's runtime directory (XDG_RUNTIME_DIR; on Windows the folder Ostrel in
// the user's local application data, %LOCALAPPDATA%) and listens on a local
// socket beside it (on Windows a named pipe of the user's name); a later start finds the lock taken, asks the running program
// through the socket to show itself, and ends. A lock left by a program that
// was killed names a process that no longer exists; it is taken over, and
// the socket file left beside it replaced.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,    // this is the one instance; later starts are reported as ShowRequested
        Told,     // another instance runs and has been asked to show itself
        NoAnswer, // another instance holds the lock but did not take the request
    };

    // The lock and the socket live in directory; empty means the user's
    // runtime directory (the local application data on Windows).
    explicit SingleInstance(const QString& directory = {}, QObject* parent = nullptr);
    // Gives the lock and the socket up.
    ~SingleInstance() override;

    // Needs the application object. Takes the place of the one instance or
    // tells the one that has it; waits up to about two seconds for an
    // instance that holds the lock but is not yet listening. When the lock
    // cannot be made at all (an unwritable directory) the program runs as
    // First, without a socket.
    Outcome Claim();

    QString LockPath() const { return m_lockPath; }
    QString ServerName() const { return m_serverName; }

signals:
    // A later start asked for the window.
    void ShowRequested();

private:
    bool tell();
    void listen();
    void onRequest(QLocalSocket* socket);

    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
