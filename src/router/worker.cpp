#include "worker.h"

#include "platform/httpfetch.h"

#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace router {

// Owned jointly by the Worker and its thread, so that a thread left behind
// in a library call at exit still has something valid to come back to.
struct Worker::Shared {
    explicit Shared(RouterConfig config)
        : session(std::move(config))
    {
    }
    std::mutex mutex;
    std::condition_variable changed;
    struct Entry {
        Job job;
        bool keep;
    };
    std::deque<Entry> queue;
    bool running = false; // a job is under way
    bool stopping = false;
    // Set at the end: the job under way gives up its exchange with the
    // router, so that the thread is joined rather than left running into
    // the end of the process.
    std::atomic<bool> ending{false};
    QObject* receiver = nullptr;
    Session session; // used by the thread only
    std::thread thread;
};

Worker::Worker(RouterConfig config, QObject* receiver)
    : m_shared(std::make_shared<Shared>(std::move(config)))
{
    m_shared->receiver = receiver;
    m_shared->thread = std::thread([shared = m_shared] {
        platform::EndExchangesWhen(&shared->ending);
        const Deliver deliver = [&shared](std::function<void()> onReceiver) {
            std::lock_guard lock(shared->mutex);
            if (shared->receiver)
                QMetaObject::invokeMethod(shared->receiver, std::move(onReceiver), Qt::QueuedConnection);
        };
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->stopping)
                return;
            Job job = std::move(shared->queue.front().job);
            shared->queue.pop_front();
            shared->running = true;
            lock.unlock();
            job(shared->session, deliver);
            lock.lock();
            shared->running = false;
            shared->changed.notify_all();
        }
    });
}

Worker::~Worker()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->stopping = true;
    m_shared->queue.clear();
    m_shared->ending = true;
    m_shared->changed.notify_all();
    // A job in an exchange with the router ends within a tenth of a second;
    // one held elsewhere (a library call without a way out) is left behind.
    const bool busy = !m_shared->changed.wait_for(lock, std::chrono::seconds(1), [this] { return !m_shared->running; });
    lock.unlock();
    if (busy)
        m_shared->thread.detach();
    else
        m_shared->thread.join();
}

void Worker::Post(Job job, bool keep)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->queue.push_back({std::move(job), keep});
    m_shared->changed.notify_all();
}

void Worker::DropQueued()
{
    std::lock_guard lock(m_shared->mutex);
    std::erase_if(m_shared->queue, [](const Shared::Entry& entry) { return !entry.keep; });
}

bool Worker::WaitIdle(Deadline deadline)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_until(lock, deadline,
                                        [&] { return !m_shared->running && m_shared->queue.empty(); });
}

void Worker::Detach()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
}

} // namespace router
