/*
 * Drives message connections over real loopback sockets and checks what reaches the queue and what
 * reaches the wire. A test calls listen(), connects a second ZMsgZocket or a raw Zocket that can
 * send arbitrary bytes, then pumps the socket step by hand; decoded messages move from the queue
 * into got, where message(), waitFor() and count() look for them. One thread plays both sides, so
 * a peer is accepted and its bytes are read only while the test itself pumps or calls read(). The
 * connection list, write timeout and queue outlive a test, so TearDown empties or resets them.
 */
#include "zmsgzocket.h"

#include "zhashtable.h"
#include "zmsg.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Msg = std::unique_ptr<ZHashTable>;

double seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Every test starts and ends with no connections and an empty queue.
class MsgZocket : public ::testing::Test {
  protected:
    // Owns the drained messages. Pointers from message() stay valid while more are added, until
    // got.clear() frees them.
    std::vector<Msg> got;  // messages taken from the queue so far
    ZMsgZocket* listener = nullptr;

    void SetUp() override { ASSERT_EQ(ZMsgZocket::listCount, 0); }
    // Each delete takes its entry out of the static list, which is what ends the loop. The queue
    // is drained afterwards, so any message queued by those deletions goes too.
    void TearDown() override {
        while (ZMsgZocket::listCount > 0) delete ZMsgZocket::list[0];
        EXPECT_EQ(ZMsgZocket::list, nullptr);
        while (ZHashTable* m = zMsgDequeue()) delete m;
        // Static, so the 100 ms set by the test with the stalled peer would otherwise stay in
        // force for later tests.
        ZMsgZocket::writeTimeoutMs = 5000;
    }

    // A listener on loopback, on a port the system picks.
    int listen(const char* onConnect = nullptr, const char* onDisconnect = nullptr) {
        // Port 0 lets the system choose, and the real number is then read back from address. A
        // null text gives the standard Connect or Disconnect message, an empty one gives none.
        listener = new ZMsgZocket("tcp://127.0.0.1:0", ZO_TCP | ZO_LISTENING | ZO_NONBLOCKING,
                                  onConnect, onDisconnect);
        EXPECT_TRUE(listener->isOpen());
        return listener->address.port();
    }

    // Runs the frame's socket step until done() holds; false after two seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        double end = seconds() + 2;
        // done() is tested before the clock, so a condition that already holds costs no socket
        // step and one met in the last pass still counts.
        while (!done()) {
            if (seconds() > end) return false;
            ZMsgZocket::wait(10, 0);
            ZMsgZocket::readList();
            while (ZHashTable* m = zMsgDequeue()) got.emplace_back(m);
        }
        return true;
    }

    // A few frame steps, for checks that something does not happen.
    void pumpAWhile() {
        double end = seconds() + 0.15;
        // Ends after 0.15 s by its own condition, well inside the two-second limit, so the result
        // says nothing and is dropped.
        pumpUntil([&] { return seconds() > end; });
    }

    // Returns the oldest match, or null. A fromRemote of 0 accepts a message from whichever
    // connection, as 0 is not used as an id.
    ZHashTable* message(const char* type, int fromRemote = 0) {
        for (Msg& m : got) {
            if (m->isS("type", type) && (!fromRemote || m->getI("fromRemote") == fromRemote)) return m.get();
        }
        return nullptr;
    }

    // Looks through got first, so an earlier message of this type satisfies it at once. Pass a
    // connection id, or clear got, to wait for a new one.
    bool waitFor(const char* type, int fromRemote = 0) {
        return pumpUntil([&] { return message(type, fromRemote) != nullptr; });
    }

    int count(const char* type) {
        int n = 0;
        for (Msg& m : got) n += m->isS("type", type) ? 1 : 0;
        return n;
    }

    // The connection the listener made for the latest accepted peer.
    ZMsgZocket* newestConnection() { return ZMsgZocket::list[ZMsgZocket::listCount - 1]; }

    // A peer outside the list, connected and accepted; returns the accepted id.
    int connectRaw(Zocket& raw, int port) {
        // Taken before connecting: until the accept, the last list entry is the listener or an
        // older peer, and only a higher id tells the new connection apart.
        int lastId = ZMsgZocket::idCounter;
        // The kernel completes the handshake from the listen backlog, so this blocking connect
        // returns although the accept runs only in the pump below.
        EXPECT_EQ(raw.open("127.0.0.1", port, ZO_TCP), 1);
        EXPECT_TRUE(pumpUntil([&] { return newestConnection()->id > lastId; }));
        int id = newestConnection()->id;
        // A listener with another connect text would time out here, so tests that change the text
        // open their peer themselves.
        EXPECT_TRUE(waitFor("Connect", id));
        return id;
    }
};

