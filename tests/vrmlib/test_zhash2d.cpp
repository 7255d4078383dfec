/*
 * Checks a spatial grid that sorts caller-owned elements into rectangular bins, where a bin is the
 * head pointer of a doubly linked list threaded through the elements. A point is first turned into
 * a row and a column, x choosing the column and y the row, and the element is then pushed at the
 * head of that bin. The tests read the lists back through the head pointers or an enumerator, and
 * the last one provokes the assertions that guard the links.
 */
#include "zhash2d.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

struct BinCase {
    float x, y;
    int row, col;
};

TEST(Hash2D, Binning) {
    ZHash2D g(10, 10, 0, 1, 0, 1);
    // Cells are 0.1 wide, so (0.55, 0.25) is column 5, row 2. Points outside clamp to the edge
    // bins, the upper border 1.0 belongs to the last row, and a NaN coordinate goes to index 0.
    const BinCase cases[] = {
        {0.999f, 0.05f, 0, 9}, {1.5f, -2, 0, 9}, {0, 0, 0, 0}, {0.55f, 0.25f, 2, 5},
        {-0.01f, 1.0f, 9, 0},  {INFINITY, -INFINITY, 0, 9}, {NAN, NAN, 0, 0}, {1e30f, 1e30f, 9, 9},
    };
    for (const BinCase& c : cases) {
        int row = -1, col = -1;
        g.getBinRowCol(c.x, c.y, row, col);
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(g.getBin(c.x, c.y), g.getBinByRowCol(c.row, c.col));
    }
    float x, y;
    // The arguments are row then column but the results are x then y: column 9 gives x = (9 + 0.5)
    // * 0.1 = 0.95.
    g.getBinCentroid(0, 9, x, y);
    EXPECT_FLOAT_EQ(x, 0.95f);
    EXPECT_FLOAT_EQ(y, 0.05f);
    g.getBinCentroid(3, 2, x, y);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.35f);
}

TEST(Hash2D, ZeroWidthGridStillBins) {
    ZHash2D g(4, 3, 2, 2, 5, 5);  // the rectangle is a single point
    // With no extent there is no usable cell width, so only the index range is pinned for these
    // points.
    const float pts[][2] = {{2, 5}, {1, 4}, {3, 6}, {NAN, 5}, {2, NAN}};
    for (const auto& p : pts) {
        int row = -1, col = -1;
        g.getBinRowCol(p[0], p[1], row, col);
        EXPECT_GE(row, 0);
        EXPECT_LT(row, 3);
        EXPECT_GE(col, 0);
        EXPECT_LT(col, 4);
    }
    ZHash2DElement e;
    g.insert(&e, NAN, NAN);
    EXPECT_EQ(e.bin, g.getBinByRowCol(0, 0));
    g.remove(&e);
}

// Checks both directions of the list while walking it: prev must name the element just passed,
// null at the head, and bin must hold the address of the head pointer.
std::vector<ZHash2DElement*> listOf(ZHash2DElement** head) {
    std::vector<ZHash2DElement*> v;
    ZHash2DElement* prev = nullptr;
    for (ZHash2DElement* e = *head; e; e = e->next) {
        EXPECT_EQ(e->prev, prev);
        EXPECT_EQ(e->bin, head);
        v.push_back(e);
        prev = e;
    }
    return v;
}

TEST(Hash2D, InsertRemoveMove) {
    ZHash2D g(10, 10, 0, 1, 0, 1);
    ZHash2DElement a, b, c;
    g.insert(&a, 0.51f, 0.51f);
    g.insert(&b, 0.52f, 0.52f);
    g.insert(&c, 0.53f, 0.53f);
    ZHash2DElement** bin = g.getBin(0.5f, 0.5f);
    EXPECT_EQ(listOf(bin), (std::vector<ZHash2DElement*>{&c, &b, &a}));

    g.remove(&b);  // the middle one
    EXPECT_EQ(listOf(bin), (std::vector<ZHash2DElement*>{&c, &a}));
    // A removed element has all its links cleared, which is what lets it be inserted again: insert
    // asserts that bin is null.
    EXPECT_EQ(b.bin, nullptr);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(b.prev, nullptr);

    g.insert(&b, 0.5f, 0.5f);
    g.move(&a, 0.55f, 0.55f);  // within its own bin: back to the head
    EXPECT_EQ(listOf(bin), (std::vector<ZHash2DElement*>{&a, &b, &c}));

    g.remove(&a);  // the head
    EXPECT_EQ(listOf(bin), (std::vector<ZHash2DElement*>{&b, &c}));
    g.remove(&c);  // the tail
    EXPECT_EQ(listOf(bin), (std::vector<ZHash2DElement*>{&b}));

    g.move(&b, 0.05f, 0.95f);
    EXPECT_EQ(*bin, nullptr);
    EXPECT_EQ(listOf(g.getBinByRowCol(9, 0)), (std::vector<ZHash2DElement*>{&b}));
    g.remove(&b);

    // Here the column comes before the row, unlike getBinByRowCol: column 7, row 2 is the bin of x
    // = 0.75, y = 0.25.
    g.insertIntoBin(&c, 7, 2);
    EXPECT_EQ(c.bin, g.getBin(0.75f, 0.25f));
    g.remove(&c);
    EXPECT_EQ(g.checkCorrupt(), 0);
}

// Uses the enumerator up. Payloads must point to int, and the cell is packed as row * 100 +
// column, so row 4, column 3 reads 403.
std::vector<std::pair<int, int>> walk(ZHash2DEnum& en) {
    std::vector<std::pair<int, int>> v;
    while (en.next()) v.push_back({*(int*)en.elem->payload, en.row * 100 + en.col});
    return v;
}

