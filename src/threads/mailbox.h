#pragma once
// Hands results from worker threads to the thread that owns the mailbox (the GUI thread): any
// thread may post a result; the owner's event loop takes them out in the order they came and hands
// each to the receiver. The results cross through a mutex of ours, so that a thread checker sees
// the hand-over (Qt's own event queue is not instrumented); the event that wakes the owner carries
// nothing. Results still inside when the mailbox is destroyed are dropped, so it must outlive the
// threads that post to it.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

template <typename Result>
class Mailbox : public QObject {
public:
    explicit Mailbox(std::function<void(Result)> receive) : receive_(std::move(receive)) {}

    void post(Result result)
    {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            wake = results_.empty();
            results_.push_back(std::move(result));
        }
        if (wake)
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        std::deque<Result> taken;
        {
            const std::lock_guard lock(mutex_);
            taken.swap(results_);
        }
        for (Result& result : taken)
            receive_(std::move(result));
        return true;
    }

private:
    std::function<void(Result)> receive_;
    std::mutex mutex_;
    std::deque<Result> results_;
};
