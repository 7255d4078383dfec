// zocket.h: Zocket, a thin wrapper over TCP and UDP sockets, and ZocketAddress.
//
// Sections:
//   Constants     - mode bits and states
//   ZocketAddress - an IPv4 address and protocol parsed from "proto://host:port"
//   Zocket        - one socket: client, listener or datagram, blocking or not
//   Descriptor sets - fd_set operations for callers that do not include the headers
//
// Listeners and datagram sockets bind to the loopback address unless the caller
// names an address or sets ZO_BIND_ANY: nothing outside the machine should reach
// the message layer by accident.
//
// Threads: A socket belongs to one thread at a time; nothing here locks.
#pragma once

#include <netinet/in.h>

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

// Mode bits.
const int ZO_LISTENING = 1;     // accepts connections
const int ZO_TCP = 2;           // stream socket
const int ZO_UDP = 4;           // datagram socket
const int ZO_NONBLOCKING = 8;   // calls never wait unless a call asks to
const int ZO_NODELAY = 16;      // TCP no-delay
const int ZO_NOT_LISTED = 32;   // left out of ZMsgZocket::readList and wait
const int ZO_BIND_ANY = 64;     // a listener without an address binds every interface

// States; ZO_CONNECTING and ZO_ANNOUNCED are bits on top of ZO_OPEN.
const int ZO_CLOSED = 0;
const int ZO_OPEN = 1;
const int ZO_FAILED = 2;
const int ZO_CONNECTING = 4;    // a non-blocking connect has not completed yet
const int ZO_ANNOUNCED = 8;     // ZMsgZocket queued its connect message

// Protocol numbers of ZocketAddress.
const int ZO_PROTOCOL_NONE = 0;
const int ZO_PROTOCOL_TCP = 2;
const int ZO_PROTOCOL_UDP = 4;

// ---------------------------------------------------------------------------
// ZocketAddress
// ---------------------------------------------------------------------------

// An IPv4 socket address (port and address in network byte order) and a protocol.
struct ZocketAddress {
    sockaddr_in addr;
    int protocol;  // ZO_PROTOCOL_TCP, ZO_PROTOCOL_UDP or ZO_PROTOCOL_NONE

    ZocketAddress() { clear(); }
    void clear();

    // Reads "proto://host:port", "host:port" or "host". Dotted quads are taken as
    // they stand, other names are looked up (a failed lookup leaves address 0).
    void decode(const char* text);
    // "tcp://1.2.3.4:80"; a buffer of the calling thread, valid until its next call.
    char* encode();
    // The host name of the address or ""; a buffer of the calling thread.
    char* reverseLookup();

    int port() const { return ntohs(addr.sin_port); }
    void setPort(int port) { addr.sin_port = htons((unsigned short)port); }
};

// ---------------------------------------------------------------------------
// Zocket
// ---------------------------------------------------------------------------

// One socket descriptor with its mode and state. Reads and writes take a block
// argument: 0 never waits, > 0 waits, < 0 keeps the socket's own mode.
struct Zocket {
    ZocketAddress address;  // the address opened, or the peer's after getRemoteAddress
    int fd;                 // -1 when none
    int acceptedFd;         // the last accepted descriptor, until a Zocket takes it
    int mode;               // ZO_LISTENING ... ZO_BIND_ANY
    int state;              // ZO_CLOSED, ZO_OPEN or ZO_FAILED, plus the bits above
    int lastError;          // errno of the last failed call

    Zocket();
    // Takes over the listener's accepted descriptor.
    explicit Zocket(Zocket* listener);
    virtual ~Zocket();
    Zocket(const Zocket&) = delete;
    Zocket& operator=(const Zocket&) = delete;

    void init();
    void close();

    // 1 on success; 0 with lastError set, the Zocket left closed.
    int open(ZocketAddress address, int mode);
    int open(const char* address, int mode);
    int open(const char* address, int port, int mode);

    int isListening() const { return mode & ZO_LISTENING; }
    int isOpen() const { return (state & ZO_OPEN) && fd != -1; }
    // 1 once a TCP connection is usable; an error closes the Zocket.
    int isConnected();

    // Switches the descriptor for one call: 1 when it was made non-blocking,
    // 0 when it was made blocking, -1 when nothing changed.
    int blockingOverride(int block);

    // The accepted descriptor, 0 when none is waiting, -1 on an error.
    int accept(int block);

    // Byte counts; 0 when the call would wait; -1 on an error or a closed peer.
    int read(void* buf, int size, int block = -1);
    int write(const void* data, int len, int block = -1);
    int writeString(const char* text, int block = -1);
    int dgramRead(void* buf, int size, ZocketAddress& from, int block = -1);
    int dgramWrite(const void* data, int len, ZocketAddress& to, int block = -1);

    // Fills address with the peer's; on failure it is left cleared and lastError set.
    void getRemoteAddress();

  private:
    void restoreBlocking(int overridden);
    int failed(int err);
};

// ---------------------------------------------------------------------------
// Descriptor sets
// ---------------------------------------------------------------------------

// fd_set operations; descriptors beyond the set's capacity are ignored.
void zocketFdZero(void* set);
void zocketFdSet(unsigned fd, void* set);
void zocketFdClr(unsigned fd, void* set);
int zocketFdIsSet(unsigned fd, void* set);
