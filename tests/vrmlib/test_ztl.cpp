/*
 * Checks the growing array, the array that owns its pointees, the stack and the v2 array, mainly
 * for how they grow and who frees what. Growth is by a fixed step, unused slots are zero or null,
 * and arguments that live inside the container itself must survive a reallocation. Ownership is
 * made visible by counting live instances, and the fixture demands a count of zero after each of
 * its tests. Misuse such as popping an empty stack is expected to end the process, so it runs in
 * death tests.
 */
#include "ztl.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <type_traits>

namespace {

// Counts live instances so that ownership is visible; the virtual destructor
// checks that the vector deletes through it.
struct Tracked {
    static int live;
    int value;
    explicit Tracked(int v) : value(v) { live++; }
    virtual ~Tracked() { live--; }
};
int Tracked::live = 0;

// The second counter falls only if this destructor runs. Deleting a child without virtual dispatch
// would bring Tracked::live back to zero and still leave childLive at 1.
struct TrackedChild : Tracked {
    static int childLive;
    explicit TrackedChild(int v) : Tracked(v) { childLive++; }
    ~TrackedChild() override { childLive--; }
};
int TrackedChild::childLive = 0;

// Has no constructors, so Pair{1, 2.0} works and the zeroed slots are valid values. addUniq relies
// on the comparison operator.
struct Pair {
    int a;
    double b;
    bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
};

// These are checked while compiling, so making a container copyable again breaks the build of the
// tests.
static_assert(!std::is_copy_constructible<ZTLVec<int>>::value, "a copy would free the array twice");
static_assert(!std::is_copy_assignable<ZTLPVec<int>>::value, "a copy would delete pointees twice");
static_assert(!std::is_copy_constructible<ZTLStack<int>>::value, "a copy would free the array twice");

// ---------------------------------------------------------------------------
// ZTLVec
// ---------------------------------------------------------------------------

TEST(ZTLVec, StartsEmpty) {
    ZTLVec<int> v;
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.growStep, 100);
    // Nothing is allocated until the first add, so code that uses vec directly has to cope with
    // null.
    EXPECT_EQ(v.vec, nullptr);
}

// Capacity grows by adding the step, not by doubling: 100 becomes 200. The new slots beyond the
// added element must read as zero, although a reallocation alone does not clear them.
TEST(ZTLVec, GrowsByOneStepAndZeroesNewSlots) {
    ZTLVec<double> v;
    for (int i = 0; i < 100; i++) v.add(i * 1.5);
    EXPECT_EQ(v.capacity, 100);
    v.add(-1.0);  // the 101st add
    EXPECT_EQ(v.count, 101);
    EXPECT_EQ(v.capacity, 200);
    for (int i = 0; i < 100; i++) ASSERT_EQ(v.vec[i], i * 1.5);
    EXPECT_EQ(v.vec[100], -1.0);
    for (int i = 101; i < 200; i++) ASSERT_EQ(v.vec[i], 0.0) << i;
}

TEST(ZTLVec, GrowsByAChangedStep) {
    ZTLVec<int> v;
    // The step is read whenever the array is full, so it may be changed before the first add.
    // Seven elements then need three steps of 3, leaving slots 7 and 8 unused.
    v.growStep = 3;
    const int expectedCapacity[] = {3, 3, 3, 6, 6, 6, 9};
    for (int i = 0; i < 7; i++) {
        v.add(i);
        EXPECT_EQ(v.capacity, expectedCapacity[i]) << "after add " << i;
    }
    EXPECT_EQ(v.vec[7], 0);
    EXPECT_EQ(v.vec[8], 0);
}

