/*
 * A fixed set of threads takes queued jobs under one mutex and condition variable; each job runs
 * unlocked with its own stop flag.
 */
#include "threads/picture_worker.h"

PictureWorker::PictureWorker(int threads)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

PictureWorker::~PictureWorker()
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void PictureWorker::run(Job job, std::shared_ptr<std::atomic<bool>> stop)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({std::move(job), std::move(stop)});
    }
    wake_.notify_one();
}

void PictureWorker::work()
{
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // The queue is empty here only when closing, so the threads drain every queued job
            // before they exit.
            if (queue_.empty())
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // The shared_ptr held in next keeps the flag alive while the job reads it.
        next.job(*next.stop);
    }
}
