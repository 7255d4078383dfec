// ZHashTable's thread-safe mode: what works under the table's own lock, what is
// refused with which assertion, and use from several threads at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assert_matcher.h"
#include "zhashtable.h"

namespace {


const char* const kTfb = "can't use convert functionality for threadsafe hashtables! (tfb)";
const char* const kUserBufTs = "must supply userbuffer for threadsafe!";
const char* const kUserBuf = "must supply userbuffer for thread-safety!";

// A thread-safe table holding one record of each kind.
struct SafeTable : ZHashTable {
    SafeTable() {
        putI("i", 7);
        putS("s", "text");
        putD("d", 1.5);
        putP("p", this);
        setThreadSafe(1);
    }
    int slotOf(const char* key) {
        lock();
        int found = -1;
        for (int i = 0; i < size; i++) {
            char* k = getKey(i, nullptr, 1);
            if (k && !strcmp(k, key)) found = i;
        }
        unlock();
        return found;
    }
};

}  // namespace

TEST(ZHashTableThreadSafe, ModeSwitch) {
    ZHashTable t;
    EXPECT_EQ(t.isThreadSafe(), 0);
    EXPECT_EQ(t.mutex, nullptr);
    t.lock();  // nothing to do on a table that is not thread-safe
    t.unlock();
    t.setThreadSafe(1);
    EXPECT_EQ(t.isThreadSafe(), 1);
    ASSERT_NE(t.mutex, nullptr);
    PMutex* m = t.mutex;
    t.setThreadSafe(0);
    EXPECT_EQ(t.isThreadSafe(), 0);
    EXPECT_EQ(t.mutex, m);  // kept for the next switch
    t.setThreadSafe(1);
    EXPECT_EQ(t.mutex, m);
}