// Two ints in the machine's own byte order. The explicit length of 8 keeps the zero bytes, at
// which a plain C string would end.
std::string frameHeader(int kind, int length) {
    int head[2] = {kind, length};
    return std::string((const char*)head, 8);
}

std::string frame(int kind, const std::string& payload) {
    return frameHeader(kind, (int)payload.size()) + payload;
}

// The packed block is the caller's to release, with free() and not delete, once it has been
// copied.
std::string packed(ZHashTable& t) {
    unsigned size = 0;
    char* block = zHashTablePack(t, &size);
    std::string s(block, size);
    free(block);
    return s;
}

// This thread also does the reading on the other side, so the bytes must fit the socket buffers or
// the write is left waiting. A failed ASSERT leaves only this function, not the calling test.
void sendAll(Zocket& z, const std::string& bytes) {
    ASSERT_EQ(z.write(bytes.data(), (int)bytes.size(), 1), (int)bytes.size());
}

// Reads exactly n bytes from a raw peer, waiting at most two seconds.
bool readExact(Zocket& z, char* out, int n) {
    double end = seconds() + 2;
    int have = 0;
    while (have < n && seconds() < end) {
        pollfd p = {z.fd, POLLIN, 0};
        poll(&p, 1, 20);
        int r = z.read(out + have, n - have, 0);
        if (r < 0) return false;
        have += r;
    }
    return have == n;
}

// Reads one whole frame from a raw peer.
Msg readFrame(Zocket& z) {
    // The header is read on its own because its second int tells how many bytes belong to this
    // frame; a following frame stays in the socket for the next call.
    int head[2];
    if (!readExact(z, (char*)head, 8)) return nullptr;
    EXPECT_EQ(head[0], ZMSGZOCKET_PACKED);
    std::string block((size_t)head[1], '\0');
    if (!readExact(z, &block[0], head[1])) return nullptr;
    Msg m(new ZHashTable(64));
    EXPECT_EQ(zHashTableUnpack(block.data(), *m, head[1]), head[1]);
    return m;
}

