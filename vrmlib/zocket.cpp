/*
 * Parses textual IPv4 addresses and drives one socket descriptor through opening, connecting,
 * accepting, transferring and closing. Address text is decoded first; open then creates and
 * configures a descriptor and stores it in fd once the setup has succeeded. The transfer calls
 * share a pattern: switch the blocking mode for one call, save errno, switch back, then report a
 * call that would wait as 0 and other errors as ZO_FAILED. A failed object still holds its
 * descriptor, so close must run before open is used again. An accepted descriptor is parked in the
 * listener for a Zocket constructed from it to take.
 */
#include "zocket.h"

#include "zplatform.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// ZocketAddress
// ---------------------------------------------------------------------------

namespace {

// Four dot-separated decimal numbers of 0..255 and nothing else.
int parseDottedQuad(const char* host, in_addr* out) {
    // The bytes are stored in the order they are written, which is network byte order on any
    // machine, so they can be copied straight into s_addr. The output is touched only on success.
    unsigned char bytes[4];
    const char* p = host;
    for (int i = 0; i < 4; i++) {
        if (*p < '0' || *p > '9') return 0;
        int v = 0, digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            // Checked after each digit, so v cannot overflow however long the text is: "256" fails
            // on its value and "0001" on its fourth digit.
            if (++digits > 3 || v > 255) return 0;
        }
        bytes[i] = (unsigned char)v;
        if (i < 3 && *p++ != '.') return 0;
    }
    if (*p) return 0;
    memcpy(&out->s_addr, bytes, 4);
    return 1;
}

// Address 0 stands for both an empty host and a failed lookup. Names that are not dotted quads go
// through getaddrinfo, which can block on the resolver even when the socket is to be non-blocking.
void lookUpHost(const char* host, in_addr* out) {
    out->s_addr = 0;
    if (!*host) return;
    if (parseDottedQuad(host, out)) return;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return;
    out->s_addr = ((sockaddr_in*)found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
}

}  // namespace

void ZocketAddress::clear() {
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    protocol = ZO_PROTOCOL_NONE;
}

void ZocketAddress::decode(const char* text) {
    clear();
    if (!text) return;
    const char* hostStart = text;
    const char* scheme = strstr(text, "://");
    if (scheme) {
        size_t n = (size_t)(scheme - text);
        if (n == 3 && !strncasecmp(text, "tcp", 3)) protocol = ZO_PROTOCOL_TCP;
        if (n == 3 && !strncasecmp(text, "udp", 3)) protocol = ZO_PROTOCOL_UDP;
        hostStart = scheme + 3;
    }
    const char* colon = strchr(hostStart, ':');
    if (scheme && !colon) return;
    size_t hostLen = colon ? (size_t)(colon - hostStart) : strlen(hostStart);
    char host[256];
    if (hostLen >= sizeof host) return;  // no real host name is this long
    memcpy(host, hostStart, hostLen);
    host[hostLen] = 0;
    lookUpHost(host, &addr.sin_addr);
    if (colon) setPort(atoi(colon + 1));
}

// s_addr is in network order, so its bytes print from left to right without swapping. A missing
// protocol gives text that starts with "://", which decode accepts.
char* ZocketAddress::encode() {
    thread_local char text[64];
    const char* proto = protocol == ZO_PROTOCOL_TCP ? "tcp" : protocol == ZO_PROTOCOL_UDP ? "udp" : "";
    const unsigned char* b = (const unsigned char*)&addr.sin_addr.s_addr;
    snprintf(text, sizeof text, "%s://%d.%d.%d.%d:%d", proto, b[0], b[1], b[2], b[3], port());
    return text;
}

// NI_NAMEREQD makes an address without a name fail instead of coming back as digits, so the caller
// gets "" in that case.
char* ZocketAddress::reverseLookup() {
    thread_local char name[128];
    name[0] = 0;
    if (getnameinfo((const sockaddr*)&addr, sizeof addr, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        name[0] = 0;
    }
    return name;
}

// ---------------------------------------------------------------------------
// Zocket
// ---------------------------------------------------------------------------

namespace {

int setNonBlocking(int fd, int on) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return 0;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

int isNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && (flags & O_NONBLOCK);
}

// An interrupted call counts as one that would wait, so the caller sees 0 and simply tries again
// later.
int wouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// A peer that goes away must never end the program through SIGPIPE.
void ignoreBrokenPipeOnce() {
    static int done = 0;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = 1;
    }
}

int setFlag(int fd, int level, int option) {
    int one = 1;
    return setsockopt(fd, level, option, &one, sizeof one) == 0;
}

}  // namespace

Zocket::Zocket() {
    fd = -1;
    acceptedFd = -1;
    init();
}

// The descriptor moves: the listener's acceptedFd becomes -1 so that it has one owner and is
// closed once. The mode bits other than ZO_LISTENING carry over, and address is still the
// listener's until getRemoteAddress is called.
Zocket::Zocket(Zocket* listener) {
    fd = -1;
    acceptedFd = -1;
    init();
    address = listener->address;
    lastError = listener->lastError;
    mode = listener->mode & ~ZO_LISTENING;
    state = ZO_OPEN;
    fd = listener->acceptedFd;
    listener->acceptedFd = -1;
}

