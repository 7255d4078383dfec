// The mechanism graph's geometry without a window: node box extents, where an arrow
// leaves a box, and the fit icon's texture cell.
#include <gtest/gtest.h>

#include "zui_modelview.h"

TEST(ModelViewGeometry, BoxExtentsHaveFloorsAndMargins) {
    struct Case {
        float half;
        int ligand;
        float inner, outer;
    } cases[] = {
        {0.4f, 0, 0.4f, 0.55f},    // exactly 0.4: the floor
        {0.41f, 0, 0.44f, 0.59f},  // above it: the text plus 0.03
        {0.1f, 0, 0.4f, 0.55f},
        {0.1f, 1, 0.2f, 0.28f},    // a ligand's floor is 0.2, its outer box has none
        {0.5f, 1, 0.53f, 0.68f},
    };
    for (const Case& c : cases) {
        float inner = 0, outer = 0;
        modelViewBoxHalfExtents(c.half, c.ligand, inner, outer);
        EXPECT_NEAR(inner, c.inner, 1e-6) << c.half << " " << c.ligand;
        EXPECT_NEAR(outer, c.outer, 1e-6) << c.half << " " << c.ligand;
    }
}

TEST(ModelViewGeometry, ArrowLeavesTheBoxTowardsItsTarget) {
    struct Case {
        float tx, ty, x, y;
    } cases[] = {
        {3, 0, 1, 0},          // right side
        {0, 2, 0, 0.5f},       // top
        {-4, 0, -1, 0},        // left
        {0, -3, 0, -0.5f},     // bottom
        {4, 4, 0.5f, 0.5f},    // through the top side's right end
        {0.5f, 0.1f, 0, 0},    // inside the box: the centre
        {0, 0, 0, 0},          // the same point: the centre
    };
    for (const Case& c : cases) {
        FVec2 p = modelViewBoundaryPoint(FVec2(0, 0), FVec2(1, 0.5f), FVec2(c.tx, c.ty));
        EXPECT_NEAR(p.x, c.x, 1e-5) << c.tx << "," << c.ty;
        EXPECT_NEAR(p.y, c.y, 1e-5) << c.tx << "," << c.ty;
    }
}

TEST(ModelViewGeometry, IconCellsStayInsideTheTexture) {
    struct Case {
        int group;
        float u0, u1;
    } cases[] = {
        {0, 0, 0.0234375f},
        {1, 0.0234375f, 0.046875f},
        {5, 0.1171875f, 0.140625f},
        {27, 0.6328125f, 0.65625f},
        {28, 0.6328125f, 0.65625f},   // past the selector: its last letter
        {100, 0.6328125f, 0.65625f},  // model-given groups of mirrored reactions
        {-3, 0, 0.0234375f},
    };
    for (const Case& c : cases) {
        float u0 = -1, u1 = -1;
        modelViewIconTexU(c.group, u0, u1);
        EXPECT_FLOAT_EQ(u0, c.u0) << c.group;
        EXPECT_FLOAT_EQ(u1, c.u1) << c.group;
        EXPECT_LE(u1, 1.0f);
    }
}
