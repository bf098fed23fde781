#pragma once
// The quantised coefficients of a whole picture, as the scan codes them: per component its
// blocks in raster order, each 64 values in natural (row-major) order, only the picture's own
// blocks (the blocks that fill MCUs past its edges are never stored). Made with the layout of
// kept planes; the quantiser fills the blocks through rows, and the scan coder reads them.

#include "image/jpeg/dct_planes.h"

#include <jpeglib.h>

#include <memory>
#include <vector>

struct QuantisedComponent {
    int blocks_wide{0};
    int blocks_high{0};
    int h_sampling{1};  // the component's blocks across and down in one MCU
    int v_sampling{1};
    std::unique_ptr<JBLOCK[]> blocks;  // left unset until written
    std::vector<JBLOCKROW> rows;       // each row's first block, as libjpeg's arrays hand them out

    const JCOEF* block(int row, int column) const
    {
        return blocks[static_cast<std::size_t>(row) * blocks_wide + column];
    }
};

struct QuantisedBlocks {
    int mcus_wide{0};  // the scan's MCU grid: for one component, its blocks
    int mcus_high{0};
    std::vector<QuantisedComponent> components;

    // The row tables of all components, for OpenBlocks (rd_quantiser.h).
    std::vector<JBLOCKARRAY> row_tables()
    {
        std::vector<JBLOCKARRAY> tables;
        for (QuantisedComponent& component : components)
            tables.push_back(component.rows.data());
        return tables;
    }
};

// Room for the blocks of planes of this layout (the blocks' values are not set). Throws
// std::bad_alloc when memory runs out.
inline QuantisedBlocks quantised_blocks_like(const DctPlanes& planes)
{
    QuantisedBlocks result{planes.mcus_wide, planes.mcus_high, {}};
    for (const DctPlane& plane : planes.planes) {
        QuantisedComponent& component = result.components.emplace_back();
        component.blocks_wide = plane.blocks_wide;
        component.blocks_high = plane.blocks_high;
        component.h_sampling = plane.h_sampling;
        component.v_sampling = plane.v_sampling;
        component.blocks = std::make_unique_for_overwrite<JBLOCK[]>(static_cast<std::size_t>(plane.blocks_wide)
                                                                    * plane.blocks_high);
        for (int r = 0; r < plane.blocks_high; ++r)
            component.rows.push_back(component.blocks.get() + static_cast<std::size_t>(r) * plane.blocks_wide);
    }
    return result;
}