Zocket::~Zocket() {
    close();
    if (acceptedFd != -1) ::close(acceptedFd);
}

// Forgets fd without closing it, so it may run only when no descriptor is held. It leaves
// acceptedFd alone; the constructors and open deal with that themselves.
void Zocket::init() {
    address.clear();
    fd = -1;
    mode = 0;
    state = ZO_CLOSED;
    lastError = 0;
}

// A failed Zocket still has its descriptor, so the test is for anything but ZO_CLOSED. lastError
// is wiped too; a caller that needs the error must read it first.
void Zocket::close() {
    if (state != ZO_CLOSED && fd != -1) ::close(fd);
    fd = -1;
    state = ZO_CLOSED;
    lastError = 0;
}

// Replaces the whole state, which drops ZO_OPEN and any connecting or announced bit, so isOpen
// turns false while fd stays until close.
int Zocket::failed(int err) {
    lastError = err;
    state = ZO_FAILED;
    return -1;
}

int Zocket::open(const char* text, int mode_) {
    ZocketAddress a;
    a.decode(text);
    return open(a, mode_);
}

int Zocket::open(const char* text, int port, int mode_) {
    ZocketAddress a;
    a.decode(text);
    a.setPort(port);
    return open(a, mode_);
}

// Requires a closed Zocket. Protocol bits in the mode win over the protocol of the address, which
// is consulted only when the mode names neither.
int Zocket::open(ZocketAddress a, int mode_) {
    zassert(state == ZO_CLOSED);
    if (acceptedFd != -1) ::close(acceptedFd);
    acceptedFd = -1;
    init();
    ignoreBrokenPipeOnce();
    if (!(mode_ & (ZO_TCP | ZO_UDP))) {
        if (a.protocol == ZO_PROTOCOL_TCP) mode_ |= ZO_TCP;
        if (a.protocol == ZO_PROTOCOL_UDP) mode_ |= ZO_UDP;
    }
    int tcp = mode_ & ZO_TCP;
    int s = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) {
        lastError = errno;
        return 0;
    }
    int ok = setFlag(s, SOL_SOCKET, SO_REUSEADDR);
    if (ok && !tcp) ok = setFlag(s, SOL_SOCKET, SO_BROADCAST);
    if (ok && tcp && (mode_ & ZO_NODELAY)) ok = setFlag(s, IPPROTO_TCP, TCP_NODELAY);
    // Must come before connect, because a non-blocking connect returns at once with EINPROGRESS
    // while a blocking one waits for the handshake.
    if (ok) ok = setNonBlocking(s, mode_ & ZO_NONBLOCKING);
    if (ok && (!tcp || (mode_ & ZO_LISTENING))) {
        sockaddr_in local = a.addr;
        if (!tcp) local.sin_addr.s_addr = 0;  // a datagram socket takes the port only
        if (local.sin_addr.s_addr == 0 && !(mode_ & ZO_BIND_ANY)) {
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        ok = bind(s, (const sockaddr*)&local, sizeof local) == 0;
        if (ok && tcp) ok = listen(s, 4) == 0;
        a.addr = local;
    } else if (ok) {
        ok = connect(s, (const sockaddr*)&a.addr, sizeof a.addr) == 0;
        // A connect under way counts as success. The state ends as ZO_CONNECTING plus ZO_OPEN, 4 +
        // 1 = 5, until isConnected clears the connecting bit.
        if (!ok && errno == EINPROGRESS) {
            ok = 1;
            state = ZO_CONNECTING;
        }
    }
    if (!ok) {
        // Saved before the descriptor is closed, since close may change errno.
        lastError = errno;
        ::close(s);
        state = ZO_CLOSED;
        return 0;
    }
    if (!tcp || (mode_ & ZO_LISTENING)) {
        // The port the system chose when asked for port 0.
        socklen_t len = sizeof a.addr;
        getsockname(s, (sockaddr*)&a.addr, &len);
    }
    address = a;
    address.protocol = tcp ? ZO_PROTOCOL_TCP : ZO_PROTOCOL_UDP;
    fd = s;
    mode = mode_;
    state |= ZO_OPEN;
    return 1;
}

// Polls with a zero timeout, so it does not wait. A pending connect is complete once the socket is
// writable; after that, a full send buffer does not make the connection count as lost.
int Zocket::isConnected() {
    if ((mode & ZO_UDP) || !(mode & ZO_TCP) || !isOpen()) return 0;
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, 0) < 0) return 0;
    if (p.revents & (POLLERR | POLLNVAL)) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        close();
        // Set after close, which would have reset it to 0.
        lastError = err;
        return 0;
    }
    if (!(state & ZO_CONNECTING)) return 1;
    if (!(p.revents & POLLOUT)) return 0;
    state &= ~ZO_CONNECTING;
    return 1;
}

