/*
 * Checks address parsing and plain sockets against the real network stack, over loopback. The
 * address tests feed text to decode() and compare the stored fields; the socket tests let the
 * system choose ports, and those that need both ends of a TCP connection take them from
 * LoopbackPair, which connects and accepts on one thread. Reads and accepts share one scale of
 * results: positive is progress, 0 means the call would have to wait, and -1 is failure.
 */
#include "zocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace {

// Formats the stored field directly, so a mistake in encode() cannot hide one in decode().
std::string dotted(const ZocketAddress& a) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a.addr.sin_addr, text, sizeof text);
    return text;
}

// Waits until fd has something to read (or an error), at most two seconds.
void waitReadable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 2000);
}

// True when the system resolver knows "localhost" (a bare chroot or container
// without /etc/hosts does not).
bool resolverKnowsLocalhost() {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", nullptr, &hints, &found) != 0 || !found) return false;
    freeaddrinfo(found);
    return true;
}

// ---------------------------------------------------------------------------
// ZocketAddress
// ---------------------------------------------------------------------------

TEST(ZocketAddress, DecodesTheTextForms) {
    struct Case {
        const char* text;
        int protocol;
        const char* host;
        int port;
    } cases[] = {
        {"tcp://127.0.0.1:7000", ZO_PROTOCOL_TCP, "127.0.0.1", 7000},
        {"UDP://10.1.2.3:53", ZO_PROTOCOL_UDP, "10.1.2.3", 53},
        {"http://10.1.2.3:80", ZO_PROTOCOL_NONE, "10.1.2.3", 80},
        {"192.168.0.9:8080", ZO_PROTOCOL_NONE, "192.168.0.9", 8080},
        {"192.168.0.9", ZO_PROTOCOL_NONE, "192.168.0.9", 0},
        {"localhost:9", ZO_PROTOCOL_NONE, "127.0.0.1", 9},
        {"tcp://127.0.0.1", ZO_PROTOCOL_TCP, "0.0.0.0", 0},  // a scheme wants a port
        {"1.2.3.256:5", ZO_PROTOCOL_NONE, "0.0.0.0", 5},      // no address, no such name
        {"no-such-host.invalid:5", ZO_PROTOCOL_NONE, "0.0.0.0", 5},
        {":7", ZO_PROTOCOL_NONE, "0.0.0.0", 7},
        {"", ZO_PROTOCOL_NONE, "0.0.0.0", 0},
    };
    const bool named = resolverKnowsLocalhost();
    for (const Case& c : cases) {
        if (!named && std::strcmp(c.text, "localhost:9") == 0) continue;
        ZocketAddress a;
        a.decode(c.text);
        EXPECT_EQ(a.protocol, c.protocol) << c.text;
        EXPECT_EQ(dotted(a), c.host) << c.text;
        EXPECT_EQ(a.port(), c.port) << c.text;
        EXPECT_EQ(a.addr.sin_family, AF_INET) << c.text;
    }
    ZocketAddress a;
    a.decode(nullptr);
    EXPECT_EQ(a.port(), 0);
    std::string longHost(400, 'a');
    a.decode((longHost + ":5").c_str());
    EXPECT_EQ(dotted(a), "0.0.0.0");
}

TEST(ZocketAddress, EncodeGivesTheDecodedTextBack) {
    // The third text has no protocol: encode() writes an empty scheme, and decode() accepts that
    // form again.
    const char* texts[] = {"tcp://127.0.0.1:7000", "udp://255.255.255.255:65535", "://1.2.3.4:0"};
    for (const char* t : texts) {
        ZocketAddress a;
        a.decode(t);
        EXPECT_STREQ(a.encode(), t);
    }
    ZocketAddress plain;
    plain.decode("8.8.4.4:53");
    EXPECT_STREQ(plain.encode(), "://8.8.4.4:53");
    ZocketAddress local;
    local.decode("127.0.0.1:1");
    // Comes last, so the checks above have run even where the lookup is skipped.
    if (!resolverKnowsLocalhost()) GTEST_SKIP() << "no name for 127.0.0.1 (no /etc/hosts?)";
    EXPECT_STRNE(local.reverseLookup(), "");
}

// ---------------------------------------------------------------------------
// Zocket over TCP
// ---------------------------------------------------------------------------

// A listener on a port the system picks and one accepted connection to it.
struct LoopbackPair {
    Zocket listener, client, *server = nullptr;