TEST(ZTLVec, AddingOwnElementWhileGrowingKeepsTheValue) {
    ZTLVec<Pair> v;
    // Exactly 100 elements fill the first step, so the next add is the one that has to reallocate.
    for (int i = 0; i < 100; i++) v.add(Pair{i, i * 0.25});
    v.add(v.vec[7]);  // the realloc moves the array the argument lives in
    EXPECT_EQ(v.count, 101);
    EXPECT_EQ(v.vec[100].a, 7);
    EXPECT_EQ(v.vec[100].b, 1.75);
    const Pair& c = v.vec[3];
    v.add(c);  // constant form, no growth
    EXPECT_EQ(v.vec[101].a, 3);
}

TEST(ZTLVec, AddUniq) {
    struct Case {
        int value;
        int countAfter;
        int result;
    };
    // Starting from {5, 7, 9}; a present value returns count - 1, not its position.
    const Case cases[] = {{5, 3, 2}, {7, 3, 2}, {9, 3, 2}, {8, 4, 3}};
    for (const Case& c : cases) {
        ZTLVec<int> v;
        v.add(5);
        v.add(7);
        v.add(9);
        EXPECT_EQ(v.addUniq(c.value), c.result) << c.value;
        EXPECT_EQ(v.count, c.countAfter) << c.value;
        // The last element is the new value only if it was added; for a value already present the
        // array still ends in 9.
        EXPECT_EQ(v.vec[c.countAfter - 1], c.countAfter == 4 ? c.value : 9);
    }
}

TEST(ZTLVec, AddUniqComparesWholeElements) {
    ZTLVec<Pair> v;
    EXPECT_EQ(v.addUniq(Pair{1, 2.0}), 0);
    EXPECT_EQ(v.addUniq(Pair{1, 2.0}), 0);
    // Equal in a but not in b, so this counts as a new element and gets index 1.
    EXPECT_EQ(v.addUniq(Pair{1, 3.0}), 1);
    EXPECT_EQ(v.count, 2);
}

TEST(ZTLVec, RotateLeft) {
    struct Case {
        int index;
        const char* expected;
    };
    // The index names the element that becomes the first: 2 turns "abcde" into "cde" followed by
    // "ab". Index 0 leaves the order alone.
    const Case cases[] = {{0, "abcde"}, {1, "bcdea"}, {2, "cdeab"}, {4, "eabcd"}};
    for (const Case& c : cases) {
        ZTLVec<char> v;
        for (const char* p = "abcde"; *p; p++) v.add(*p);
        v.rotateLeft(c.index);
        // The array holds no terminating zero of its own, so the length has to be passed along.
        EXPECT_EQ(std::string(v.vec, v.count), c.expected) << c.index;
        EXPECT_EQ(v.count, 5);
    }
}

TEST(ZTLVec, RotateLeftBeyondCountIsAProgrammingError) {
    ZTLVec<int> v;
    v.add(1);
    v.add(2);
    ScratchFolder scratch;
    // An index equal to count is already out of range. The folder is entered inside the death
    // statement, which runs in the child process, so the working directory of the test program
    // itself does not change.
    EXPECT_DEATH((scratch.enter(), v.rotateLeft(2)), "assert failed: 'index < count'");
}

TEST(ZTLVec, Reverse) {
    // Covers even lengths, and odd ones where the middle element stays in place.
    const char* cases[][2] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcdef", "fedcba"}};
    for (auto& c : cases) {
        ZTLVec<char> v;
        for (const char* p = c[0]; *p; p++) v.add(*p);
        v.reverse();
        // The empty case leaves vec null, and a std::string must not be built from a null pointer.
        EXPECT_EQ(std::string(v.vec ? v.vec : "", v.count), c[1]);
    }
}

// ---------------------------------------------------------------------------
// ZTLPVec
// ---------------------------------------------------------------------------