TEST(Hash2D, Enumeration) {
    ZHash2D g(10, 10, 0, 1, 0, 1);
    const float pts[][2] = {{0.45f, 0.45f}, {0.55f, 0.45f}, {0.45f, 0.55f}, {0.55f, 0.55f}, {0.35f, 0.45f},
                            {0.45f, 0.65f}, {0.05f, 0.05f}, {0.95f, 0.95f}, {0.46f, 0.46f}};
    const int n = 9;
    ZHash2DElement e[n];
    int ids[n];
    for (int i = 0; i < n; i++) {
        ids[i] = i;
        e[i].payload = &ids[i];
        g.insert(&e[i], pts[i][0], pts[i][1]);
    }
    ZHash2DEnum all(&g);
    // Row by row, columns left to right, the newest of a bin first.
    std::vector<std::pair<int, int>> want = {{6, 0}, {4, 403}, {8, 404}, {0, 404}, {1, 405},
                                             {2, 504}, {3, 505}, {5, 604}, {7, 909}};
    EXPECT_EQ(walk(all), want);
    EXPECT_EQ(all.next(), 0);  // stays exhausted

    // A centre and half extents: 0.45 to 0.55 touches columns and rows 4 and 5. Whole bins are
    // reported, without a distance test.
    ZHash2DEnum near(&g, 0.5f, 0.5f, 0.05f, 0.05f);
    EXPECT_EQ(near.minCol, 4);
    EXPECT_EQ(near.maxCol, 5);
    EXPECT_EQ(near.minRow, 4);
    EXPECT_EQ(near.maxRow, 5);
    want = {{8, 404}, {0, 404}, {1, 405}, {2, 504}, {3, 505}};
    EXPECT_EQ(walk(near), want);

    // Removing the current element does not end the walk.
    ZHash2DEnum rm(&g);
    int seen = 0;
    // remove nulls the element's next, so the walk cannot depend on that link once the body has
    // run.
    while (rm.next()) {
        seen++;
        g.remove(rm.elem);
    }
    EXPECT_EQ(seen, n);
    ZHash2DEnum empty(&g);
    EXPECT_EQ(empty.next(), 0);

    ZHash2D none;
    ZHash2DEnum noBins(&none);
    EXPECT_EQ(noBins.next(), 0);
    ZHash2DEnum noBinsNear(&none, 0, 0, 1, 1);
    EXPECT_EQ(noBinsNear.next(), 0);
}

TEST(Hash2D, LifecycleAndCorruption) {
    ZHash2D g;
    EXPECT_EQ(g.bins, nullptr);
    EXPECT_EQ(g.checkCorrupt(), 0);
    g.init(3, 2, 0, 3, 0, 2);
    g.init(4, 4, 0, 4, 0, 4);  // a second init must not leak the first array
    ZHash2DElement a, b;
    g.insert(&a, 1, 1);
    g.reset();
    EXPECT_EQ(*g.getBin(1, 1), nullptr);
    // insert asserts a null bin, so a starts afresh before it goes in again.
    a = ZHash2DElement();  // links dropped by the reset are the user's to discard
    g.resize(2, 2, -1, 1, -1, 1);
    EXPECT_EQ(g.cols, 2);
    EXPECT_FLOAT_EQ(g.xMin, -1);
    g.insert(&a, -0.5f, 0.5f);
    EXPECT_EQ(a.bin, g.getBinByRowCol(1, 0));
    g.insert(&b, -0.5f, 0.5f);
    // b went in last and heads the bin, so checkCorrupt meets the loop at once and must still
    // return.
    b.next = &b;  // a loop in the links
    EXPECT_EQ(g.checkCorrupt(), 1);
    b.next = &a;
    EXPECT_EQ(g.checkCorrupt(), 0);
    // clear accepts a grid that still holds a and b, while resize asserts that the bins are empty.
    g.clear();
    EXPECT_EQ(g.cols, 0);
    EXPECT_EQ(g.bins, nullptr);
}

class Hash2DDeathTest : public testing::Test {
protected:
    ScratchFolder scratch;
    // Declared after scratch, because members are initialised in order and the path must exist
    // first.
    std::string dir = scratch.path;
};

TEST_F(Hash2DDeathTest, MisusedLinksEndTheProgram) {
    ZHash2D g(2, 2, 0, 1, 0, 1);
    ZHash2DElement a, loose;
    g.insert(&a, 0.1f, 0.1f);
    const char* d = dir.c_str();
    // The statement runs in a child process, so g stays intact here for the next check. If chdir
    // fails the child does not die and the expectation fails.
    EXPECT_DEATH({ if (chdir(d) == 0) g.insert(&a, 0.9f, 0.9f); }, "object->bin == 0");
    EXPECT_DEATH({ if (chdir(d) == 0) g.remove(&loose); }, "object->bin");
    EXPECT_DEATH({ if (chdir(d) == 0) g.resize(3, 3, 0, 1, 0, 1); }, "hash\\[i\\] == 0");
    EXPECT_DEATH({ if (chdir(d) == 0) g.insertIntoBin(&loose, 2, 0); }, "assert failed");
    // A half width of -1 swaps the borders: the left one clamps to column 1, the right one to
    // column 0.
    EXPECT_DEATH({ if (chdir(d) == 0) ZHash2DEnum bad(&g, 0.5f, 0.5f, -1, 0.1f); }, "minCol <= maxCol");
    ZHash2DElement b;
    g.insert(&b, 0.1f, 0.1f);
    g.remove(&a);
    b.prev = &a;  // the head of the bin with a predecessor
    EXPECT_DEATH({ if (chdir(d) == 0) g.remove(&b); }, "object->prev == 0");
}

}  // namespace