// Peeks at one byte without taking it, so the answer is 1 for any amount of waiting data, 0 after
// an orderly close and -1 when nothing is there.
int pendingBytes(Zocket& z) {
    char c;
    return (int)recv(z.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
}

// ---------------------------------------------------------------------------
// Exchanging messages
// ---------------------------------------------------------------------------

TEST_F(MsgZocket, TwoEndpointsExchangeTextAndPackedFrames) {
    int port = listen();
    ZMsgZocket* client = new ZMsgZocket(("127.0.0.1:" + std::to_string(port)).c_str(),
                                        ZO_TCP | ZO_NONBLOCKING);
    ASSERT_TRUE(client->isOpen());
    // Ids go up by two: with listener 3, the client gets 5 and the connection accepted for it 7.
    // The accept waits for the pump, so it comes after the client took its id.
    EXPECT_EQ(client->id, listener->id + 2);
    ASSERT_TRUE(pumpUntil([&] { return count("Connect") == 2; }));
    ZMsgZocket* server = newestConnection();
    EXPECT_EQ(server->id, client->id + 2);
    EXPECT_TRUE(message("Connect", client->id));
    EXPECT_TRUE(message("Connect", server->id));
    EXPECT_EQ(server->mode, ZO_TCP | ZO_NONBLOCKING);

    // Kind 1: the message text, parsed with its quotes.
    std::string text = "type=Ping a='b c'";
    // ZMsgZocket's own write() takes a table and hides the byte version, so the base class is
    // named. The 17 characters of text make 25 bytes with the header.
    ASSERT_EQ(client->Zocket::write(frame(1, text).data(), 8 + (int)text.size(), 1), 8 + (int)text.size());
    ASSERT_TRUE(waitFor("Ping"));
    ZHashTable* ping = message("Ping");
    EXPECT_STREQ(ping->getS("a"), "b c");
    EXPECT_EQ(ping->getI("fromRemote"), server->id);

    // Kind 2 through dispatch: typed values arrive unchanged.
    Msg pong(zHashTable("type=Pong word='x y'"));
    pong->putI("n", -42);
    pong->putD("x", 0.1);
    pong->putL("big", 1LL << 40);
    // toRemote names the local connection to send through, not the receiver: the frame leaves by
    // server and arrives at its other end, so the message comes back marked with the client's id.
    pong->putI("toRemote", server->id);
    pong->putI("fromZUI", 7);
    ZMsgZocket::dispatch(pong.get());
    EXPECT_EQ(pong->getI("__used__"), 1);
    EXPECT_FALSE(pong->has("toRemote"));
    ASSERT_TRUE(waitFor("Pong"));
    ZHashTable* back = message("Pong");
    EXPECT_EQ(back->getI("fromRemote"), client->id);
    EXPECT_EQ(back->getType("n"), zhS32);
    EXPECT_EQ(back->getI("n"), -42);
    EXPECT_EQ(back->getType("x"), zhDBL);
    // Exact equality is expected because the value travels in binary, not as decimal text.
    EXPECT_EQ(back->getD("x"), 0.1);
    EXPECT_EQ(back->getL("big"), 1LL << 40);
    EXPECT_STREQ(back->getS("word"), "x y");
    EXPECT_FALSE(back->has("fromZUI"));
    EXPECT_FALSE(back->has("toRemote"));

    // write() strips the routing keys and sends the same frame.
    Msg direct(zHashTable("type=Direct toRemote=1 fromRemote=2 __serial__=3 fromZUI=4 keep=5"));
    EXPECT_EQ(client->write(direct.get()), 1);
    ASSERT_TRUE(waitFor("Direct"));
    ZHashTable* d = message("Direct");
    // The receiving side sets fromRemote to the id of its own connection, whatever the sender put
    // there.
    EXPECT_EQ(d->getI("fromRemote"), server->id);
    EXPECT_EQ(d->getI("keep"), 5);
    EXPECT_FALSE(d->has("toRemote") || d->has("fromZUI"));
    EXPECT_NE(d->getI("__serial__"), 3);  // the queue numbers it anew
}

TEST_F(MsgZocket, ReadHandsTheMessageBackWhenAsked) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    sendAll(raw, frame(1, "type=Handed x=1"));
    ZMsgZocket* server = ZMsgZocket::find(id);
    ZHashTable* out = nullptr;
    // Calls read() directly, because the usual pump would put the message in the queue. A pass
    // without a whole frame also returns 1 but leaves out null, so the loop tries again.
    double end = seconds() + 2;
    while (!out && seconds() < end) EXPECT_EQ(server->read(&out, 1), 1);
    ASSERT_NE(out, nullptr);
    Msg owned(out);
    EXPECT_TRUE(out->isS("type", "Handed"));
    EXPECT_EQ(out->getI("fromRemote"), id);
    EXPECT_EQ(zMsgDequeue(), nullptr);  // handed back, not queued
}