// The result tells restoreBlocking what to undo: with block 0 on a blocking socket it returns 1,
// and restoreBlocking(1) makes the socket blocking again. Each call must be paired with a restore.
int Zocket::blockingOverride(int block) {
    if (fd == -1) return -1;
    int nonBlocking = isNonBlocking(fd);
    if (block == 0 && !nonBlocking) return setNonBlocking(fd, 1) ? 1 : -1;
    if (block > 0 && nonBlocking) return setNonBlocking(fd, 0) ? 0 : -1;
    return -1;
}

void Zocket::restoreBlocking(int overridden) {
    if (overridden == 1) setNonBlocking(fd, 0);
    if (overridden == 0) setNonBlocking(fd, 1);
}

int Zocket::accept(int block) {
    if (!isListening() || fd == -1) return -1;
    int overridden = blockingOverride(block);
    // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so the mode is
    // passed explicitly.
    int flags = SOCK_CLOEXEC | ((mode & ZO_NONBLOCKING) ? SOCK_NONBLOCK : 0);
    int a = accept4(fd, nullptr, nullptr, flags);
    // restoreBlocking makes system calls of its own that may overwrite errno, so the value is
    // taken first.
    int err = errno;
    restoreBlocking(overridden);
    if (a < 0) {
        // Running out of descriptors or memory passes; the listener stays.
        if (wouldBlock(err) || err == ECONNABORTED || err == EMFILE || err == ENFILE ||
            err == ENOBUFS || err == ENOMEM) {
            return 0;
        }
        return failed(err);
    }
    if (mode & ZO_NODELAY) setFlag(a, IPPROTO_TCP, TCP_NODELAY);
    if (acceptedFd != -1) ::close(acceptedFd);  // nobody took the previous one
    acceptedFd = a;
    return a;
}

int Zocket::read(void* buf, int size, int block) {
    if (fd == -1) return -1;
    // A zero-size recv returns 0, which would be mistaken below for a peer that closed.
    if (size <= 0) return 0;
    int overridden = blockingOverride(block);
    ssize_t n = recv(fd, buf, (size_t)size, 0);
    int err = errno;
    restoreBlocking(overridden);
    if (n > 0) return (int)n;
    // The peer ended the stream. lastError 0 distinguishes this from a real error, though both
    // return -1.
    if (n == 0) return failed(0);
    return wouldBlock(err) ? 0 : failed(err);
}

// May send fewer than len bytes; the caller has to send the rest. Datagram sockets send to the
// stored address instead.
int Zocket::write(const void* data, int len, int block) {
    if (mode & ZO_UDP) return dgramWrite(data, len, address, block);
    if (fd == -1 || len < 0) return -1;
    int overridden = blockingOverride(block);
    ssize_t n = send(fd, data, (size_t)len, MSG_NOSIGNAL);
    int err = errno;
    restoreBlocking(overridden);
    if (n >= 0) return (int)n;
    return wouldBlock(err) ? 0 : failed(err);
}

int Zocket::writeString(const char* text, int block) {
    return write(text, (int)strlen(text), block);
}

int Zocket::dgramRead(void* buf, int size, ZocketAddress& from, int block) {
    if (fd == -1 || size <= 0) return -1;
    int overridden = blockingOverride(block);
    socklen_t len = sizeof from.addr;
    ssize_t n = recvfrom(fd, buf, (size_t)size, 0, (sockaddr*)&from.addr, &len);
    int err = errno;
    restoreBlocking(overridden);
    // An empty datagram is valid, so 0 here means either that or nothing waiting, and unlike in
    // read it is not a closed peer.
    if (n >= 0) return (int)n;
    return wouldBlock(err) ? 0 : failed(err);
}

int Zocket::dgramWrite(const void* data, int len, ZocketAddress& to, int block) {
    if (fd == -1 || len < 0) return -1;
    int overridden = blockingOverride(block);
    ssize_t n = sendto(fd, data, (size_t)len, MSG_NOSIGNAL, (const sockaddr*)&to.addr, sizeof to.addr);
    int err = errno;
    restoreBlocking(overridden);
    if (n >= 0) return (int)n;
    return wouldBlock(err) ? 0 : failed(err);
}

void Zocket::getRemoteAddress() {
    // Kept aside because clear resets the protocol along with the address.
    int protocol = address.protocol;
    address.clear();
    address.protocol = protocol;
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    if (fd == -1 || getpeername(fd, (sockaddr*)&peer, &len) != 0) {
        lastError = fd == -1 ? EBADF : errno;
        return;
    }
    address.addr = peer;
}

// ---------------------------------------------------------------------------
// Descriptor sets
// ---------------------------------------------------------------------------

void zocketFdZero(void* set) {
    FD_ZERO((fd_set*)set);
}

void zocketFdSet(unsigned fd, void* set) {
    // The unsigned parameter turns -1 into a huge number, so a missing descriptor fails this test
    // too instead of writing outside the set.
    if (fd < FD_SETSIZE) FD_SET((int)fd, (fd_set*)set);
}

void zocketFdClr(unsigned fd, void* set) {
    if (fd < FD_SETSIZE) FD_CLR((int)fd, (fd_set*)set);
}

int zocketFdIsSet(unsigned fd, void* set) {
    return fd < FD_SETSIZE && FD_ISSET((int)fd, (fd_set*)set) ? 1 : 0;
}
