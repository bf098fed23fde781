/*
 * Cuts an encoding's planes into stripes of whole MCU rows, sized by block count alone, and maps
 * each stripe to each plane's block rows. It runs a task per stripe, and a shared failure flag
 * lets the other stripes see a stop. A locked frontier reports finished stripes in order.
 */
#include "image/jpeg/plane_stripes.h"

#include "image/core/stop_flag.h"
#include "image/jpeg/dct_planes.h"

#include <algorithm>

namespace {

constexpr long long blocks_per_stripe = 16384;

}  // namespace

int PlaneStripes::first_row(const DctPlane& plane, int s) const
{
    // Capped at blocks_high, so the last stripe ends inside the plane even where its MCU rows
    // reach past it.
    return std::min(s * mcu_rows * plane.v_sampling, plane.blocks_high);
}

int PlaneStripes::end_row(const DctPlane& plane, int s) const
{
    return first_row(plane, s + 1);
}

PlaneStripes plane_stripes(int mcus_wide, int mcus_high, int blocks_per_mcu)
{
    const long long row_blocks = std::max(1LL, static_cast<long long>(mcus_wide) * blocks_per_mcu);
    // For example, 4096 blocks per MCU row gives 16384 / 4096 = 4 rows; with mcus_high 10 the
    // count below is (10 + 3) / 4 = 3.
    const int rows = static_cast<int>(std::clamp(blocks_per_stripe / row_blocks, 1LL, std::max(1LL, 1LL * mcus_high)));
    return {rows, (mcus_high + rows - 1) / rows};
}

PlaneStripes plane_stripes(const DctPlanes& planes)
{
    int blocks_per_mcu = 0;
    for (const DctPlane& plane : planes.planes)
        blocks_per_mcu += plane.h_sampling * plane.v_sampling;
    return plane_stripes(planes.mcus_wide, planes.mcus_high, blocks_per_mcu);
}

bool StripeRun::operator()(const RunStripes& run, int count, const std::function<bool(int)>& task)
{
    run(count, [&](int s) {
        if (stop_seen() || !task(s))
            failed_.store(true, std::memory_order_relaxed);
    });
    return !failed_.load();
}

bool StripeRun::stop_seen() const
{
    return failed_.load(std::memory_order_relaxed) || stop_requested(stop_);
}

void StripeFrontier::done(int stripe)
{
    const std::lock_guard lock(mutex_);
    done_[static_cast<std::size_t>(stripe)] = true;
    const int before = frontier_;
    // Moves only across consecutive finished stripes: one done out of order waits for those before
    // it.
    while (frontier_ < static_cast<int>(done_.size()) && done_[static_cast<std::size_t>(frontier_)])
        ++frontier_;
    if (frontier_ > before && reached_)
        reached_(frontier_);
}