    explicit LoopbackPair(int clientMode = ZO_TCP) {
        EXPECT_EQ(listener.open("tcp://127.0.0.1:0", ZO_TCP | ZO_LISTENING), 1);
        EXPECT_NE(listener.address.port(), 0);
        EXPECT_EQ(client.open("127.0.0.1", listener.address.port(), clientMode), 1);
        // The kernel completes the connect from the backlog, before accept() is called. A
        // non-blocking client may still be connecting, and accept(0) does not wait, hence the wait
        // here.
        waitReadable(listener.fd);
        EXPECT_GT(listener.accept(0), 0);
        // accept() leaves the descriptor in the listener's acceptedFd and this constructor takes
        // it over, putting the field back to -1, so it must follow a successful accept().
        server = new Zocket(&listener);
    }
    ~LoopbackPair() { delete server; }
};

TEST(Zocket, ListenerWithoutAddressBindsLoopbackUnlessAskedOtherwise) {
    Zocket plain, any, named;
    ASSERT_EQ(plain.open(":0", ZO_TCP | ZO_LISTENING), 1);
    EXPECT_EQ(dotted(plain.address), "127.0.0.1");
    EXPECT_TRUE(plain.isListening());
    EXPECT_EQ(plain.address.protocol, ZO_PROTOCOL_TCP);

    ASSERT_EQ(any.open("tcp://0.0.0.0:0", ZO_LISTENING | ZO_BIND_ANY), 1);
    EXPECT_EQ(dotted(any.address), "0.0.0.0");
    EXPECT_TRUE(any.mode & ZO_TCP);  // the protocol came from the address

    ASSERT_EQ(named.open("127.0.0.1:0", ZO_TCP | ZO_LISTENING), 1);
    EXPECT_EQ(dotted(named.address), "127.0.0.1");

    Zocket datagram;
    ASSERT_EQ(datagram.open("udp://0.0.0.0:0", 0), 1);
    EXPECT_EQ(dotted(datagram.address), "127.0.0.1");
}

