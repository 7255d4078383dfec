/*
 * Exercises the message queue through its public calls: text or ready-made tables go into a shared
 * ring, a dispatch pass takes them out in order, and handlers chosen by the "type" key run on
 * them. Most handlers here append to one global list, which the tests compare with the expected
 * order. The ring and the handler table are global as well, so the fixture puts them back to a
 * known state around each test. Tests that use threads let the workers queue messages and keep
 * dispatching on the main thread. The last part checks how numbers are read from a message and
 * refused when out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zmsg.h"

namespace {

std::vector<std::string> seen;  // what the handlers saw, in order

// The prefix tells which handler ran and n which message it got, so one string in the list proves
// both.
void recordA(ZHashTable* m) { seen.push_back(std::string("A:") + m->getS("n", "")); }
void recordB(ZHashTable* m) { seen.push_back(std::string("B:") + m->getS("n", "")); }
void recordDefault(ZHashTable* m) { seen.push_back(std::string("default:") + m->getS("type", "")); }

// Registered before main, as the system's handlers are.
ZMsgRegister registerA("A", recordA);

// Dequeuing passes ownership to the caller, so a message taken out without being dispatched has to
// be deleted here.
void drainQueue() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// Starts each test with an empty ring, an empty record and known handlers for "default", "A" and
// "B". Handlers a test sets for other types stay installed afterwards, so a new test should use
// its own type names or remove them.
class ZMsg : public ::testing::Test {
  protected:
    void SetUp() override {
        drainQueue();
        seen.clear();
        // The threaded tests rely on this lock; it has to be in place before any worker queues a
        // message.
        zMsgMutex = msgQueueMutexFunc;
        zMsgSetHandler("default", nullptr);
        zMsgSetHandler("A", recordA);
        zMsgSetHandler("B", recordB);
    }
    void TearDown() override {
        drainQueue();
        zMsgSetHandler("default", nullptr);
    }
};

// Returns the messages in queue order. The caller owns them and must either delete them or queue
// them again.
std::vector<ZHashTable*> dequeueAll() {
    std::vector<ZHashTable*> out;
    while (ZHashTable* m = zMsgDequeue()) out.push_back(m);
    return out;
}

void deleteAll(std::vector<ZHashTable*>& ms) {
    for (ZHashTable* m : ms) delete m;
}

TEST_F(ZMsg, SplitsAtSemicolonsOutsideQuotes) {
    ZHashTable* last = zMsgQueue("type=A x='1;2'; type=B");
    std::vector<ZHashTable*> ms = dequeueAll();
    ASSERT_EQ(2u, ms.size());
    // For a text of several pieces the call returns the message made from the last one, here the
    // "B" message.
    EXPECT_EQ(ms[1], last);
    EXPECT_STREQ("A", ms[0]->getS("type"));
    EXPECT_STREQ("1;2", ms[0]->getS("x"));
    EXPECT_STREQ("B", ms[1]->getS("type"));
    // The mark that a message sits in the ring is gone once it is taken out, while the serial
    // number stays and rises in queue order.
    EXPECT_FALSE(ms[0]->has("__queued__"));
    EXPECT_LT(ms[0]->getI("__serial__"), ms[1]->getI("__serial__"));
    deleteAll(ms);

    zMsgQueue("x=\"a;b\";type=B;");  // double quotes hold too; a final ';' adds an empty piece
    ms = dequeueAll();
    ASSERT_EQ(3u, ms.size());
    // Double quotes protect the semicolon but remain part of the value, unlike the single quotes
    // above, which are stripped.
    EXPECT_STREQ("\"a;b\"", ms[0]->getS("x"));
    EXPECT_STREQ("B", ms[1]->getS("type"));
    EXPECT_EQ(1, ms[2]->numRecords);  // only __serial__: __queued__ went when it was taken
    deleteAll(ms);
}

TEST_F(ZMsg, EmptyTextIsOneMessageOnlyTheDefaultHandlerSees) {
    zMsgSetHandler("default", recordDefault);
    zMsgQueue("%s", "");
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"default:"}), seen);
}

// User text inside a quoted value, escaped as the system's senders do, stays one
// value of one message whatever it holds.
TEST_F(ZMsg, EscapedValuesRoundTrip) {
    const char* texts[] = {
        "a';type=QuitApp",
        "it's \"x\"",
        "back\\slash",
        "ends in backslash\\",
        "\\';type=QuitApp x='",
        ";;;",
        "a b=c d",
        "'",
        "",
    };
    for (const char* t : texts) {
        // With flag 1 backslashes are doubled as well as quotes escaped. A text ending in one
        // backslash therefore ends in two, and the closing quote of filespec still closes the
        // value instead of being read as escaped.
        zMsgQueue("type=Open filespec='%s'", escapeQuotes(t, 1));
        std::vector<ZHashTable*> ms = dequeueAll();
        ASSERT_EQ(1u, ms.size()) << t;
        EXPECT_STREQ(t, ms[0]->getS("filespec")) << t;
        EXPECT_STREQ("Open", ms[0]->getS("type")) << t;
        deleteAll(ms);
    }
}

TEST_F(ZMsg, ValuesEscapedWithoutBackslashFlagCannotEndEarly) {
    // Backslashes before a quote or at the end would turn the escape around.
    const char* texts[] = {
        "a\\';type=QuitApp",
        "a\\\";type=QuitApp x='",
        "ends in backslash\\",
        "\\\\';type=QuitApp",
        "\\\\\\\";type=QuitApp x='",
    };
    for (const char* t : texts) {
        zMsgQueue("type=Open filespec='%s'", escapeQuotes(t, 0));
        std::vector<ZHashTable*> ms = dequeueAll();
        // One message means the semicolon inside the text did not split it. A second one would
        // show that the value had ended early and the rest had become a message of its own.
        ASSERT_EQ(1u, ms.size()) << t;
        EXPECT_STREQ(t, ms[0]->getS("filespec")) << t;
        EXPECT_STREQ("Open", ms[0]->getS("type")) << t;
        deleteAll(ms);
    }
    // With flag 0 a backslash is doubled only where it would touch a quote or the end. The single
    // backslash in the first text becomes two and the quote gains its own, three in a row; the one
    // in the second text stands before a letter and stays single.
    EXPECT_STREQ("a\\\\\\'b", escapeQuotes("a\\'b", 0));
    EXPECT_STREQ("in\\side", escapeQuotes("in\\side", 0));
}

TEST_F(ZMsg, EscapeQuotes) {
    EXPECT_STREQ("it\\'s \\\"x\\\"", escapeQuotes("it's \"x\"", 0));
    EXPECT_STREQ("a\\b", escapeQuotes("a\\b", 0));
    EXPECT_STREQ("a\\\\b", escapeQuotes("a\\b", 1));
    // The worst case doubles the text; far beyond the old 2047-character limit.
    std::string quotes(5000, '\'');
    std::string doubled;
    for (int i = 0; i < 5000; i++) doubled += "\\'";
    EXPECT_EQ(doubled, escapeQuotes(quotes.c_str(), 1));
}

TEST_F(ZMsg, EscapeQuotesBufferIsPerThread) {
    char* mine = escapeQuotes("main", 0);
    std::string other;
    std::thread t([&] { other = escapeQuotes("worker's", 0); });
    t.join();
    // The pointer was obtained before the worker ran. With one buffer for all threads it would now
    // show the worker's text.
    EXPECT_STREQ("main", mine);
    EXPECT_EQ("worker\\'s", other);
}

TEST_F(ZMsg, DispatchOrderAndHandlers) {
    zMsgSetHandler("default", recordDefault);
    zMsgQueue("type=A n=1;type=B n=2;type=Unknown n=3");
    EXPECT_EQ(0, zMsgDispatching);
    zMsgDispatch(0);
    // The default handler sees each message before the handler of its type does, and a type
    // without a handler reaches the default one alone.
    EXPECT_EQ(std::vector<std::string>(
                  {"default:A", "A:1", "default:B", "B:2", "default:Unknown"}),
              seen);
    EXPECT_EQ(nullptr, zMsgDequeue());
}

TEST_F(ZMsg, TypeTestAndUseMark) {
    ZHashTable m;
    EXPECT_TRUE(zMsgIs(&m, "")) << "no type reads as the empty one";
    EXPECT_FALSE(zMsgIs(&m, "A"));
    m.putS("type", "AB");
    EXPECT_TRUE(zMsgIs(&m, "AB"));
    EXPECT_FALSE(zMsgIs(&m, "A"));
    EXPECT_FALSE(zMsgUsed(&m));
    m.putS("__used__", "0");
    EXPECT_FALSE(zMsgUsed(&m)) << "only a non-zero mark counts";
    zMsgMarkUsed(&m);
    EXPECT_TRUE(zMsgUsed(&m));
    EXPECT_STREQ(m.getS("__used__"), "1");
}

// Setting the mark in the default handler claims the message, so the handler of its type is not
// run.
void claim(ZHashTable* m) { m->putI("__used__", 1); }
void pass(ZHashTable*) {}

TEST_F(ZMsg, UsedSkipsTheTypeHandler) {
    zMsgSetHandler("default", claim);
    zMsgQueue("type=A n=1");
    zMsgDispatch(0);
    EXPECT_TRUE(seen.empty());
    ZHashTable* now = zHashTable("type=A n=2");
    // Dispatching directly, without the ring, honours the mark in the same way. The message is not
    // deleted here because the dispatcher disposes of it.
    zMsgDispatchNow(now);
    EXPECT_TRUE(seen.empty());
    zMsgSetHandler("default", pass);
    zMsgDispatchNow(zHashTable("type=A n=3"));
    EXPECT_EQ(std::vector<std::string>({"A:3"}), seen);
}

int requeues = 0;
// Queues the very message being dispatched. The counter reads 1 and 2 on the first two calls,
// which queue it again, and 3 on the last, which lets it go: three runs in a single pass. The
// dispatcher must not delete a message its handler has put back.
void requeueTwice(ZHashTable* m) {
    seen.push_back("R");
    if (++requeues < 3) zMsgQueue(m);
}

TEST_F(ZMsg, HandlerThatQueuesAgainKeepsTheMessageInThePass) {
    requeues = 0;
    zMsgSetHandler("R", requeueTwice);
    zMsgQueue("type=R");
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"R", "R", "R"}), seen);
    EXPECT_EQ(nullptr, zMsgDequeue());
}

TEST_F(ZMsg, CountdownWaitsPassesAndKeepsOrder) {
    // A countdown of n sits out n passes and runs in the next one. Messages 1 and 3 wait for the
    // first pass and run in the second, message 2 runs in the third, and those due together keep
    // their queue order.
    zMsgQueue("type=A n=1 __countdown__=1;type=A n=2 __countdown__=2;type=A n=3 __countdown__=1");
    zMsgQueue("type=A n=0");
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"A:0"}), seen);
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"A:0", "A:1", "A:3"}), seen);
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"A:0", "A:1", "A:3", "A:2"}), seen);
    zMsgDispatch(0);
    EXPECT_EQ(4u, seen.size());
}

TEST_F(ZMsg, TimerWaitsForTheAbsoluteTime) {
    zMsgQueue("type=A n=t __timer__=0.5");
    zMsgDispatch(100.0);
    EXPECT_TRUE(seen.empty());
    std::vector<ZHashTable*> ms = dequeueAll();  // look inside, then put it back
    ASSERT_EQ(1u, ms.size());
    EXPECT_FALSE(ms[0]->has("__timer__"));
    // The first pass turns the relative delay into an absolute time, 100.0 + 0.5 = 100.5, and
    // removes the delay, so later passes cannot start the wait afresh.
    EXPECT_DOUBLE_EQ(100.5, ms[0]->getD("__time__"));
    zMsgQueue(ms[0]);
    zMsgDispatch(100.4);
    EXPECT_TRUE(seen.empty());
    // The due time itself counts as reached: 100.4 is still too early, 100.5 is not.
    zMsgDispatch(100.5);
    EXPECT_EQ(std::vector<std::string>({"A:t"}), seen);
}

std::vector<std::string> keysSeen;
// A dash stands for a missing key, so "5/-" shows that the delay was left as it was and not
// converted into an absolute time.
void recordKeys(ZHashTable* m) {
    keysSeen.push_back(std::string(m->getS("__timer__", "-")) + "/" + m->getS("__time__", "-"));
}

TEST_F(ZMsg, DispatchAtTimeZeroIgnoresTimersButHonoursCountdown) {
    keysSeen.clear();
    zMsgSetHandler("K", recordKeys);
    zMsgQueue("type=K __timer__=5;type=K __time__=1e12;type=A n=c __countdown__=1");
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"5/-", "-/1e12"}), keysSeen);
    EXPECT_TRUE(seen.empty());
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"A:c"}), seen);
}

TEST_F(ZMsg, TimeAndCountdownTogether) {
    // While the time has not come the countdown does not run down.
    zMsgQueue("type=A n=x __time__=50 __countdown__=1");
    zMsgDispatch(10);
    zMsgDispatch(20);
    EXPECT_TRUE(seen.empty());
    // At 60 the time has come, but the countdown of 1 still costs this pass, so the message runs
    // at 61. Had the passes at 10 and 20 used up the countdown, it would have run here already.
    zMsgDispatch(60);
    EXPECT_TRUE(seen.empty());
    zMsgDispatch(61);
    EXPECT_EQ(std::vector<std::string>({"A:x"}), seen);
}

int depthSeen = 0;
void depth(ZHashTable*) { depthSeen = zMsgDispatching; }
void outer(ZHashTable*) {
    seen.push_back("outer");
    zMsgQueue("type=A n=inner;type=Depth");
    zMsgDispatch(0);  // re-entrant: the frame's modal loops do this
    seen.push_back("outer done");
}

TEST_F(ZMsg, ReentrantDispatch) {
    zMsgSetHandler("Outer", outer);
    zMsgSetHandler("Depth", depth);
    zMsgQueue("type=Outer;type=A n=after");
    zMsgDispatch(0);
    // The counter holds the nesting depth: 1 in the outer pass, 2 in the one its handler starts,
    // and 0 again after both have returned.
    EXPECT_EQ(2, depthSeen);
    EXPECT_EQ(0, zMsgDispatching);
    // The inner pass empties the ring, so it also takes the message queued after.
    EXPECT_EQ(std::vector<std::string>({"outer", "A:after", "A:inner", "outer done"}), seen);
}

// Joins the worker before returning, so its message is in the ring while the pass is still
// running. The join could not return if the dispatcher kept the queue locked while it runs
// handlers.
void startWorker(ZHashTable*) {
    std::thread t([] { zMsgQueue("type=A n=fromWorker"); });
    t.join();
}

TEST_F(ZMsg, WorkerMessageDuringAPassIsDispatchedInIt) {
    zMsgSetHandler("Start", startWorker);
    zMsgQueue("type=Start");
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"A:fromWorker"}), seen);
}

// Maps each sending thread to its indices in order of arrival. Only the dispatching thread touches
// it, so it needs no lock.
std::map<int, std::vector<int>> byThread;
void recordWorker(ZHashTable* m) { byThread[m->getI("thread")].push_back(m->getI("i")); }

TEST_F(ZMsg, ManyThreadsLoseNothingAndKeepOrder) {
    byThread.clear();
    zMsgSetHandler("W", recordWorker);
    const int threads = 8, each = 2000;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; t++) {
        // Odd indices go in as text and even ones as ready-made tables, so both ways of queueing
        // must keep one sender's order between them. Dispatching starts only after the joins, so
        // all 16000 messages have to fit in the ring at once.
        ts.emplace_back([t] {
            for (int i = 0; i < each; i++) {
                if (i % 2) {
                    zMsgQueue("type=W thread=%d i=%d", t, i);
                } else {
                    ZHashTable* m = new ZHashTable;
                    m->putS("type", "W");
                    m->putI("thread", t);
                    m->putI("i", i);
                    zMsgQueue(m);
                }
            }
        });
    }
    for (auto& t : ts) t.join();
    zMsgDispatch(0);
    ASSERT_EQ((size_t)threads, byThread.size());
    for (auto& kv : byThread) {
        ASSERT_EQ((size_t)each, kv.second.size());
        for (int i = 0; i < each; i++) EXPECT_EQ(i, kv.second[i]);
    }
}

TEST_F(ZMsg, QueueingWhileDispatchingOnAnotherThread) {
    byThread.clear();
    zMsgSetHandler("W", recordWorker);
    // Here queueing and dispatching overlap. The loop below stops only when all 3000 messages have
    // arrived, so a lost one would show as a hang and not as a failed comparison.
    std::thread worker([] {
        for (int i = 0; i < 3000; i++) zMsgQueue("type=W thread=1 i=%d", i);
    });
    while (byThread[1].size() < 3000) zMsgDispatch(0);
    worker.join();
    for (int i = 0; i < 3000; i++) ASSERT_EQ(i, byThread[1][i]);
}

TEST_F(ZMsg, FullQueueRefusesWithATraceAndKeepsWhatIsQueued) {
    // The ring holds one message fewer than its size.
    const int capacity = ZMSG_QUEUE_SIZE - 1;
    for (int i = 0; i < capacity; i++) {
        ZHashTable* m = new ZHashTable(4);
        m->putI("i", i);
        ASSERT_EQ(1, zMsgQueue(m));
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, zMsgQueue(new ZHashTable(4)));  // refused and deleted
    EXPECT_EQ(nullptr, zMsgQueue("type=A;type=B"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("message queue is full"));
    for (int i = 0; i < capacity; i++) {
        ZHashTable* m = zMsgDequeue();
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(i, m->getI("i"));
        delete m;
    }
    EXPECT_EQ(nullptr, zMsgDequeue());
}

TEST_F(ZMsg, TextWithRoomForOnlySomePiecesIsRefusedWhole) {
    // Leaves exactly one free place. The text of two pieces needs two and is refused; the single
    // piece queued afterwards still fits, which proves that the refusal left no first piece
    // behind.
    for (int i = 0; i < ZMSG_QUEUE_SIZE - 2; i++) zMsgQueue(new ZHashTable(4));
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, zMsgQueue("type=A n=1;type=A n=2"));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(nullptr, zMsgQueue("type=A n=only"));
    drainQueue();
}

// A refused filler is deleted by the queue, which is why the loop drops its pointer. The message
// being dispatched is the exception, since the dispatcher still holds it and would delete it a
// second time.
void requeueIntoFullRing(ZHashTable* m) {
    seen.push_back("full");
    while (zMsgQueue(new ZHashTable(4))) {
    }
    EXPECT_EQ(0, zMsgQueue(m));  // refused, but left to the dispatcher to delete
}

TEST_F(ZMsg, RefusedRequeueOfTheDispatchedMessageIsNotDeletedTwice) {
    zMsgSetHandler("F", requeueIntoFullRing);
    zMsgQueue("type=F");
    testing::internal::CaptureStdout();
    ZHashTable* first = zMsgDequeue();
    zMsgDispatchNow(first);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<std::string>({"full"}), seen);
}

int counted = 0;
void count(ZHashTable*) { counted++; }

// Fills the ring with messages that wait one pass, so that the pass ends with
// more deferred messages than the ring has room for.
void fillRing(ZHashTable*) {
    for (;;) {
        ZHashTable* m = new ZHashTable(4);
        m->putS("type", "Count");
        m->putI("__countdown__", 1);
        if (!zMsgQueue(m)) break;
    }
}

TEST_F(ZMsg, DeferredMessagesSurviveARingFilledDuringThePass) {
    counted = 0;
    zMsgSetHandler("Fill", fillRing);
    zMsgSetHandler("Count", count);
    // The counted message is set aside first, then the filler handler takes every place in the
    // ring. That makes ZMSG_QUEUE_SIZE - 1 fillers plus the one set aside, ZMSG_QUEUE_SIZE in all,
    // one more than the ring can hold.
    zMsgQueue("type=Count __countdown__=1;type=Fill");
    testing::internal::CaptureStdout();
    // The limit on passes makes a lost message end in a wrong count instead of an endless loop.
    for (int pass = 0; pass < 2000 && counted < ZMSG_QUEUE_SIZE; pass++) zMsgDispatch(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ZMSG_QUEUE_SIZE, counted);  // every filler and the first message
    EXPECT_EQ(nullptr, zMsgDequeue());
}

TEST_F(ZMsg, OverlongTextIsRefusedWithATrace) {
    std::string big(ZMSG_TEXT_SIZE, 'x');
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, zMsgQueue("type=A n=%s", big.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("refused"));
    EXPECT_EQ(nullptr, zMsgDequeue());
    // The prefix "type=A n=" has 9 characters, so the whole text comes to ZMSG_TEXT_SIZE - 1 and
    // leaves one byte for the terminating zero.
    std::string fits(ZMSG_TEXT_SIZE - 1 - 9, 'x');
    EXPECT_NE(nullptr, zMsgQueue("type=A n=%s", fits.c_str()));
    drainQueue();
}

TEST_F(ZMsg, TooManyDeferralsArePostponedNotLost) {
    // More messages want to wait than one pass will defer. Those over the limit must come through
    // in a later pass, hence the five passes and no check of the order.
    for (int i = 0; i < 100; i++) zMsgQueue("type=A n=d%d __countdown__=1", i);
    zMsgQueue("type=A n=plain");
    testing::internal::CaptureStdout();
    for (int pass = 0; pass < 5; pass++) zMsgDispatch(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("deferred in one pass"));
    EXPECT_EQ(101u, seen.size());
    std::map<std::string, int> count;
    for (auto& s : seen) count[s]++;
    // 101 entries and 101 different names together mean that each message ran exactly once.
    EXPECT_EQ(101u, count.size());
    EXPECT_EQ(nullptr, zMsgDequeue());
}

TEST_F(ZMsg, TranslateCharacter) {
    const struct {
        const char* name;
        char c;
    } cases[] = {{"escape", 27}, {"quote", 39}, {"doublequote", 34}, {"backspace", 8},
                 {"tab", 9},     {"a", 'a'},    {"xyz", 'x'},        {"", 0}};
    // A name without a special meaning gives its first character, as "xyz" gives x, and the empty
    // name gives the zero character.
    for (auto& c : cases) EXPECT_EQ(c.c, zMsgTranslateCharacter(c.name)) << c.name;
}

TEST_F(ZMsg, RegistrationReplacesAndNullRemoves) {
    // Replaces the handler the fixture set for "B", so the first message is recorded with the
    // prefix "A:". After the removal the second one leaves no trace.
    ZMsgRegister again("B", recordA);
    zMsgQueue("type=B n=1");
    zMsgDispatch(0);
    zMsgSetHandler("B", nullptr);
    zMsgQueue("type=B n=2");
    zMsgDispatch(0);
    EXPECT_EQ(std::vector<std::string>({"A:1"}), seen);
}

TEST_F(ZMsg, QueueMutexLocksAndUnlocks) {
    // Taken before the worker exists, so the worker must wait at its own lock call until "main" is
    // recorded. The lock also keeps the two threads from changing the list at the same time.
    msgQueueMutexFunc(1);
    std::thread t([] {
        msgQueueMutexFunc(1);
        seen.push_back("worker");
        msgQueueMutexFunc(0);
    });
    seen.push_back("main");
    msgQueueMutexFunc(0);
    t.join();
    EXPECT_EQ(std::vector<std::string>({"main", "worker"}), seen);
}

}  // namespace

TEST_F(ZMsg, SecondRegistrationOfATypeIsRecordedOnce) {
    // The list is global and may already hold entries, so the test compares with its length at the
    // start and cuts it back to that at the end.
    size_t before = zMsgRegisteredTwice().size();
    { ZMsgRegister again("TwiceRegistered", recordA); }
    EXPECT_EQ(zMsgRegisteredTwice().size(), before);
    { ZMsgRegister again("TwiceRegistered", recordB); }
    { ZMsgRegister third("TwiceRegistered", recordB); }
    ASSERT_EQ(zMsgRegisteredTwice().size(), before + 1);
    EXPECT_EQ(zMsgRegisteredTwice().back(), "TwiceRegistered");
    // The later handler still wins, as before.
    zMsgQueue("type=TwiceRegistered n=1");
    // The registering objects are gone by now; the handler they installed stays until it is
    // replaced or removed.
    zMsgDispatch(0);
    EXPECT_EQ(seen, std::vector<std::string>({"B:1"}));
    zMsgSetHandler("TwiceRegistered", nullptr);
    zMsgRegisteredTwice().resize(before);
}

// What the value checks give for a text a sender wrote into a message, and what they
// trace: in range is taken, everything else (beyond the range, beyond int, NaN,
// infinities, no number at all, missing with an unusable default) is refused, named.
TEST_F(ZMsg, ValueChecksTakeInRangeAndRefuseTheRestWithATrace) {
    struct Case {
        const char* text;  // null: the key is missing
        int dflt;
        int ok;
        int value;  // the int taken when ok
    } cases[] = {
        {"0", -1, 1, 0},          {"3", -1, 1, 3},           {"4", -1, 0, 0},
        {"-1", 7, 0, 0},          {"2147483647", 0, 0, 0},   {"-2147483648", 0, 0, 0},
        {"4294967296", 0, 0, 0},  {"1e300", 0, 0, 0},        {"nan", 0, 0, 0},
        {"inf", 0, 0, 0},         {"abc", 0, 0, 0},          {"", 0, 0, 0},
        {nullptr, 2, 1, 2},       {nullptr, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing)");
        ZHashTable m;
        m.putS("type", "Probe");
        if (c.text) m.putS("index", c.text);
        // The variable carries the default in and the result out.
        int v = c.dflt;
        testing::internal::CaptureStdout();
        // Both ends belong to the range, so 3 passes and 4 does not. 4294967296 is 2 to the 32nd
        // and would become 0 if cut down to 32 bits, so the range must be checked before the value
        // is narrowed to an int. A default used for a missing key is checked too: 2 is taken, -1
        // is refused.
        EXPECT_EQ(c.ok, zMsgIntIn(&m, "index", 0, 3, &v));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(v, c.ok ? c.value : c.dflt);  // a refusal leaves the default
        if (c.ok) {
            EXPECT_EQ(out, "");
        } else {
            // For a missing key the trace shows the default that was tried, as in "Probe: index=-1
            // (missing) out of range [0, 3]".
            std::string given = c.text ? c.text : std::to_string(c.dflt) + " (missing)";
            EXPECT_NE(out.find("Probe: index=" + given + " out of range [0, 3]"), std::string::npos) << out;
        }
    }
    // The full int range is a range like any other.
    ZHashTable m;
    // Written as a subtraction because 2147483648 does not fit in an int, and the minus sign is
    // applied only after the literal has been given its type.
    m.putI("n", -2147483647 - 1);
    int v = 0;
    EXPECT_EQ(1, zMsgIntIn(&m, "n", -2147483647 - 1, 2147483647, &v));
    EXPECT_EQ(v, -2147483647 - 1);
}

TEST_F(ZMsg, DoubleValueCheckRefusesNonFiniteAndOutOfRange) {
    struct Case {
        const char* text;
        int ok;
    } cases[] = {{"0.5", 1}, {"-2", 1}, {"2", 1}, {"2.0000001", 0}, {"nan", 0},
                 {"-inf", 0}, {"1e300", 0}, {"x", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZHashTable m;
        m.putS("type", "Probe");
        m.putS("val", c.text);
        // 9 lies outside the range, so finding it afterwards proves that a refusal did not write
        // to the variable.
        double v = 9;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.ok, zMsgDoubleIn(&m, "val", -2, 2, &v));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(v, c.ok ? strtod(c.text, nullptr) : 9.0);
        EXPECT_EQ(out.find(std::string("Probe: val=") + c.text + " out of range") != std::string::npos, !c.ok) << out;
    }
    // With no limit wanted, infinities still do not pass.
    ZHashTable m;
    // Infinity satisfies a comparison with infinite limits, so only a separate test for finite
    // values can refuse it.
    m.putD("val", HUGE_VAL);
    double v = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, zMsgDoubleIn(&m, "val", -HUGE_VAL, HUGE_VAL, &v));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("val=inf out of range"), std::string::npos);
}