TEST_F(MsgZocket, DispatchChoosesItsTargets) {
    int port = listen();
    Zocket a, b;
    int idA = connectRaw(a, port);
    int idB = connectRaw(b, port);

    // toRemote is a connection id, -1 for everybody or -2 for everybody except the connection in
    // fromRemote. The last column tells whether dispatch() must mark the message as handled.
    struct Case {
        const char* name;
        int toRemote;  // 0: no key
        int fromRemote;
        bool toA, toB, used;
    } cases[] = {
        {"one by id", 0, 0, true, false, true},
        {"everybody", -1, 0, true, true, true},
        {"everybody but the sender", -2, 0, false, true, true},
        {"nobody has this id", 999999, 0, false, false, false},
        {"no toRemote", 0, 0, false, false, false},
        {"the listener", 0, 0, false, false, true},
    };
    cases[5].toRemote = listener->id;
    cases[0].toRemote = idA;
    cases[2].fromRemote = idA;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Msg m(zHashTable("type=Out"));
        if (c.toRemote) m->putI("toRemote", c.toRemote);
        if (c.fromRemote) m->putI("fromRemote", c.fromRemote);
        ZMsgZocket::dispatch(m.get());
        // An id that exists counts as handled even when it is the listener and nothing is sent; an
        // unknown id leaves the mark off.
        EXPECT_EQ(m->getI("__used__"), c.used ? 1 : 0) << c.name;
        // A second, marked message to both flushes the first through.
        Msg marker(zHashTable("type=Marker toRemote=-1"));
        ZMsgZocket::dispatch(marker.get());
        for (Zocket* z : {&a, &b}) {
            bool expected = z == &a ? c.toA : c.toB;
            Msg first = readFrame(*z);
            ASSERT_TRUE(first) << c.name;
            // TCP keeps the order, so if Out was not sent to this peer, the marker is its first
            // frame. That proves the absence without waiting for a timeout, and both streams are
            // empty again for the next case.
            EXPECT_EQ(first->isS("type", "Out") == 1, expected) << c.name;
            if (expected) {
                EXPECT_EQ(first->getI("fromRemote"), c.fromRemote) << c.name;
                Msg second = readFrame(*z);
                ASSERT_TRUE(second) << c.name;
                EXPECT_TRUE(second->isS("type", "Marker")) << c.name;
            }
        }
    }
    EXPECT_NE(idA, idB);
    EXPECT_TRUE(listener->isOpen());  // a frame never goes to a listener
}

int gLocalHandled = 0;
void countLocal(ZHashTable*) { gLocalHandled++; }

TEST_F(MsgZocket, DefaultHandlerSendsRemoteMessagesAndSkipsTheirHandler) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    gLocalHandled = 0;
    // The default handler runs ahead of the one for the type. It sends the first Report and marks
    // it used, so countLocal is skipped; the second has no toRemote, passes through and is
    // counted, which gives 1.
    zMsgSetHandler("default", ZMsgZocket::dispatch);
    zMsgSetHandler("Report", countLocal);
    zMsgQueue("type=Report toRemote=%d text='for the peer'", id);
    zMsgQueue("type=Report text='stays here'");
    zMsgDispatch(0);
    // Handlers are registered for the whole process, so they are taken out before a later test
    // dispatches.
    zMsgSetHandler("default", nullptr);
    zMsgSetHandler("Report", nullptr);
    EXPECT_EQ(gLocalHandled, 1);
    Msg m = readFrame(raw);
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->getS("text"), "for the peer");
    EXPECT_FALSE(m->has("toRemote"));
}

TEST_F(MsgZocket, NoConnectionsMeansNothingHappens) {
    ZMsgZocket::readList();
    EXPECT_EQ(zMsgDequeue(), nullptr);
    Msg m(zHashTable("type=Anything toRemote=-1"));
    // With nothing to send to, even -1 leaves the message as it was, unmarked and still addressed.
    ZMsgZocket::dispatch(m.get());
    EXPECT_FALSE(m->has("__used__"));
    EXPECT_TRUE(m->has("toRemote"));
    EXPECT_EQ(ZMsgZocket::find(3), nullptr);
    EXPECT_EQ(ZMsgZocket::isIdConnected(3), 0);
    ZMsgZocket::dropId(3);
}