// Every operation takes the lock once: any of them taking it twice would hang here.
TEST(ZHashTableThreadSafe, OperationsThatWork) {
    SafeTable t;
    EXPECT_EQ(t.getI("i"), 7);
    EXPECT_EQ(t.geti("i"), 7);
    EXPECT_EQ(t.getD("d"), 1.5);
    EXPECT_EQ(t.getd("d"), 1.5);
    EXPECT_EQ(t.getI("missing", 3), 3);
    EXPECT_EQ(t.putI("i", 8), 0);
    EXPECT_EQ(t.bgetI("i", -1), 8);
    EXPECT_EQ(t.has("s"), 1);
    EXPECT_EQ(t.getType("s"), zhSTR);
    EXPECT_EQ(t.isS("s", "text"), 1);
    EXPECT_NE(t.lookup("s", -1), nullptr);

    char buf[16];
    int bufLen = sizeof buf;
    EXPECT_STREQ(t.getS("s", nullptr, buf, &bufLen), "text");
    EXPECT_EQ(bufLen, 5);
    bufLen = sizeof buf;
    int len = 0, type = 0;
    EXPECT_EQ(t.bgetb("d", -1, &len, &type, 0, buf, &bufLen), buf);
    EXPECT_EQ(type, zhDBL);

    int slot = t.slotOf("i");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(t.getType(slot), zhS32);
    EXPECT_EQ(t.getFlags(slot) & zhCHANGED, zhCHANGED);
    EXPECT_EQ(t.getValI(slot), 8);
    EXPECT_EQ(t.getVali(slot), 8);
    EXPECT_EQ(t.hasChanged(slot), 2);
    t.clearChanged(slot);
    EXPECT_EQ(t.hasChanged("i"), 0);
    t.setChanged("i");
    EXPECT_EQ(t.hasChanged(slot), 2);
    t.clearChangedAll();
    EXPECT_EQ(t.hasChanged(), 0);

    int count = 0;
    char** keys = t.getKeys(count);
    EXPECT_EQ(count, 4);
    for (int i = 0; i < count; i++) free(keys[i]);
    free(keys);

    // a multi-call sequence under one lock
    t.lock();
    EXPECT_STREQ(t.getS("s", nullptr, nullptr, nullptr, 1), "text");
    EXPECT_STREQ(t.getSLocked("s"), "text");
    EXPECT_EQ(t.getpLocked("p"), &t);
    EXPECT_NE(t.bgetb("s", -1, &len, nullptr, 0, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(t.bputB("new", -1, "v", -1, zhSTR, 0, 1), 1);
    EXPECT_STREQ(t.getKey(slot, &len, 1), "i");
    EXPECT_NE(t.getValb(slot, &len, 1), nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(t.getType(slot, 1), zhS32);
    t.unlock();

    EXPECT_EQ(t.putP("p", nullptr, 0, 1), 1);
    EXPECT_EQ(t.has("p"), 0);
    ZHashTable other;
    other.putI("o", 1);
    t.copyFrom(other);
    EXPECT_EQ(t.getI("o"), 1);
    t.clear();
    EXPECT_EQ(t.numRecords, 0);
    t.putI("x", 1);
    t.init(32);
    EXPECT_EQ(t.size, 32);
    t.clearLast();  // allowed while there is no scratch
}

TEST(ZHashTableThreadSafe, ConversionsAreRefused) {
    SafeTable t;
    char buf[16];
    int bufLen = sizeof buf;
    EXPECT_DEATH(t.getI("s"), failed(kTfb));
    EXPECT_DEATH(t.getD("i"), failed(kTfb));
    EXPECT_DEATH(t.getS("i", nullptr, buf, &bufLen), failed(kTfb));
    EXPECT_DEATH(t.getValD(t.slotOf("i")), failed(kTfb));
    EXPECT_DEATH(t.isS("i", "7"), failed(kTfb));
}

TEST(ZHashTableThreadSafe, TextNeedsAUserBufferOrTheLock) {
    SafeTable t;
    int len = 0;
    char buf[8];
    EXPECT_DEATH(t.getS("s"), failed(kUserBufTs));
    EXPECT_DEATH(t.getS("s", nullptr, buf, nullptr), failed(kUserBuf));
    EXPECT_DEATH(t.bgetb("s", -1, &len), failed(kUserBuf));
    EXPECT_DEATH(t.bgetb("s", -1, &len, nullptr, 0, buf, nullptr), failed(kUserBuf));
}

TEST(ZHashTableThreadSafe, OperationsThatAreRefused) {
    const struct {
        const char* name;
        std::function<void(SafeTable&)> call;
        const char* assertion;
    } cases[] = {
        {"getp", [](SafeTable& t) { t.getp("p"); }, "!threadSafe"},
        {"getb", [](SafeTable& t) { t.getb("i"); }, "!threadSafe"},
        {"bgetS", [](SafeTable& t) { t.bgetS("s", -1); }, "!threadSafe"},
        {"bgetp", [](SafeTable& t) { t.bgetp("p", -1); }, "!threadSafe"},
        {"getValS", [](SafeTable& t) { t.getValS(t.slotOf("s")); }, "!threadSafe"},
        {"getValp", [](SafeTable& t) { t.getValp(t.slotOf("p")); }, "!threadSafe"},
        {"bputBPtr", [](SafeTable& t) { t.bputBPtr("k", -1, "v", 2, zhSTR); }, "!threadSafe"},
        {"touchS", [](SafeTable& t) { t.touchS("s"); }, "!threadSafe"},
        {"touchI", [](SafeTable& t) { t.touchI("i"); }, "!threadSafe"},
        {"touchU", [](SafeTable& t) { t.touchU("u"); }, "!threadSafe"},
        {"touchL", [](SafeTable& t) { t.touchL("l"); }, "!threadSafe"},
        {"touchF", [](SafeTable& t) { t.touchF("f"); }, "!threadSafe"},
        {"touchD", [](SafeTable& t) { t.touchD("d"); }, "!threadSafe"},
        {"clearLast with a scratch",
         [](SafeTable& t) {
             t.setThreadSafe(0);
             t.getS("i");
             t.setThreadSafe(1);
             t.clearLast();
         },
         "!threadSafe"},
        {"getKey", [](SafeTable& t) { t.getKey(0); }, "!threadSafe || alreadyLocked"},
        {"getValb", [](SafeTable& t) { t.getValb(0); }, "!threadSafe || alreadyLocked"},
    };
    for (auto& c : cases) {
        SafeTable t;
        EXPECT_DEATH(c.call(t), failed(c.assertion)) << c.name;
    }
}

TEST(ZHashTableThreadSafe, SeveralThreadsShareOneTable) {
    ZHashTable t(64);
    t.setThreadSafe(1);
    const int kThreads = 4, kKeys = 400;
    std::vector<std::thread> threads;
    std::vector<int> errors(kThreads, 0);
    for (int n = 0; n < kThreads; n++) {
        threads.emplace_back([&t, &errors, n] {
            for (int k = 0; k < kKeys; k++) {
                std::string key = "t" + std::to_string(n) + "_" + std::to_string(k);
                t.putI(key.c_str(), k);
                t.putS(("s" + key).c_str(), key.c_str());
                if (t.getI(key.c_str(), -1) != k) errors[n]++;
                char buf[32];
                int len = sizeof buf;
                if (strcmp(t.getS(("s" + key).c_str(), "", buf, &len), key.c_str())) errors[n]++;
                if (k % 3 == 0) t.putS(("s" + key).c_str(), nullptr);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int n = 0; n < kThreads; n++) EXPECT_EQ(errors[n], 0) << "thread " << n;
    int texts = kKeys - (kKeys + 2) / 3;
    EXPECT_EQ(t.numRecords, kThreads * (kKeys + texts));
    for (int n = 0; n < kThreads; n++) {
        for (int k = 0; k < kKeys; k++) {
            EXPECT_EQ(t.getI(("t" + std::to_string(n) + "_" + std::to_string(k)).c_str(), -1), k);
        }
    }
}

// A plain table that nobody writes may be read from several threads: a getter that has no
// conversion to give back writes nothing to the table (each wrote its conversion scratch,
// which ThreadSanitizer reported for a search's worker and the window reading one table).
TEST(ZHashTableThreadSafe, ThreadsThatOnlyReadAPlainTableLeaveEachOtherAlone) {
    ZHashTable t(16);
    t.putI("steps", 10);
    t.putD("min", 0.25);
    t.putS("name", "k1");
    const int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> errors(kThreads, 0);
    for (int n = 0; n < kThreads; n++) {
        threads.emplace_back([&t, &errors, n] {
            for (int i = 0; i < 2000; i++) {
                if (t.getI("steps", 0) != 10 || t.getD("min", 0) != 0.25) errors[n]++;
                const char* name = t.getS("name", "");
                if (!name || strcmp(name, "k1")) errors[n]++;
                if (t.getI("absent", -1) != -1) errors[n]++;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int n = 0; n < kThreads; n++) EXPECT_EQ(errors[n], 0) << "thread " << n;
}

// A copy reads its source under the source's lock while another thread keeps
// storing, replacing, deleting and growing it: every copy holds whole records
// (each key "kN" with the value N the writer gave it, never a torn or freed one).
TEST(ZHashTableThreadSafe, CopyReadsASourceAnotherThreadWrites) {
    ZHashTable source(8);
    source.setThreadSafe(1);
    const int kKeys = 300, kCopies = 200;
    std::atomic<int> copiesDone{0};
    std::thread writer([&] {
        for (int round = 0; copiesDone.load() < kCopies; round++) {
            for (int k = 0; k < kKeys; k++) {
                std::string key = "k" + std::to_string(k);
                if ((k + round) % 4 == 0) {
                    source.putS(key.c_str(), nullptr);
                } else {
                    source.putS(key.c_str(), std::to_string(k).c_str());
                }
            }
        }
    });
    int torn = 0;
    for (int c = 0; c < kCopies; c++) {
        ZHashTable copy;
        copy.copyFrom(source);
        for (int i = 0; i < copy.size; i++) {
            char* key = copy.getKey(i);
            if (!key) continue;
            if (key[0] != 'k' || strcmp(copy.getS(key, ""), key + 1)) torn++;
        }
        copiesDone++;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Two threads copying two shared tables into each other at once neither deadlock
// nor race; a hang here is a deadlock and ends at the test's time limit.
TEST(ZHashTableThreadSafe, CopiesInOppositeDirectionsDoNotDeadlock) {
    ZHashTable a, b;
    a.putI("a", 1);
    b.putI("b", 2);
    a.setThreadSafe(1);
    b.setThreadSafe(1);
    const int kRounds = 500;
    std::thread intoA([&] {
        for (int r = 0; r < kRounds; r++) a.copyFrom(b);
    });
    for (int r = 0; r < kRounds; r++) b.copyFrom(a);
    intoA.join();
    EXPECT_EQ(a.getI("a"), 1);
    EXPECT_EQ(a.getI("b"), 2);
    EXPECT_EQ(b.getI("a"), 1);
    EXPECT_EQ(b.getI("b"), 2);
}

// Saved tables are compared byte for byte: a copy of a shared table packs exactly
// as a copy of the same table before it became shared.
TEST(ZHashTableThreadSafe, CopyOfASharedTablePacksAsBefore) {
    ZHashTable source(16);
    for (int k = 0; k < 40; k++) source.putI(("key" + std::to_string(k)).c_str(), k);
    for (int k = 0; k < 40; k += 3) source.putS(("key" + std::to_string(k)).c_str(), nullptr);
    source.putS("text", "value");
    ZHashTable plainCopy;
    plainCopy.copyFrom(source);
    source.setThreadSafe(1);
    ZHashTable sharedCopy;
    sharedCopy.copyFrom(source);
    unsigned plainSize = 0, sharedSize = 0;
    char* plain = zHashTablePack(plainCopy, &plainSize);
    char* shared = zHashTablePack(sharedCopy, &sharedSize);
    ASSERT_EQ(plainSize, sharedSize);
    EXPECT_EQ(memcmp(plain, shared, plainSize), 0);
    free(plain);
    free(shared);
}
