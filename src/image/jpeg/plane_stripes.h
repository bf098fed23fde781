#pragma once
// How an encoding cuts its planes into stripes: bands of whole MCU rows, the same bands in every
// component, their height set by the picture's size alone (never by the threads), so that what
// is made per stripe and then summed or joined is the same on every machine.

#include "image/core/stripes.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

struct DctPlane;
struct DctPlanes;

struct PlaneStripes {
    int mcu_rows{1};  // MCU rows per stripe; the last stripe may have fewer
    int count{0};

    // Component rows of blocks [first_row, end_row) of stripe s in a plane of that sampling.
    int first_row(const DctPlane& plane, int s) const;
    int end_row(const DctPlane& plane, int s) const;
};

// Stripes of about 16384 blocks (2 MB of coefficients), so that two threads and more share the
// work evenly and a stop is seen within a few milliseconds; at least one.
PlaneStripes plane_stripes(const DctPlanes& planes);
PlaneStripes plane_stripes(int mcus_wide, int mcus_high, int blocks_per_mcu);

// Runs task(s) for every stripe through run and says whether all returned true; a stripe that
// returns false (it saw the stop flag) makes the others end at their next look at stop_seen().
class StripeRun {
public:
    explicit StripeRun(const std::atomic<bool>* stop) : stop_(stop) {}
    bool operator()(const RunStripes& run, int count, const std::function<bool(int)>& task);
    // Whether the encoding's stop flag is set or a stripe has ended early.
    bool stop_seen() const;

private:
    const std::atomic<bool>* stop_;
    std::atomic<bool> failed_{false};
};

// The stripes that are done, as a frontier: told that a stripe is done (from any thread), it calls
// reached(stripes) with the count of stripes done from the first on whenever that count grows,
// under its own lock, so that the calls come one at a time and in order.
class StripeFrontier {
public:
    StripeFrontier(int count, std::function<void(int stripes)> reached)
        : done_(static_cast<std::size_t>(count), false), reached_(std::move(reached))
    {
    }
    void done(int stripe);

private:
    std::mutex mutex_;
    std::vector<bool> done_;
    int frontier_{0};
    std::function<void(int)> reached_;
};