// ---------------------------------------------------------------------------
// Connection ids and the connection messages
// ---------------------------------------------------------------------------

void exitWithFirstIds() {
    ZMsgZocket* a = new ZMsgZocket;
    ZMsgZocket* b = new ZMsgZocket;
    ZMsgZocket* c = new ZMsgZocket;
    // The verdict leaves through the exit code, since a failed expectation in the child process
    // would not reach the parent's report.
    int ok = a->id == 3 && b->id == 5 && c->id == 7;
    delete a;
    delete b;
    delete c;
    std::exit(ok ? 0 : 1);
}

TEST(MsgZocketIds, FirstIdsOfAProcessAreThreeFiveSeven) {
    // The "threadsafe" style runs the check in a freshly started copy of this
    // program, whose counter no other test has moved yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithFirstIds(), ::testing::ExitedWithCode(0), "");
}

TEST(MsgZocketIds, CounterWrapsToPositiveIds) {
    int saved = ZMsgZocket::idCounter;
    // Two below the largest int. The next id is 1, not 2147483647, and the one after is 3, so ids
    // stay odd and positive.
    ZMsgZocket::idCounter = 2147483645;
    {
        ZMsgZocket a, b;
        EXPECT_EQ(a.id, 1);
        EXPECT_EQ(b.id, 3);
    }
    ZMsgZocket::idCounter = saved;
}

TEST_F(MsgZocket, ClosingThePeerQueuesTheDisconnectMessage) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    EXPECT_EQ(ZMsgZocket::isIdConnected(id), 1);
    ZHashTable* hello = message("Connect", id);
    EXPECT_EQ(hello->getI("fromRemote"), id);
    raw.close();
    ASSERT_TRUE(waitFor("Disconnect", id));
    // Once this message is seen, the connection has already left the list; only its id is still of
    // use.
    ZHashTable* bye = message("Disconnect", id);
    EXPECT_EQ(bye->getI("everConnected"), 1);
    EXPECT_EQ(ZMsgZocket::find(id), nullptr);
    EXPECT_EQ(ZMsgZocket::listCount, 1);  // the listener stays
}

TEST_F(MsgZocket, OwnConnectionTextsAndSilentDisconnect) {
    int port = listen("type=Hello who='the peer'", "");
    Zocket raw;
    EXPECT_EQ(raw.open("127.0.0.1", port, ZO_TCP), 1);
    ASSERT_TRUE(waitFor("Hello"));
    ZHashTable* hello = message("Hello");
    EXPECT_STREQ(hello->getS("who"), "the peer");
    int id = hello->getI("fromRemote");
    raw.close();
    // No message tells of this close, so the test waits for the id to leave the list. The same
    // pass drains the queue, so a Disconnect would be in got by now.
    ASSERT_TRUE(pumpUntil([&] { return ZMsgZocket::find(id) == nullptr; }));
    EXPECT_EQ(count("Disconnect"), 0);

    // New texts apply to connections accepted from now on, which take them from the listener.
    listener->setSendOnConnect("");
    listener->setSendOnDisconnect("type=Gone why=closed");
    Zocket again;
    EXPECT_EQ(again.open("127.0.0.1", port, ZO_TCP), 1);
    ASSERT_TRUE(pumpUntil([&] { return ZMsgZocket::listCount == 2; }));
    int second = newestConnection()->id;
    again.close();
    ASSERT_TRUE(waitFor("Gone", second));
    EXPECT_EQ(message("Gone")->getI("everConnected"), 0);  // it never announced itself
    EXPECT_STREQ(message("Gone")->getS("why"), "closed");
    EXPECT_EQ(count("Hello"), 1);
}