TEST(Zocket, AcceptedConnectionCarriesBytesBothWays) {
    LoopbackPair p;
    EXPECT_EQ(p.listener.acceptedFd, -1);
    EXPECT_EQ(p.server->mode, ZO_TCP);
    EXPECT_EQ(p.server->state, ZO_OPEN);
    EXPECT_TRUE(p.client.isConnected());
    EXPECT_TRUE(p.server->isConnected());

    EXPECT_EQ(p.client.writeString("hello", 1), 5);
    char buf[16] = {0};
    // A blocking read waits for the first bytes, not for a full buffer, so 5 of 16 is a result.
    // The terminator is not sent; the zeroed buffer supplies it.
    EXPECT_EQ(p.server->read(buf, sizeof buf, 1), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(p.server->read(buf, sizeof buf, 0), 0);  // nothing more: would wait
    EXPECT_EQ(p.server->write("ok", 2, 1), 2);
    EXPECT_EQ(p.client.read(buf, 2, 1), 2);
    EXPECT_EQ(std::string(buf, 2), "ok");

    // Replaces address with that of the peer, whose port the system picked at connect.
    p.server->getRemoteAddress();
    EXPECT_EQ(dotted(p.server->address), "127.0.0.1");
    EXPECT_NE(p.server->address.port(), p.listener.address.port());
}

TEST(Zocket, PeerClosingFailsTheRead) {
    LoopbackPair p;
    p.client.close();
    EXPECT_EQ(p.client.state, ZO_CLOSED);
    EXPECT_EQ(p.client.fd, -1);
    char buf[4];
    // The end of the stream is reported as -1, since 0 already means that nothing has arrived yet.
    EXPECT_EQ(p.server->read(buf, sizeof buf, 1), -1);
    EXPECT_EQ(p.server->state, ZO_FAILED);
    EXPECT_FALSE(p.server->isOpen());
    // Writing to the gone peer fails instead of raising a signal.
    Zocket gone;
    EXPECT_EQ(gone.write("x", 1), -1);
}

TEST(Zocket, NonBlockingConnectCompletesOrFails) {
    Zocket listener, client;
    ASSERT_EQ(listener.open("127.0.0.1:0", ZO_TCP | ZO_LISTENING), 1);
    ASSERT_EQ(client.open("127.0.0.1", listener.address.port(), ZO_TCP | ZO_NONBLOCKING), 1);
    // open() returns 1 while the connect may still be under way. The socket turns writable when it
    // ends, well or badly, and isConnected() then settles the outcome and clears ZO_CONNECTING.
    pollfd w = {client.fd, POLLOUT, 0};
    poll(&w, 1, 2000);
    EXPECT_EQ(client.isConnected(), 1);
    EXPECT_FALSE(client.state & ZO_CONNECTING);

    // Nobody listens on the port of a closed listener.
    int port = listener.address.port();
    listener.close();
    Zocket refused;
    ASSERT_EQ(refused.open("127.0.0.1", port, ZO_TCP | ZO_NONBLOCKING), 1);
    w.fd = refused.fd;
    poll(&w, 1, 2000);
    EXPECT_EQ(refused.isConnected(), 0);
    EXPECT_FALSE(refused.isOpen());
    EXPECT_EQ(refused.lastError, ECONNREFUSED);
}

TEST(Zocket, BlockingConnectToNobodyFailsToOpen) {
    Zocket listener;
    ASSERT_EQ(listener.open("127.0.0.1:0", ZO_TCP | ZO_LISTENING), 1);
    int port = listener.address.port();
    listener.close();
    Zocket client;
    // A blocking connect learns of the refusal inside open(), which leaves no descriptor behind
    // but keeps the error.
    EXPECT_EQ(client.open("127.0.0.1", port, ZO_TCP), 0);
    EXPECT_EQ(client.state, ZO_CLOSED);
    EXPECT_EQ(client.fd, -1);
    EXPECT_EQ(client.lastError, ECONNREFUSED);
}

TEST(Zocket, BlockOverrideLastsOneCall) {
    LoopbackPair p(ZO_TCP | ZO_NONBLOCKING);
    char buf[4];
    EXPECT_EQ(p.client.read(buf, 4), 0);  // its own mode: does not wait
    // Returns the mode it replaced, or -1 when nothing changed: 0 (was non-blocking), -1, 1 (was
    // blocking), -1.
    EXPECT_EQ(p.client.blockingOverride(1), 0);
    EXPECT_EQ(p.client.blockingOverride(1), -1);  // already blocking
    EXPECT_EQ(p.client.blockingOverride(0), 1);
    EXPECT_EQ(p.client.blockingOverride(0), -1);

    // A blocking read on the non-blocking socket waits for the bytes.
    EXPECT_EQ(p.server->write("abc", 3, 1), 3);
    EXPECT_EQ(p.client.read(buf, 3, 1), 3);
    // -1 keeps the socket's own mode. All 3 bytes are taken, so had the override stayed in force,
    // this call would wait for data that never comes.
    EXPECT_EQ(p.client.read(buf, 4, -1), 0);  // and afterwards it is non-blocking again

    EXPECT_EQ(p.server->read(buf, 4, 0), 0);  // a blocking socket asked not to wait
    EXPECT_EQ(p.listener.accept(0), 0);
    Zocket notListening;
    EXPECT_EQ(notListening.accept(0), -1);
}

TEST(Zocket, DatagramsTravelOnLoopback) {
    Zocket a, b;
    ASSERT_EQ(a.open("udp://127.0.0.1:0", 0), 1);
    ASSERT_EQ(b.open("127.0.0.1:0", ZO_UDP), 1);
    EXPECT_TRUE(a.mode & ZO_UDP);
    // A datagram socket is open but has no peer, so it does not count as connected.
    EXPECT_EQ(a.isConnected(), 0);
    ZocketAddress to = b.address;
    EXPECT_EQ(a.dgramWrite("ping", 4, to, 1), 4);
    char buf[8] = {0};
    ZocketAddress from;
    EXPECT_EQ(b.dgramRead(buf, sizeof buf, from, 1), 4);
    EXPECT_STREQ(buf, "ping");
    EXPECT_EQ(from.port(), a.address.port());
    EXPECT_EQ(b.dgramRead(buf, sizeof buf, from, 0), 0);
}

TEST(Zocket, DescriptorSets) {
    fd_set set;
    zocketFdZero(&set);
    zocketFdSet(5, &set);
    // The answer is exactly 1, where FD_ISSET promises only a nonzero value.
    EXPECT_EQ(zocketFdIsSet(5, &set), 1);
    EXPECT_EQ(zocketFdIsSet(6, &set), 0);
    zocketFdClr(5, &set);
    EXPECT_EQ(zocketFdIsSet(5, &set), 0);
    zocketFdSet(FD_SETSIZE + 10, &set);  // out of range: ignored, no write past the set
    EXPECT_EQ(zocketFdIsSet(FD_SETSIZE + 10, &set), 0);
}

}  // namespace
