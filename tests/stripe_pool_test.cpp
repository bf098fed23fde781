// The pool that an encoding's stripes run on: every piece runs once whatever the helpers and the
// callers at once, a failing piece comes back out of run, and a caller takes more urgent pieces
// before its own.

#include "threads/stripe_pool.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Waits until a count is reached, for at most ten seconds (so that a fault fails the test rather than hanging it).
class Gate {
public:
    void arrive()
    {
        const std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_{0};
};

}  // namespace

class StripePoolTest : public QObject {
    Q_OBJECT

private slots:
    void every_piece_runs_once_data();
    void every_piece_runs_once();
    void a_failing_piece_comes_back_out();
    void a_caller_takes_more_urgent_pieces_first();
    void work_made_ahead_keeps_to_its_thread_beside_urgent_work();
};

void StripePoolTest::every_piece_runs_once_data()
{
    QTest::addColumn<int>("helpers");
    QTest::addColumn<int>("callers");
    QTest::newRow("no helper, one caller") << 0 << 1;
    QTest::newRow("one helper, one caller") << 1 << 1;
    QTest::newRow("one helper, three callers") << 1 << 3;
    QTest::newRow("seven helpers, two callers") << 7 << 2;
}

void StripePoolTest::every_piece_runs_once()
{
    QFETCH(int, helpers);
    QFETCH(int, callers);
    StripePool pool(helpers);
    for (const int count : {0, 1, 7, 100}) {
        std::vector<std::vector<std::atomic<int>>> runs(static_cast<std::size_t>(callers));
        for (auto& caller_runs : runs)
            caller_runs = std::vector<std::atomic<int>>(static_cast<std::size_t>(count));
        std::vector<std::thread> threads;
        for (int c = 0; c < callers; ++c) {
            threads.emplace_back([&, c] {
                const std::atomic<int> priority{c % 2};
                pool.run(count, [&](int piece) { ++runs[std::size_t(c)][std::size_t(piece)]; }, priority);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const auto& caller_runs : runs) {
            for (const std::atomic<int>& piece : caller_runs)
                QCOMPARE(piece.load(), 1);
        }
    }
}

void StripePoolTest::a_failing_piece_comes_back_out()
{
    StripePool pool(1);
    std::atomic<int> under_way{0};
    bool thrown = false;
    try {
        pool.run(50, [&](int piece) {
            ++under_way;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --under_way;
            if (piece == 3)
                throw std::runtime_error("piece 3");
        });
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(under_way.load(), 0);  // no piece was still running when run returned
    // The pool still works after.
    std::atomic<int> later{0};
    pool.run(10, [&](int) { ++later; });
    QCOMPARE(later.load(), 10);
}

// With no helper, the low caller's thread is the only one that can run the urgent batch's second
// piece while its caller is held in the first: it must take it before its own second piece.
void StripePoolTest::a_caller_takes_more_urgent_pieces_first()
{
    StripePool pool(0);
    Gate urgent_started;
    Gate urgent_both;
    std::vector<int> low_order;
    std::atomic<bool> timed_out{false};
    std::thread low([&] {
        const std::atomic<int> priority{0};
        pool.run(2, [&](int piece) {
            if (piece == 0)
                urgent_started.wait_for(1);
            low_order.push_back(piece);
        }, priority);
    });
    std::thread urgent([&] {
        const std::atomic<int> priority{1};
        pool.run(2, [&](int) {
            urgent_started.arrive();
            urgent_both.arrive();
            if (!urgent_both.wait_for(2))
                timed_out = true;
        }, priority);
    });
    low.join();
    urgent.join();
    QVERIFY2(!timed_out, "the urgent batch's second piece waited for the low batch");
    QCOMPARE(low_order, (std::vector<int>{0, 1}));
}

// While urgent work is under way, also between its batches, the helper leaves a batch of lower
// priority to its caller.
void StripePoolTest::work_made_ahead_keeps_to_its_thread_beside_urgent_work()
{
    StripePool pool(1);
    const std::atomic<int> urgent{1};
    const std::atomic<int> ahead{0};
    std::vector<std::thread::id> ran_on(20);
    {
        const StripePool::Job under_way(pool, urgent);
        pool.run(20, [&](int piece) {
            ran_on[std::size_t(piece)] = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }, ahead);
    }
    for (const std::thread::id id : ran_on)
        QCOMPARE(id, std::this_thread::get_id());
}

QTEST_GUILESS_MAIN(StripePoolTest)
#include "stripe_pool_test.moc"
