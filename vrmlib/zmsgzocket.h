// zmsgzocket.h: ZMsgZocket, messages travelling between processes over TCP.
//
// Sections:
//   Limits     - what a peer may send
//   ZMsgZocket - one connection (or listener) and the list of all of them
//
// Wire frame, both directions, integers in the sender's byte order:
//   int32 kind (1 message text, 2 packed table), int32 length N, N payload bytes.
// Incoming frames become queued messages stamped "fromRemote=<id>"; a plain HTTP
// GET request and a policy-file request become "HTTPRequest" and
// "FlashPolicyFileRequest" messages for a handler to answer. Main thread only.
//
// A peer can never end or stall the program: frames and HTTP requests are bounded,
// a malformed frame closes only its own connection, and a peer that stops reading
// fails its connection after writeTimeoutMs instead of blocking the frame.
//
// Threads: Main thread only: readList and dispatch run in the frame; queued messages go
// through the message queue.
#pragma once

#include <vector>

#include "zmsg.h"
#include "zocket.h"

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

const int ZMSGZOCKET_FRAME_MAX = 16 * 1024 * 1024;  // payload bytes of one frame
const int ZMSGZOCKET_TEXT_MAX = ZMSG_TEXT_SIZE - 1;  // characters of a kind 1 message text
const int ZMSGZOCKET_HTTP_MAX = 16384;              // bytes of an HTTP request head

// Frame kinds.
const int ZMSGZOCKET_TEXT = 1;
const int ZMSGZOCKET_PACKED = 2;

// ---------------------------------------------------------------------------
// ZMsgZocket
// ---------------------------------------------------------------------------

// A socket connection that turns incoming frames into messages and sends messages
// as packed-table frames. Every ZMsgZocket is in the list from construction to
// destruction; readList deletes the ones that fail, so they live on the heap.
struct ZMsgZocket : Zocket {
    int id;              // unique in the process
    char header[24];     // frame header (8 bytes) or policy request (23) gathered so far
    int headerLen;       // its bytes so far
    char* buf;           // payload or HTTP text being received
    int remaining;       // payload bytes still to read
    int kind;            // payload kind
    int received;        // payload bytes read so far
    int httpMode;        // 1 while an HTTP request is being collected
    int bufAlloc;        // allocated bytes of buf in HTTP mode
    int bufLen;          // used bytes of buf in HTTP mode
    char* sendOnConnect;     // null: "type=Connect"; "": no message
    char* sendOnDisconnect;  // null: "type=Disconnect"; "": no message

    static ZMsgZocket** list;
    static int listCount;
    static int idCounter;
    // How long a blocking frame write may wait for a peer that does not read.
    static int writeTimeoutMs;

    ZMsgZocket();
    ZMsgZocket(const char* address, int mode, const char* sendOnConnect = nullptr,
               const char* sendOnDisconnect = nullptr);
    explicit ZMsgZocket(ZMsgZocket* listener);
    ~ZMsgZocket() override;

    void setSendOnConnect(const char* text);
    void setSendOnDisconnect(const char* text);

    // One step of reading. With out null finished messages are queued, otherwise
    // one is handed back through out (the caller owns it). 1 while the connection
    // lives, 0 while a client is not yet connected, -1 when it failed or closed.
    int read(ZHashTable** out, int block);

    // Sends msg (without its routing keys) as one packed frame; 0 when the
    // connection failed on the way.
    int write(ZHashTable* msg);

    static void readList();
    static void dispatch(ZHashTable* msg);
    static int wait(int ms, int includeStdin);
    // The descriptors readList reads, for a wait on them together with others.
    static std::vector<int> listedFds();
    static ZMsgZocket* find(int id);
    static void dropId(int id);
    static int isIdConnected(int id);

  private:
    void initMessageState();
    void addToList();
    void removeFromList();
    void freeBuf();
    int readStep(ZHashTable** out, int block);
    int readHeader(ZHashTable** out, int block);
    int readPayload(ZHashTable** out, int block);
    int readHttp(ZHashTable** out, int block);
    int finishFrame(ZHashTable** out);
    int finishHttp(ZHashTable** out, int headEnd);
    void deliver(ZHashTable* msg, ZHashTable** out);
    int writeFrame(const void* block, int len);
    int writeWhole(const void* data, int len);
};
