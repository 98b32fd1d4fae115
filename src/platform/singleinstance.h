#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include <QByteArrayView>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace platform {

// What the bytes that have come in on an instance connection so far say.
enum class InstanceRequest {
    NeedMore, // no verdict yet: fewer bytes than a request and no line end
    Show,     // the first line is "show"
    Quit,     // the first line is "quit"
    Other,    // anything else; the connection is closed
};
// The verdict comes as soon as the bytes can no longer become one of the
// requests ("show\n", "quit\n"), so a peer can make the program hold at
// most that many bytes before it decides; what follows a whole request is
// not looked at.
InstanceRequest ReadInstanceRequest(QByteArrayView received);

// One running program per user. The first start takes a lock file in the
// user's runtime directory (XDG_RUNTIME_DIR; on Windows the folder Ostrel in
// the user's local application data, %LOCALAPPDATA%) and listens on a local
// socket beside it (on Windows a named pipe of the user's name); a later start finds the lock taken, asks the running program
// through the socket to show itself, and ends; `ostrel --quit` asks it
// through the same socket to end, as its Quit does. A lock left by a program that
// was killed names a process that no longer exists; it is taken over, and
// the socket file left beside it replaced.
//
// The socket is open to the user's own processes only, and what comes in on
// it is outside input: a connection has RequestWithinMs to send its one
// line and is closed after that, and at most MaxRequests are open at once
// (a further one is closed at once).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int RequestWithinMs = 1000;
    static constexpr int MaxRequests = 4;
    // How long AskToQuit waits for the running instance to be gone: its
    // clean end (the last bytes delivered, the router's forwardings
    // removed) takes about two seconds at most.
    static constexpr int QuitWithinMs = 6000;

    // Where the lock and the socket live for this user. On Unix: the runtime
    // directory when it is a directory of this user's that nobody else may
    // enter; else "ostrel-<user id>" in the system's temporary directory,
    // made for this user alone, when it is (or can be made) such a directory;
    // else empty: no place that other users cannot reach. On Windows: the
    // folder Ostrel in the local application data, made when missing.
    static QString UserDirectory();

    enum class Outcome {
        First,    // this is the one instance; later starts are reported as ShowRequested
        Told,     // another instance runs and has been asked to show itself
        NoAnswer, // another instance holds the lock but did not take the request
    };

    // The lock and the socket live in directory; empty means UserDirectory().
    explicit SingleInstance(const QString& directory = {}, QObject* parent = nullptr);
    // Gives the lock and the socket up.
    ~SingleInstance() override;

    // Needs the application object. Takes the place of the one instance or
    // tells the one that has it; waits up to about two seconds for an
    // instance that holds the lock but is not yet listening. When the lock
    // cannot be made at all (an unwritable directory, or no UserDirectory)
    // the program runs as First, without a socket.
    Outcome Claim();

    enum class QuitOutcome {
        NotRunning,   // no instance holds the lock
        Ended,        // the instance was asked to end and is gone
        NoAnswer,     // an instance holds the lock but did not take the request
        StillRunning, // it took the request but still holds the lock after QuitWithinMs
    };
    // Needs the application object. Asks the one instance, if one runs, to
    // end, and waits up to QuitWithinMs for it to give the lock up. Holds no
    // place of its own afterwards.
    QuitOutcome AskToQuit();

    QString ServerName() const { return m_serverName; }

signals:
    // A later start asked for the window.
    void ShowRequested();
    // `ostrel --quit` (an installer replacing the program) asked for the end
    // of the run.
    void QuitRequested();

private:
    enum class Holder {
        None,   // nobody holds the lock; it is this object's now (m_lock), if it can be made at all
        Told,   // the holder took the request
        Silent, // the holder did not take it within the wait
    };
    // Sends request to the holder of the lock, trying again for about two
    // seconds while it holds the lock but does not listen yet.
    Holder tellHolder(const QByteArray& request);
    // Whether the lock is someone else's; takes it (into m_lock) when it
    // is free.
    bool heldByAnother();
    bool tell(const QByteArray& request);
    void listen();
    void onRequest(QLocalSocket* socket);
    void take(QLocalSocket* socket);

    int m_open = 0; // request connections not yet closed

    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