class ZTLPVecTest : public ::testing::Test {
  protected:
    // The counters are static and shared by all tests, so a leak in one test must not distort the
    // next.
    void SetUp() override { Tracked::live = TrackedChild::childLive = 0; }
    // Runs after the locals of the test body are gone, so the vector's destructor has already had
    // its chance to delete the elements.
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

TEST_F(ZTLPVecTest, AddGrowsByStepWithNullSlots) {
    ZTLPVec<Tracked> v;
    for (int i = 0; i < 101; i++) v.add(new Tracked(i));
    EXPECT_EQ(v.count, 101);
    EXPECT_EQ(v.capacity, 200);
    for (int i = 101; i < 200; i++) ASSERT_EQ(v.vec[i], nullptr);
    // It still takes up a position: count rises to 102 although no object is owned there.
    v.add(nullptr);  // a null slot holds no element
    EXPECT_EQ(v.count, 102);
}

TEST_F(ZTLPVecTest, DestructorDeletesThroughVirtualDestructor) {
    {
        ZTLPVec<Tracked> v;
        v.add(new TrackedChild(1));
        v.add(nullptr);
        v.add(new Tracked(2));
        // The child counts here as well, since its base constructor runs; the null slot adds
        // nothing.
        EXPECT_EQ(Tracked::live, 2);
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(TrackedChild::childLive, 0);
}

TEST_F(ZTLPVecTest, SetCountShrinksByDeletingAndGrowsExactly) {
    ZTLPVec<Tracked> v;
    v.growStep = 7;
    for (int i = 0; i < 5; i++) v.add(new Tracked(i));
    ASSERT_EQ(v.capacity, 7);

    // Shrinking deletes the three elements at the end and sets their slots to null, but keeps the
    // capacity. Growing later therefore exposes null slots, not stale pointers.
    v.setCount(2);
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(v.capacity, 7);
    for (int i = 2; i < 7; i++) EXPECT_EQ(v.vec[i], nullptr);

    v.setCount(6);  // fits: no reallocation
    EXPECT_EQ(v.capacity, 7);
    EXPECT_EQ(v.count, 6);

    v.setCount(12);  // exactly the count asked for, not a grow step
    EXPECT_EQ(v.capacity, 12);
    EXPECT_EQ(v.count, 12);
    EXPECT_EQ(v.vec[1]->value, 1);
    for (int i = 2; i < 12; i++) EXPECT_EQ(v.vec[i], nullptr);

    v.setCount(0);  // keeps the array and the grow step
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_NE(v.vec, nullptr);
    EXPECT_EQ(v.capacity, 12);
    EXPECT_EQ(v.growStep, 7);
}

TEST_F(ZTLPVecTest, ClearFreesArrayAndRestoresGrowStep) {
    ZTLPVec<Tracked> v;
    v.growStep = 3;
    v.add(new Tracked(1));
    v.add(new Tracked(2));
    // Goes further than setCount(0): the array itself is released and the grow step returns to
    // 100, so the step of 3 has to be set again if it is still wanted.
    v.clear();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(v.vec, nullptr);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.growStep, 100);
    v.add(new Tracked(3));  // usable again
    EXPECT_EQ(v.capacity, 100);
}

TEST_F(ZTLPVecTest, SetBeyondCountExtendsWithNullSlots) {
    ZTLPVec<Tracked> v;
    Tracked* p = new Tracked(5);
    v.set(5, p);
    EXPECT_EQ(v.count, 6);
    // The array grows to just the index plus one, as with setCount, and not by the step of 100.
    EXPECT_EQ(v.capacity, 6);
    for (int i = 0; i < 5; i++) EXPECT_EQ(v.vec[i], nullptr);
    EXPECT_EQ(v.vec[5], p);
}

TEST_F(ZTLPVecTest, SetReplacesAndDeletesTheOldElement) {
    ZTLPVec<Tracked> v;
    v.add(new Tracked(1));
    v.add(new Tracked(2));
    // The vector takes over the new pointer and deletes the element it replaces. Setting null
    // deletes the element too but keeps the slot, so count stays at 2.
    v.set(0, new Tracked(10));
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(v.vec[0]->value, 10);
    v.set(1, nullptr);
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(v.count, 2);
}

TEST_F(ZTLPVecTest, SetWithTheHeldPointerKeepsIt) {
    ZTLPVec<Tracked> v;
    Tracked* p = new Tracked(42);
    v.add(p);
    // Deleting the old element first would leave the slot pointing at freed memory, so an
    // identical pointer has to be recognised.
    v.set(0, p);
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(v.vec[0], p);
    EXPECT_EQ(v.vec[0]->value, 42);  // still alive: the sanitizer would catch a use after free
}

TEST_F(ZTLPVecTest, DelRemovesFirstMatchAndShiftsDown) {
    ZTLPVec<Tracked> v;
    Tracked* a = new Tracked(1);
    Tracked* b = new Tracked(2);
    Tracked* c = new Tracked(3);
    v.add(a);
    v.add(b);
    v.add(c);
    v.del(b);
    EXPECT_EQ(Tracked::live, 2);
    ASSERT_EQ(v.count, 2);
    EXPECT_EQ(v.vec[0], a);
    EXPECT_EQ(v.vec[1], c);
    // The vacated slot has to be null. If it still held c, raising the count again would make the
    // vector own c twice.
    EXPECT_EQ(v.vec[2], nullptr);
    v.del(c);  // the last one
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.vec[1], nullptr);
}