TEST_F(MsgZocket, RefusedConnectBecomesTheDisconnectMessage) {
    int port = listen();
    delete listener;  // nobody listens on the port now
    ZMsgZocket* client = new ZMsgZocket(("tcp://127.0.0.1:" + std::to_string(port)).c_str(),
                                        ZO_NONBLOCKING);
    // Copied now, because the failed client leaves the list while pumping and the pointer must not
    // be relied on afterwards.
    int id = client->id;
    ASSERT_TRUE(waitFor("Disconnect", id));
    EXPECT_EQ(message("Disconnect", id)->getI("everConnected"), 0);
    EXPECT_EQ(count("Connect"), 0);
    EXPECT_EQ(ZMsgZocket::listCount, 0);
}

TEST_F(MsgZocket, ConnectionsLeftOutOfTheListAreNotRead) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    // Set on a live connection: the bytes stay unread in the socket, and wait() returns 0 although
    // data is there.
    ZMsgZocket::find(id)->mode |= ZO_NOT_LISTED;
    sendAll(raw, frame(1, "type=Unseen"));
    EXPECT_EQ(ZMsgZocket::wait(50, 0), 0);  // only the silent listener is watched
    pumpAWhile();
    EXPECT_EQ(count("Unseen"), 0);
    ZMsgZocket::dropId(id);
    EXPECT_EQ(ZMsgZocket::find(id), nullptr);
}

// ---------------------------------------------------------------------------
// Whatever a peer sends
// ---------------------------------------------------------------------------

TEST_F(MsgZocket, FramesSplitAnywhereAreGathered) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    // 8 header bytes and 14 of text, so a cut of 9 puts one payload byte in the first piece.
    std::string whole = frame(1, "type=Split n=1");
    // Every cut inside the header (1 to 7 bytes) and one inside the payload.
    for (size_t cut = 1; cut <= 9; cut++) {
        sendAll(raw, whole.substr(0, cut));
        // Gives the reader the first piece alone; without this pause both could arrive in one
        // read.
        pumpAWhile();
        ASSERT_TRUE(ZMsgZocket::find(id)) << "cut after " << cut;
        sendAll(raw, whole.substr(cut));
        ASSERT_TRUE(pumpUntil([&] { return count("Split") == (int)cut; })) << "cut after " << cut;
    }
    // Byte by byte.
    for (char c : frame(1, "type=Trickle")) sendAll(raw, std::string(1, c));
    EXPECT_TRUE(waitFor("Trickle", id));
    EXPECT_EQ(count("Disconnect"), 0);
}

TEST_F(MsgZocket, DamagedFramesCloseOnlyTheirOwnConnection) {
    int port = listen();
    Zocket good;
    int goodId = connectRaw(good, port);

    std::string badPacked = frame(2, std::string("1.0\0\0\0\0\0\x40\0\0\0\0\0\0\0", 16));  // size 64
    // Here the stated size, 16, agrees with the block, so only the version can be the reason for
    // refusal.
    std::string wrongVersion = frame(2, std::string("2.0\0\0\0\0\0\x10\0\0\0\0\0\0\0", 16));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"negative length", frameHeader(1, -5)},
        {"length over the limit", frameHeader(2, ZMSGZOCKET_FRAME_MAX + 1)},
        {"packed table of the wrong size", badPacked},
        {"packed table of another version", wrongVersion},
        {"HTTP head without end", "GET /" + std::string(ZMSGZOCKET_HTTP_MAX, 'a')},
    };
    // Each case uses a fresh peer, while good stays connected throughout; its message after each
    // failure shows that the damage did not spread.
    for (const Case& c : cases) {
        Zocket bad;
        int badId = connectRaw(bad, port);
        // The frame may not be accepted whole before the connection closes.
        bad.write(c.bytes.data(), (int)c.bytes.size(), 1);
        ASSERT_TRUE(waitFor("Disconnect", badId)) << c.name;
        EXPECT_EQ(message("Disconnect", badId)->getI("everConnected"), 1) << c.name;
        sendAll(good, frame(1, std::string("type=StillHere case='") + c.name + "'"));
        ASSERT_TRUE(pumpUntil([&] {
            for (Msg& m : got) {
                if (m->isS("type", "StillHere") && m->isS("case", c.name)) return true;
            }
            return false;
        })) << c.name;
    }
    EXPECT_EQ(message("Disconnect", goodId), nullptr);
}

