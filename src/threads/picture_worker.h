#pragma once
// Threads beside the GUI thread that run picture work (encodings, saves), each job on the first
// thread that is free, in the order given. Each job gets the stop flag that was handed in with it;
// the caller may set that flag from any thread, and a job that sees it set ends early. Jobs hand
// their results back themselves (say, by posting them to the GUI thread). The destructor runs the
// jobs still queued (stopped ones end at once) and joins the threads.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PictureWorker {
public:
    using Job = std::function<void(const std::atomic<bool>& stop)>;

    explicit PictureWorker(int threads);
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    void run(Job job, std::shared_ptr<std::atomic<bool>> stop);

private:
    struct Queued {
        Job job;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    bool closing_{false};
    std::vector<std::thread> threads_;  // last, so that they start after the members they use
};
