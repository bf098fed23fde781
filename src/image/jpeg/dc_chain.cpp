/*
 * Counts the blocks that fill an interleaved scan's MCUs, and chooses each DC of a chain by a
 * dynamic-programming search over three candidates a block. A candidate's cost is its cheapest
 * predecessor's cost plus the price of the difference to it, plus its weighted squared error.
 * Two-bit back links are traced from the cheapest last candidate.
 */
#include "image/jpeg/dc_chain.h"

#include "image/core/stop_flag.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int candidates = 3;  // rounded - 1, rounded, rounded + 1
constexpr std::size_t stop_interval = 4096;  // blocks between two looks at the stop flag

}  // namespace

std::size_t filler_blocks(const DctPlanes& planes, const DctPlane& plane)
{
    if (planes.planes.size() < 2)
        return 0;
    // The MCU grid's blocks less the plane's own: 3 x 2 MCUs at 2 x 2 sampling hold 24 blocks, and
    // a plane of 5 x 3 blocks leaves 9.
    const auto in_mcus = static_cast<std::size_t>(planes.mcus_wide) * planes.mcus_high * plane.h_sampling * plane.v_sampling;
    return in_mcus - static_cast<std::size_t>(plane.blocks_wide) * plane.blocks_high;
}

std::vector<std::int16_t> choose_dc(const std::vector<std::int16_t>& dc, const std::vector<std::uint8_t>& weights,
                                    const QuantSteps& steps, const DcPrices& prices, const std::atomic<bool>* stop)
{
    const std::int32_t divisor = steps.divisor[0];
    const std::int64_t weight = steps.weight[0];
    const std::size_t count = dc.size();
    // back[b] holds, for each candidate of block b, the candidate of block b - 1 it follows
    // (two bits each).
    std::vector<std::uint8_t> back(count);
    std::int64_t cost[candidates] = {0, 0, 0};
    std::int32_t previous[candidates] = {0, 0, 0};  // the chain starts from a prediction of 0
    for (std::size_t b = 0; b < count; ++b) {
        if (b % stop_interval == 0 && stop_requested(stop))
            return {};
        // Candidate s is base + s. The trace back recomputes base the same way, so the two
        // expressions must stay alike.
        const std::int32_t base = round_value(dc[b], steps, 0) - 1;
        std::int64_t next[candidates];
        std::uint8_t links = 0;
        for (int s = 0; s < candidates; ++s) {
            const std::int32_t value = base + s;
            const std::int64_t error = static_cast<std::int64_t>(dc[b]) - static_cast<std::int64_t>(value) * divisor;
            next[s] = std::numeric_limits<std::int64_t>::max();
            // The first block has only the prediction 0 before it, held in slot 0 with cost 0.
            const int from_count = b == 0 ? 1 : candidates;
            for (int p = 0; p < from_count; ++p) {
                const std::int64_t total = cost[p] + prices[static_cast<std::size_t>(magnitude_bits(value - previous[p]))];
                if (total < next[s]) {
                    next[s] = total;
                    // Puts p in candidate s's two bits, replacing a costlier p found earlier.
                    links = static_cast<std::uint8_t>((links & ~(3 << (2 * s))) | (p << (2 * s)));
                }
            }
            // The error does not depend on the predecessor, so it is added once the predecessor is
            // chosen.
            next[s] += error * error * weight * weights[b];
        }
        back[b] = links;
        // Only differences of cost matter; taking the least off keeps the sums small.
        const std::int64_t least = std::min({next[0], next[1], next[2]});
        for (int s = 0; s < candidates; ++s) {
            cost[s] = next[s] - least;
            previous[s] = base + s;
        }
    }
    std::vector<std::int16_t> chosen(count);
    int s = static_cast<int>(std::min_element(cost, cost + candidates) - cost);
    for (std::size_t b = count; b-- > 0;) {
        chosen[b] = static_cast<std::int16_t>(round_value(dc[b], steps, 0) - 1 + s);
        // The stored link gives the candidate of the block before.
        s = (back[b] >> (2 * s)) & 3;
    }
    return chosen;
}
