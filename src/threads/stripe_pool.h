#pragma once
// Threads that help callers with the independent pieces of their work (the stripes of an
// encoding): run(count, task, priority) calls task(0) .. task(count - 1) on the calling thread and
// on the helpers, and returns when every call has returned (an exception from a piece comes back
// out of run, once the pieces under way have returned). Any thread may call run, several at once.
// Helpers take the pieces of the batch of the highest priority first, of equal ones the oldest,
// and none of a batch below the priority of a Job under way; a caller works on any batch of a
// higher priority than its own before its own pieces. So the work that is waited for (the
// display's) has every thread, and work made ahead only its own while the display's is under way.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class StripePool {
public:
    using Task = std::function<void(int piece)>;

    // helpers: the threads besides the callers; 0 runs every piece on its caller.
    explicit StripePool(int helpers);
    ~StripePool();
    StripePool(const StripePool&) = delete;
    StripePool& operator=(const StripePool&) = delete;

    // priority may be raised by another thread while the batch runs (work made ahead that the
    // display now waits for); it is read whenever a thread looks for its next piece.
    void run(int count, const Task& task, const std::atomic<int>& priority);
    void run(int count, const Task& task);

    // A piece of work under way at a priority, from its start to its end, also between its
    // batches (while it works on its own): helpers keep away from batches below it.
    class Job {
    public:
        Job(StripePool& pool, const std::atomic<int>& priority);
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

    private:
        StripePool& pool_;
        const std::atomic<int>* priority_;
    };

    // The helpers for this machine: one thread less than it has, at least one.
    static int helpers_for_machine();

    // run at the lowest priority, as a callable that hands out pieces (a RunStripes).
    using Runner = std::function<void(int count, const Task& task)>;
    Runner runner();
    // A runner on a pool of its own of `threads` threads in all (the caller and threads - 1
    // helpers), kept alive by the runner: for tests and benchmarks.
    static Runner on_threads(int threads);

private:
    struct Batch {
        const Task* task;
        int count;
        const std::atomic<int>* priority;
        int next{0};      // the next piece to hand out
        int finished{0};  // pieces that returned
        std::exception_ptr failure{};
    };
    // With mutex_ held: the open batch a thread should take from (of a priority above
    // above_priority), or null.
    Batch* best_batch(int above_priority);
    int below_jobs() const;
    // Runs piece `next` of the batch with mutex_ held by lock, unlocked around the call.
    void run_piece(Batch& batch, std::unique_lock<std::mutex>& lock);
    void help();

    std::mutex mutex_;
    std::condition_variable work_;      // a batch has pieces to hand out, or closing
    std::condition_variable finished_;  // a batch's last piece returned
    std::list<Batch*> open_;            // batches with pieces left to hand out, oldest first
    std::list<const std::atomic<int>*> jobs_;  // the priorities of the Jobs under way
    bool closing_{false};
    std::vector<std::thread> threads_;  // last, so that they start after the members they use
};
