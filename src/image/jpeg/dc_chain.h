#pragma once
// The DC values of one component, coded as differences along the scan's order of its blocks:
// that order, and the choice of each DC among the rounded value and one either side by a
// shortest-path search along the whole chain (squared error in quantiser steps plus the price of
// each difference's bits).

#include "image/jpeg/dct_planes.h"
#include "image/jpeg/quant_steps.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Calls visit(i) with the raster index i (row x blocks_wide + column) of each of the plane's
// blocks, in the order the scan codes them: MCU by MCU, and within an MCU the component's blocks
// row by row. The blocks that libjpeg adds past the picture's edges to fill MCUs repeat the DC
// before them, so they are left out.
template <typename Visit>
void for_each_in_scan_order(const DctPlanes& planes, const DctPlane& plane, Visit visit)
{
    for (int mcu_row = 0; mcu_row < planes.mcus_high; ++mcu_row) {
        for (int mcu_column = 0; mcu_column < planes.mcus_wide; ++mcu_column) {
            for (int y = 0; y < plane.v_sampling; ++y) {
                const int row = mcu_row * plane.v_sampling + y;
                for (int x = 0; x < plane.h_sampling && row < plane.blocks_high; ++x) {
                    const int column = mcu_column * plane.h_sampling + x;
                    if (column < plane.blocks_wide)
                        visit(static_cast<std::size_t>(row) * plane.blocks_wide + column);
                }
            }
        }
    }
}

// The blocks libjpeg adds to fill the MCUs of an interleaved scan (none with one component).
std::size_t filler_blocks(const DctPlanes& planes, const DctPlane& plane);

// The price of a DC difference by its size category (0..11), code word and magnitude bits.
using DcPrices = std::array<std::int64_t, 16>;

// dc: the DC coefficients in scan order, quantised by the steps' first entry; weights: each
// block's weight of its squared error (block_weights.h), in the same order. Returns the chosen
// values in the same order, or nothing when stop was found set.
std::vector<std::int16_t> choose_dc(const std::vector<std::int16_t>& dc, const std::vector<std::uint8_t>& weights,
                                    const QuantSteps& steps, const DcPrices& prices, const std::atomic<bool>* stop);