TEST_F(ZTLPVecTest, DelOfAForeignPointerChangesNothing) {
    ZTLPVec<Tracked> v;
    v.add(new Tracked(1));
    // Lives on the stack, so it must not be deleted; it also accounts for the second live instance
    // below.
    Tracked outsider(9);
    v.del(&outsider);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(v.vec[0]->value, 1);
}

TEST(ZTLPVec, OwnsMallocTexts) {
    // Texts are strdup copies; the sanitizer reports a mismatched release.
    ZTLPVec<char> v;
    // Memory from strdup must go back through free, not delete. The steps cover three ways of
    // release: replacing in set, removing in del, and the destructor for what is left.
    v.add(strdup("alpha"));
    v.add(strdup("beta"));
    v.set(0, strdup("gamma"));
    v.del(v.vec[1]);
    EXPECT_STREQ(v.vec[0], "gamma");
    EXPECT_EQ(v.count, 1);
}

TEST(ZTLPVec, DeletingAListFreesItsArray) {
    // The leak checker fails this test if an inner array survives.
    ZTLPVec<ZTLVec<int>> lists;
    for (int i = 0; i < 3; i++) {
        ZTLVec<int>* l = new ZTLVec<int>;
        for (int j = 0; j <= i; j++) l->add(j);
        lists.add(l);
    }
    EXPECT_EQ(lists.vec[2]->count, 3);
    // Deletes two of the inner lists at once and leaves the first to the destructor, so both ways
    // of deleting an element are covered.
    lists.setCount(1);
}

// ---------------------------------------------------------------------------
// ZTLStack
// ---------------------------------------------------------------------------

TEST(ZTLStack, PushPopInReverseOrder) {
    ZTLStack<int> s;
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.growStep, 100);
    // The top is the number of elements and thus the index of the next free slot.
    EXPECT_EQ(s.top, 0);
    for (int i = 0; i < 250; i++) s.push(i);
    EXPECT_EQ(s.top, 250);
    // 250 pushes take three steps of 100.
    EXPECT_EQ(s.capacity, 300);
    for (int i = 250; i < 300; i++) ASSERT_EQ(s.stack[i], 0);
    for (int i = 249; i >= 0; i--) ASSERT_EQ(*s.pop(), i);
    EXPECT_EQ(s.top, 0);
}

// A pop only lowers the top and returns a pointer into the array. The next push writes to that
// same slot, so *p changes from 2.5 to 7.0; copy the value if it is needed for longer.
TEST(ZTLStack, PoppedElementStaysValidUntilNextPush) {
    ZTLStack<double> s;
    s.push(1.5);
    s.push(2.5);
    double* p = s.pop();
    EXPECT_EQ(*p, 2.5);
    s.push(7.0);
    EXPECT_EQ(*p, 7.0);
}

