/*
 * Splits a task into count pieces, numbered from 0, run by the calling thread and the pool's
 * helpers together. Each run posts a Batch in open_, whose pieces are handed out in order under
 * the mutex; a batch leaves open_ once its last piece is handed out. Batches are chosen by
 * priority, and helpers take only batches at the top priority among the registered Jobs. The first
 * exception from a piece is rethrown to the caller after the pieces already handed out finish.
 */
#include "threads/stripe_pool.h"

#include <algorithm>
#include <memory>
#include <limits>

StripePool::StripePool(int helpers)
{
    for (int i = 0; i < helpers; ++i)
        threads_.emplace_back([this] { help(); });
}

StripePool::~StripePool()
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

int StripePool::helpers_for_machine()
{
    // One thread is left for the caller, which runs pieces itself; hardware_concurrency may report
    // 0, hence the floor of 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
}

StripePool::Batch* StripePool::best_batch(int above_priority)
{
    Batch* best = nullptr;
    int best_priority = above_priority;
    for (Batch* batch : open_) {
        const int priority = batch->priority->load(std::memory_order_relaxed);
        if (priority > best_priority) {
            best = batch;
            best_priority = priority;
        }
    }
    return best;
}

void StripePool::run_piece(Batch& batch, std::unique_lock<std::mutex>& lock)
{
    const int piece = batch.next++;
    if (batch.next == batch.count)
        open_.remove(&batch);
    lock.unlock();
    std::exception_ptr failure;
    try {
        (*batch.task)(piece);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure && !batch.failure) {
        batch.failure = failure;
        // The pieces not yet handed out are not run: the caller is told of the failure instead.
        batch.finished += batch.count - batch.next;
        if (batch.next < batch.count)
            open_.remove(&batch);
        batch.next = batch.count;
    }
    if (++batch.finished == batch.count)
        finished_.notify_all();
    work_.notify_all();
}

void StripePool::run(int count, const Task& task)
{
    const std::atomic<int> priority{0};
    run(count, task, priority);
}

StripePool::Runner StripePool::runner()
{
    return [this](int count, const Task& task) { run(count, task); };
}

StripePool::Runner StripePool::on_threads(int threads)
{
    // One fewer helper, since the calling thread runs pieces too; the Runner's copy of the
    // shared_ptr keeps the pool alive.
    auto pool = std::make_shared<StripePool>(std::max(0, threads - 1));
    return [pool](int count, const Task& task) { pool->run(count, task); };
}

void StripePool::run(int count, const Task& task, const std::atomic<int>& priority)
{
    if (count <= 0)
        return;
    Batch mine{.task = &task, .count = count, .priority = &priority};
    std::unique_lock lock(mutex_);
    open_.push_back(&mine);
    work_.notify_all();
    for (;;) {
        if (Batch* more_urgent = best_batch(priority.load(std::memory_order_relaxed)))
            run_piece(*more_urgent, lock);
        else if (mine.next < mine.count)
            run_piece(mine, lock);
        else
            break;
    }
    // mine lives on this stack, so the caller waits here until every piece handed to other threads
    // has finished with it.
    finished_.wait(lock, [&] { return mine.finished == mine.count; });
    if (mine.failure)
        std::rethrow_exception(mine.failure);
}

// Below the highest priority of the Jobs under way (the least there is when none).
int StripePool::below_jobs() const
{
    int below = std::numeric_limits<int>::min();
    for (const std::atomic<int>* priority : jobs_)
        below = std::max(below, priority->load(std::memory_order_relaxed) - 1);
    return below;
}

// A Job's priority may rise while a helper waits; the helper then looks again when the next
// batch opens or a piece finishes.
void StripePool::help()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        Batch* batch = nullptr;
        work_.wait(lock, [&] {
            batch = best_batch(below_jobs());
            return closing_ || batch != nullptr;
        });
        if (closing_)
            return;
        run_piece(*batch, lock);
    }
}

StripePool::Job::Job(StripePool& pool, const std::atomic<int>& priority) : pool_(pool), priority_(&priority)
{
    const std::lock_guard lock(pool_.mutex_);
    pool_.jobs_.push_back(priority_);
}

StripePool::Job::~Job()
{
    {
        const std::lock_guard lock(pool_.mutex_);
        pool_.jobs_.remove(priority_);
    }
    // Wakes the helpers so they recompute the bar without this Job.
    pool_.work_.notify_all();
}
