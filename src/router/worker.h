#pragma once

#include "session.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace router {

// One thread that runs the blocking router requests one after another and
// hands each result back to the thread of a receiver object as a queued
// call. Nothing here ever blocks the caller except WaitIdle.
class Worker {
public:
    // Hands a result to the receiver's thread, unless Detach came first.
    using Deliver = std::function<void(std::function<void()> onReceiver)>;
    using Job = std::function<void(Session&, const Deliver&)>;

    // Results go to receiver's thread; receiver must outlive the Worker or
    // be forgotten with Detach first.
    Worker(RouterConfig config, QObject* receiver);
    // Joins the thread when it is idle; a thread still inside a library
    // call is left to end on its own (its results go nowhere).
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues job; a job posted with keep survives DropQueued.
    void Post(Job job, bool keep = false);
    // Forgets the jobs not yet started, except those posted with keep.
    void DropQueued();
    // Waits until every posted job has run, or until deadline. True when idle.
    bool WaitIdle(Deadline deadline);
    // From now on results are dropped and the receiver is not touched.
    void Detach();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace router