TEST(ZTLStack, PushingItsOwnElementWhileGrowing) {
    ZTLStack<int> s;
    // Fills the first step completely, so the following push moves the array while its argument
    // still refers to slot 4.
    for (int i = 0; i < 100; i++) s.push(i + 1000);
    s.push(s.stack[4]);
    EXPECT_EQ(*s.pop(), 1004);
}

TEST(ZTLStack, InitialCapacityIsZeroedAndGrowsByStep) {
    ZTLStack<double> s(64);
    EXPECT_EQ(s.capacity, 64);
    for (int i = 0; i < 64; i++) ASSERT_EQ(s.stack[i], 0.0);
    for (int i = 0; i < 65; i++) s.push(i);
    // Growth adds the usual step to the starting capacity: the 65th push gives 64 + 100.
    EXPECT_EQ(s.capacity, 164);
}

TEST(ZTLStack, PopOnEmptyIsAProgrammingError) {
    ZTLStack<int> s;
    ScratchFolder scratch;
    // The quoted condition holds for a top of 0, so it can fail only once the top has been lowered
    // to -1.
    EXPECT_DEATH((scratch.enter(), s.pop()), "assert failed: 'top >= 0'");
}

// ---------------------------------------------------------------------------
// v2::ZTLVec
// ---------------------------------------------------------------------------

TEST(V2ZTLVec, AddReturnsIndexAndKeepsCount) {
    v2::ZTLVec<std::string> v;
    EXPECT_EQ(v.count, 0);
    for (int i = 0; i < 40; i++) {
        std::string s = "item" + std::to_string(i);
        // Alternates between the copying and the moving form of add, since each of them has to
        // return the new index and keep count equal to size().
        int64_t index = (i % 2) ? v.add(s) : v.add(std::move(s));
        ASSERT_EQ(index, i);
        ASSERT_EQ(index, v.count - 1);
        ASSERT_EQ((size_t)v.count, v.size());
    }
    EXPECT_EQ(v[39], "item39");
}

TEST(V2ZTLVec, AddOfOwnElement) {
    v2::ZTLVec<std::string> v;
    // A text of 100 characters is too long for the usual in-place storage of std::string, so a
    // stale reference after a reallocation would read freed memory.
    v.add(std::string(100, 'x'));
    for (int i = 0; i < 10; i++) v.add(v[0]);
    EXPECT_EQ(v.count, 11);
    EXPECT_EQ(v[10], std::string(100, 'x'));
}

TEST(V2ZTLVec, CopyFromOtherAndSelf) {
    v2::ZTLVec<int> a, b;
    for (int i = 0; i < 5; i++) a.add(i * i);
    b.add(99);
    b.copy(a);
    EXPECT_EQ(b.count, 5);
    EXPECT_EQ(b[4], 16);
    // Copying a vector onto itself must not clear it before reading it.
    b.copy(b);
    EXPECT_EQ(b.count, 5);
    EXPECT_EQ(b[3], 9);
    a.copy(v2::ZTLVec<int>());
    EXPECT_EQ(a.count, 0);
}

// Goes through the calls that change the size one after another, because count has to follow each
// of them: 7, 9, 8, 6, 7, then 7 again after a push and a pop, and finally 0.
TEST(V2ZTLVec, SizeChangesKeepCount) {
    v2::ZTLVec<int> v;
    v.resize(7);
    EXPECT_EQ(v.count, 7);
    v.resize(9, 3);
    EXPECT_EQ(v.count, 9);
    EXPECT_EQ(v[8], 3);
    v.erase(v.begin());
    EXPECT_EQ(v.count, 8);
    v.erase(v.begin(), v.begin() + 2);
    EXPECT_EQ(v.count, 6);
    v.insert(v.begin(), 5);
    EXPECT_EQ(v.count, 7);
    EXPECT_EQ(v[0], 5);
    v.push_back(1);
    v.pop_back();
    EXPECT_EQ(v.count, 7);
    v.clear();
    EXPECT_EQ(v.count, 0);
}

}  // namespace
