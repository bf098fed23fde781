/*
 * Gives every block of each component the unit weight, except blocks that reach past the samples
 * the picture covers in that component, which take the partial weight.
 */
#include "image/jpeg/block_weights.h"

std::vector<std::vector<std::uint8_t>> block_weights(const DctPlanes& planes)
{
    const DctPlane& luma = planes.planes[0];
    std::vector<std::vector<std::uint8_t>> weights;
    for (const DctPlane& plane : planes.planes) {
        // The samples of this component that the picture covers, rounded up.
        const long long seen_wide =
            (static_cast<long long>(planes.size.width()) * plane.h_sampling + luma.h_sampling - 1) / luma.h_sampling;
        const long long seen_high =
            (static_cast<long long>(planes.size.height()) * plane.v_sampling + luma.v_sampling - 1) / luma.v_sampling;
        std::vector<std::uint8_t>& w =
            weights.emplace_back(static_cast<std::size_t>(plane.blocks_wide) * plane.blocks_high, std::uint8_t{unit_weight});
        for (int row = 0; row < plane.blocks_high; ++row) {
            for (int column = 0; column < plane.blocks_wide; ++column) {
                // A block is partial when its right or bottom edge passes the covered samples. For
                // example, in a 10-pixel-wide picture whose chroma has h_sampling 1 against the
                // luma's 2, seen_wide is (10 + 1) / 2 = 5, so chroma column 0, which ends at 8, is
                // partial.
                if (8LL * (column + 1) > seen_wide || 8LL * (row + 1) > seen_high)
                    w[static_cast<std::size_t>(row) * plane.blocks_wide + column] = partial_block_weight;
            }
        }
    }
    return weights;
}
