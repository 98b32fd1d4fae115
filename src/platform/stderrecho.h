#pragma once

#include <QByteArray>

#include <chrono>
#include <memory>
#include <thread>

namespace platform {

// Writes the lines it is given to standard error.
//
// The writing happens on a thread of its own, so that a standard error that
// nobody reads (a full pipe) never holds up the thread that adds the lines:
// adding a line only puts it in a queue. While more than MaxBacklog bytes
// wait there, further lines are dropped from standard error (never from the
// log itself); the next line that fits is preceded by the note
// "ostrel: <count> log lines were not written to standard error".
class StandardErrorEcho {
public:
    static constexpr qint64 MaxBacklog = 256 * 1024;
    // How long the end of the echo waits for the queue to be written; a
    // standard error that takes longer is left behind with it.
    static constexpr std::chrono::milliseconds ExitWait{200};

    StandardErrorEcho();
    // Stops echoing, writes out what is queued within ExitWait, and leaves
    // the writing thread behind (to end with the process) when it is stuck.
    ~StandardErrorEcho();
    StandardErrorEcho(const StandardErrorEcho&) = delete;
    StandardErrorEcho& operator=(const StandardErrorEcho&) = delete;

    // Waits until every queued line has been handed to the system, or wait
    // has passed; true in the first case.
    bool WaitWritten(std::chrono::milliseconds wait);
    // How many lines have been dropped from standard error so far.
    qint64 Dropped() const;

    // Queues one line as it is written (line feed included); never blocks on
    // standard error.
    void Write(QByteArray line);

private:
    struct Shared;
    static void WriteLoop(const std::shared_ptr<Shared>& shared);
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace platform
