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
// socket beside it (on Windows a named pipe of the user's name); a later
// start finds the lock taken, asks the running program through the socket to
// show itself, and ends once it has answered; `ostrel --quit` asks it
// through the same socket to end, as its Quit does. A lock left by a program
// that was killed names a process that no longer exists; it is taken over,
// and the socket file left beside it replaced.
//
// A show request gets the line "shown" back once the window has been asked
// up. From the start of its end the program takes no request (it stops
// listening) and gives the lock up last of all, so a start whose request is
// not taken, or is taken without an answer, waits for the lock to be free
// and then runs. A program of a version that did not answer takes a request
// and closes: the later start then cannot tell whether the window came up,
// and says so once the wait is over. A quit request gets no answer: its end
// is seen in the lock.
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
    // How long AskToQuit waits for the running instance to be gone, and a
    // later start for an ending one: a clean end (the last bytes delivered,
    // the router's forwardings removed) takes about two seconds at most.
    static constexpr int QuitWithinMs = 6000;
    // How long a request waits for its answer line.
    static constexpr int AnswerWithinMs = 2000;

    // Where the lock and the socket live for this user. On Unix: the runtime
    // directory when it is a directory of this user's that nobody else may
    // enter; else "ostrel-<user id>" in the system's temporary directory,
    // made for this user alone, when it is (or can be made) such a directory;
    // else empty: no place that other users cannot reach, and why in
    // whyNone. On Windows: the folder Ostrel in the local application data,
    // made when missing.
    static QString UserDirectory(QString* whyNone = nullptr);

    enum class Outcome {
        First,       // this is the one instance; later starts are reported as ShowRequested
        Told,        // another instance runs and has answered that it shows itself
        NoAnswer,    // another instance holds the lock but takes no request
        Unanswered,  // another instance took the request without answering, and still runs
        NoPlace,     // there is no lock to take, so no start may run: Problem() says why
    };

    // The lock and the socket live in directory; empty means UserDirectory().
    explicit SingleInstance(const QString& directory = {}, QObject* parent = nullptr);
    // Gives the lock and the socket up.
    ~SingleInstance() override;

    // Why there is no lock to take or ask about: no place that only this
    // user can reach, or a lock file that cannot be made there. Empty
    // otherwise.
    QString Problem() const { return m_problem; }

    // Needs the application object. Takes the place of the one instance or
    // tells the one that has it; waits up to QuitWithinMs for an instance
    // that holds the lock but is not listening (yet, or any more: it is
    // ending).
    Outcome Claim();

    enum class QuitOutcome {
        NotRunning,   // no instance holds the lock
        Ended,        // the instance was asked to end (or was ending already) and is gone
        NoAnswer,     // an instance holds the lock but took no request
        StillRunning, // it took the request but still holds the lock after QuitWithinMs
        NoPlace,      // there is no lock to look at: Problem() says why
    };
    // Needs the application object. Asks the one instance, if one runs, to
    // end, and waits up to QuitWithinMs for it to give the lock up. Holds no
    // place of its own afterwards.
    QuitOutcome AskToQuit();

    // The end of the run has begun: no further request is taken, and a
    // later start waits for the lock.
    void SetEnding();

    QString ServerName() const { return m_serverName; }

signals:
    // A later start asked for the window.
    void ShowRequested();
    // `ostrel --quit` (an installer replacing the program) asked for the end
    // of the run.
    void QuitRequested();

private:
    enum class Lock {
        Taken,    // nobody held it; it is this object's now (m_lock)
        Held,     // another process holds it
        Unusable, // it cannot be made (m_problem says why)
    };
    enum class Answer {
        NotListening, // no connection, or the request could not be sent
        None,         // taken, but closed or silent without an answer line
        Shown,
    };
    Lock lock();
    Answer ask(const QByteArray& request);
    void listen();
    void onRequest(QLocalSocket* socket);
    void take(QLocalSocket* socket);

    int m_open = 0; // request connections not yet closed
    bool m_ending = false;

    QString m_lockPath;
    QString m_serverName;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