TEST_F(MsgZocket, OverlongTextsAndUnknownKindsAreDropped) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    // The prefix has 12 characters, so this text is 12 over the limit and the next one exactly at
    // it, which must still pass.
    std::string longText = "type=Huge v=" + std::string(ZMSGZOCKET_TEXT_MAX, 'x');
    std::string justFits = "type=Fits v=" + std::string(ZMSGZOCKET_TEXT_MAX - 12, 'y');
    sendAll(raw, frame(1, longText));
    // The payload of a dropped frame is still read past, otherwise its text would be taken for the
    // next header. Order is kept, so once Fits arrives the frames before it have been dealt with.
    sendAll(raw, frame(7, "type=OtherKind"));
    sendAll(raw, frame(1, ""));  // an empty frame carries nothing
    sendAll(raw, frame(1, justFits));
    ASSERT_TRUE(waitFor("Fits", id));
    EXPECT_EQ(strlen(message("Fits")->getS("v")), (size_t)ZMSGZOCKET_TEXT_MAX - 12);
    EXPECT_EQ(count("Huge"), 0);
    EXPECT_EQ(count("OtherKind"), 0);
    EXPECT_EQ(got.size(), 2u);  // Connect and Fits
    EXPECT_TRUE(ZMsgZocket::find(id));
}

TEST_F(MsgZocket, PointersFromAPeerNeverArrive) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    ZHashTable t;
    t.putS("type", "Pointers");
    t.putP("plain", (void*)0x1234);
    t.putI("n", 3);
    std::string block = packed(t);
    // The same block with the pointer turned into an owned one (type 9).
    std::string owned = block;
    // Entries start after the 16-byte block header. Each has three ints, a type and two lengths,
    // followed by two parts padded to a multiple of 4.
    for (size_t i = 16; i + 12 <= owned.size();) {
        int head[3];
        memcpy(head, owned.data() + i, 12);
        if (head[0] == zhPTR) {
            int nine = zhPFR;
            memcpy(&owned[i], &nine, 4);
        }
        // The outer % 4 turns a padding of 4 into 0: a length of 5 takes 3 more bytes, a length of
        // 8 takes none.
        i += 12 + head[1] + (4 - head[1] % 4) % 4 + head[2] + (4 - head[2] % 4) % 4;
    }
    sendAll(raw, frame(2, block));
    sendAll(raw, frame(2, owned));
    ASSERT_TRUE(pumpUntil([&] { return count("Pointers") == 2; }));
    for (Msg& m : got) {
        if (!m->isS("type", "Pointers")) continue;
        EXPECT_FALSE(m->has("plain"));
        EXPECT_EQ(m->getI("n"), 3);
        EXPECT_EQ(m->getI("fromRemote"), id);
    }
}

