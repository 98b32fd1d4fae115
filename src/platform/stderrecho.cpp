#include "stderrecho.h"

#include <QFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {

// What the adding side and the writing thread share. The thread holds it
// too, so that a thread left behind at the end still has it.
struct StandardErrorEcho::Shared {
    std::mutex mutex;
    std::condition_variable wake;    // a line queued, or the end
    std::condition_variable settled; // the queue written, or the thread ended
    std::deque<QByteArray> queue;
    qint64 queuedBytes = 0; // queued and not yet written
    qint64 droppedSinceNote = 0;
    qint64 droppedTotal = 0;
    bool writing = false;
    bool stop = false;
    bool finished = false;
};

StandardErrorEcho::StandardErrorEcho()
    : m_shared(std::make_shared<Shared>())
{
    m_thread = std::thread([shared = m_shared] { WriteLoop(shared); });
}

StandardErrorEcho::~StandardErrorEcho()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->wake.notify_one();
    const bool ended = m_shared->settled.wait_for(lock, ExitWait, [this] { return m_shared->finished; });
    lock.unlock();
    // A thread still inside a write to a standard error nobody reads would
    // hold the end of the run up for good; it ends with the process instead.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

void StandardErrorEcho::Write(QByteArray line)
{
    std::lock_guard lock(m_shared->mutex);
    Shared& s = *m_shared;
    if (s.queuedBytes + line.size() > MaxBacklog) {
        ++s.droppedSinceNote;
        ++s.droppedTotal;
        return;
    }
    if (s.droppedSinceNote > 0) {
        QByteArray note = "ostrel: " + QByteArray::number(s.droppedSinceNote)
            + " log lines were not written to standard error\n";
        s.queuedBytes += note.size();
        s.queue.push_back(std::move(note));
        s.droppedSinceNote = 0;
    }
    s.queuedBytes += line.size();
    s.queue.push_back(std::move(line));
    s.wake.notify_one();
}

bool StandardErrorEcho::WaitWritten(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->settled.wait_for(lock, wait, [this] {
        return (m_shared->queue.empty() && !m_shared->writing) || m_shared->finished;
    });
}

qint64 StandardErrorEcho::Dropped() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->droppedTotal;
}

void StandardErrorEcho::WriteLoop(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    // Unbuffered on the descriptor itself: each line goes to the system
    // as it is taken, and nothing stays in a buffer of this thread.
    QFile out;
    const bool open = out.open(2, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return !s.queue.empty() || s.stop; });
        if (s.queue.empty())
            break;
        std::deque<QByteArray> batch;
        batch.swap(s.queue);
        s.writing = true;
        lock.unlock();
        // What queued up while the last write went on goes in one write.
        QByteArray text;
        if (batch.size() == 1) {
            text = std::move(batch.front());
        } else {
            qint64 size = 0;
            for (const QByteArray& line : batch)
                size += line.size();
            text.reserve(size);
            for (const QByteArray& line : batch)
                text += line;
        }
        // A standard error that is closed or fails takes nothing; the lines
        // are gone, as they would be after a failed write.
        if (open)
            out.write(text);
        lock.lock();
        s.queuedBytes -= text.size();
        s.writing = false;
        s.settled.notify_all();
    }
    s.finished = true;
    s.settled.notify_all();
}

} // namespace platform