TEST_F(MsgZocket, HttpGetBecomesARequestMessage) {
    int port = listen();
    struct Case {
        const char* name;
        std::string request;
    } cases[] = {
        {"carriage returns", "GET /index.html?q=1 HTTP/1.1\r\nHost: localhost:80\r\nUser-Agent:   test agent\r\n"
                             "type: Evil\r\nfromRemote: 1\r\n\r\nbody"},
        {"bare line feeds", "GET /index.html?q=1 HTTP/1.1\nHost: localhost:80\nUser-Agent: test agent\n"
                            "type: Evil\nfromRemote: 1\n\n"},
    };
    for (const Case& c : cases) {
        // message() returns the oldest match, so without this the second case would check the
        // first case's request again.
        got.clear();
        Zocket raw;
        int id = connectRaw(raw, port);
        // Sent in two pieces, the cut inside the final blank line.
        size_t cut = c.request.find("\n\n") != std::string::npos ? c.request.find("\n\n") + 1
                                                                  : c.request.find("\r\n\r\n") + 3;
        // Holds back the last line feed of the blank line: one byte of a two-byte ending is sent,
        // or three of a four-byte one. The head is incomplete until that byte comes.
        sendAll(raw, c.request.substr(0, cut));
        pumpAWhile();
        EXPECT_EQ(count("HTTPRequest"), 0) << c.name;
        sendAll(raw, c.request.substr(cut));
        ASSERT_TRUE(waitFor("HTTPRequest", id)) << c.name;
        ZHashTable* m = message("HTTPRequest");
        EXPECT_STREQ(m->getS("command"), "GET") << c.name;
        EXPECT_STREQ(m->getS("url"), "/index.html?q=1") << c.name;
        EXPECT_STREQ(m->getS("HTTPVersion"), "HTTP/1.1") << c.name;
        EXPECT_STREQ(m->getS("Host"), "localhost:80") << c.name;
        EXPECT_STREQ(m->getS("User-Agent"), "test agent") << c.name;
        EXPECT_EQ(m->getI("fromRemote"), id) << c.name;  // header lines cannot replace it
    }
}

TEST_F(MsgZocket, PolicyFileRequest) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    // 22 characters and the closing zero byte, which belongs to the request. The first 8,
    // "<policy-", stand where a frame header would.
    std::string request("<policy-file-request/>", 23);
    // In pieces: part of the header, the rest of it alone, then the remainder.
    sendAll(raw, request.substr(0, 5));
    pumpAWhile();
    sendAll(raw, request.substr(5, 3));
    pumpAWhile();
    sendAll(raw, request.substr(8, 7));
    pumpAWhile();
    EXPECT_EQ(count("FlashPolicyFileRequest"), 0);
    sendAll(raw, request.substr(15));
    ASSERT_TRUE(waitFor("FlashPolicyFileRequest", id));
    // Something else after "<policy-" is not a request; frames go on afterwards.
    sendAll(raw, std::string("<policy-something-else!", 23));
    // The text before is also 23 bytes, 8 in the header's place and 15 after it, so this frame
    // starts where the reader expects the next one.
    sendAll(raw, frame(1, "type=After"));
    ASSERT_TRUE(waitFor("After", id));
    EXPECT_EQ(count("FlashPolicyFileRequest"), 1);
}

TEST_F(MsgZocket, PeerThatStopsReadingFailsInsteadOfStallingTheFrame) {
    int port = listen();
    Zocket raw;
    int small = 4096;
    int id = connectRaw(raw, port);
    // With small buffers on both ends and a peer that never reads, the kernel cannot take all 4
    // MiB, so the write has to wait and run into its time limit.
    setsockopt(raw.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(ZMsgZocket::find(id)->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ZMsgZocket::writeTimeoutMs = 100;
    ZHashTable big;
    big.putS("type", "Flood");
    std::string bytes(4 << 20, 'z');
    big.putB("data", bytes.data(), (int)bytes.size());
    big.putI("toRemote", id);
    double start = seconds();
    ZMsgZocket::dispatch(&big);
    EXPECT_LT(seconds() - start, 1.5);
    ASSERT_TRUE(waitFor("Disconnect", id));
    EXPECT_GT(pendingBytes(raw), 0);  // it got part of the frame
}

TEST_F(MsgZocket, WaitReportsReadableConnections) {
    int port = listen();
    Zocket raw;
    int id = connectRaw(raw, port);
    EXPECT_EQ(ZMsgZocket::wait(20, 0), 0);
    sendAll(raw, frame(1, "type=Wake"));
    // Returns as soon as data is there and counts the connection without reading from it, so the
    // message is still to be fetched below.
    EXPECT_EQ(ZMsgZocket::wait(2000, 0), 1);
    EXPECT_TRUE(waitFor("Wake", id));
}

}  // namespace
