/*
 * Carries hash-table messages over sockets, turning incoming bytes into messages and sending
 * outgoing ones as packed frames. Live objects stand in one static list; readList gives its
 * entries a reading step and deletes those that have ended, while dispatch picks the targets of an
 * outgoing message by its "toRemote". A reading step announces a new connection first, then
 * continues whatever is unfinished: an HTTP head, a frame's payload or a header. This progress is
 * kept in the object between calls, so a message may arrive in pieces. Finished messages go to the
 * caller's out pointer or, without one, into the message queue.
 */
#include "zmsgzocket.h"

#include "zhashtable.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Constructors append to this array and the destructor takes entries out. It may move when it
// grows, so loops index it afresh instead of keeping a pointer into it.
ZMsgZocket** ZMsgZocket::list = nullptr;
int ZMsgZocket::listCount = 0;
int ZMsgZocket::idCounter = 1;
// The limit applies to one writeWhole call; writeFrame makes two, one for the header and one for
// the block.
int ZMsgZocket::writeTimeoutMs = 5000;

namespace {

const char kPolicyRequest[] = "<policy-file-request/>";  // 22 characters and the NUL
const int kPolicyLen = 23;
const int kHeaderLen = 8;
const int kHttpChunk = 1024;

void removeKey(ZHashTable* msg, const char* key) {
    msg->bputB(key, -1, nullptr, 0, zhSTR);
}

// Null stays null because the two texts tell it apart from "": null selects the default message,
// an empty text suppresses the message.
char* copyText(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Starting from 1 the ids run 3, 5, 7 and so on; after 2147483645 the remainder is 0 and the next
// id is 1. They stay positive, which dispatch needs: there 0 means no target and negative values
// mean a broadcast.
int nextId() {
    ZMsgZocket::idCounter = (ZMsgZocket::idCounter + 1) % 2147483646 + 1;
    return ZMsgZocket::idCounter;
}

// The monotonic clock keeps a change of the system time from stretching or cutting a write
// deadline.
double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the list
// ---------------------------------------------------------------------------

void ZMsgZocket::initMessageState() {
    id = nextId();
    memset(header, 0, sizeof header);
    headerLen = 0;
    buf = nullptr;
    remaining = kind = received = 0;
    httpMode = bufAlloc = bufLen = 0;
    sendOnConnect = sendOnDisconnect = nullptr;
}

ZMsgZocket::ZMsgZocket() {
    initMessageState();
    addToList();
}

ZMsgZocket::ZMsgZocket(const char* address, int mode_, const char* onConnect, const char* onDisconnect) {
    initMessageState();
    sendOnConnect = copyText(onConnect);
    sendOnDisconnect = copyText(onDisconnect);
    open(address, mode_);
    addToList();
}

// The accepted connection gets its own copies of the listener's texts, since both destructors free
// theirs.
ZMsgZocket::ZMsgZocket(ZMsgZocket* listener) : Zocket(listener) {
    initMessageState();
    sendOnConnect = copyText(listener->sendOnConnect);
    sendOnDisconnect = copyText(listener->sendOnDisconnect);
    addToList();
}

ZMsgZocket::~ZMsgZocket() {
    freeBuf();
    free(sendOnConnect);
    free(sendOnDisconnect);
    removeFromList();
}

void ZMsgZocket::addToList() {
    ZMsgZocket** grown = (ZMsgZocket**)realloc(list, sizeof(ZMsgZocket*) * (size_t)(listCount + 1));
    zassert(grown);
    list = grown;
    list[listCount++] = this;
}

// The later entries move down one place and keep their order, which readList relies on when it
// deletes during its loop. With three entries, removing index 1 moves one pointer.
void ZMsgZocket::removeFromList() {
    for (int i = 0; i < listCount; i++) {
        if (list[i] != this) continue;
        memmove(list + i, list + i + 1, sizeof(ZMsgZocket*) * (size_t)(listCount - i - 1));
        listCount--;
        break;
    }
    if (listCount == 0) {
        free(list);
        list = nullptr;
    }
}

void ZMsgZocket::setSendOnConnect(const char* text) {
    free(sendOnConnect);
    sendOnConnect = copyText(text);
}

void ZMsgZocket::setSendOnDisconnect(const char* text) {
    free(sendOnDisconnect);
    sendOnDisconnect = copyText(text);
}

// Besides releasing the memory this returns the reader to its header state: with httpMode and
// remaining at 0, the next readStep calls readHeader.
void ZMsgZocket::freeBuf() {
    free(buf);
    buf = nullptr;
    remaining = received = 0;
    httpMode = bufAlloc = bufLen = 0;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void ZMsgZocket::deliver(ZHashTable* msg, ZHashTable** out) {
    // The caller owns a message handed out this way; otherwise the queue takes it over.
    if (out) {
        *out = msg;
    } else {
        zMsgQueue(msg);
    }
}

int ZMsgZocket::read(ZHashTable** out, int block) {
    // A failing socket resets its state; whether the connection had been
    // announced must survive for the disconnect message.
    int announced = state & ZO_ANNOUNCED;
    int r = readStep(out, block);
    state |= announced;
    return r;
}

// Returns -1 when the socket is closed or has failed, 0 while it is still connecting, and 1
// otherwise, even when no message is complete yet. A caller that passes out must therefore look at
// *out.
int ZMsgZocket::readStep(ZHashTable** out, int block) {
    if (out) *out = nullptr;
    if (!isOpen()) return -1;
    if (isListening()) {
        // The pointer is not kept here because the constructor puts the new connection into the
        // list.
        if (accept(0) > 0) new ZMsgZocket(this);
        return 1;
    }
    if (!isConnected()) return 0;
    // An empty sendOnConnect skips the announcement and leaves ZO_ANNOUNCED clear, so a disconnect
    // message later says everConnected=0.
    if (!(state & ZO_ANNOUNCED) && !(sendOnConnect && !*sendOnConnect)) {
        state |= ZO_ANNOUNCED;
        deliver(zHashTable("%s fromRemote=%d", sendOnConnect ? sendOnConnect : "type=Connect", id), out);
        // out has room for one message, so reading waits for the next call; going on could
        // overwrite the announcement.
        if (out) return 1;
    }
    int r;
    if (httpMode) {
        r = readHttp(out, block);
    } else if (remaining > 0) {
        r = readPayload(out, block);
    } else {
        r = readHeader(out, block);
    }
    if (r < 0) {
        freeBuf();
        // The failure may lie in the data, such as an oversized frame, while the socket is still
        // open. The state is changed here so that the connection counts as failed.
        if (isOpen()) state = (state & ~ZO_OPEN) | ZO_FAILED;
        return -1;
    }
    if (!isConnected()) {
        freeBuf();
        return -1;
    }
    return 1;
}

// TCP may hand over the header in pieces: they are gathered until it is whole.
int ZMsgZocket::readHeader(ZHashTable** out, int block) {
    // Asking for no more than the missing bytes leaves the payload in the socket for readPayload.
    // If 5 header bytes came first, the next call asks for 3; a policy request raises the goal
    // from 8 to 23.
    int want = (headerLen >= kHeaderLen && !memcmp(header, "<policy-", 8)) ? kPolicyLen : kHeaderLen;
    int n = Zocket::read(header + headerLen, want - headerLen, block);
    if (n <= 0) return n;
    headerLen += n;
    if (headerLen < kHeaderLen) return 0;
    // These 8 bytes already belong to the request text, so they are moved to the front of the HTTP
    // buffer.
    if (!memcmp(header, "GET ", 4)) {
        httpMode = 1;
        bufAlloc = kHttpChunk;
        buf = (char*)malloc((size_t)bufAlloc);
        zassert(buf);
        memcpy(buf, header, kHeaderLen);
        bufLen = kHeaderLen;
        buf[bufLen] = 0;
        headerLen = 0;
        return readHttp(out, block);
    }
    if (!memcmp(header, "<policy-", 8)) {
        // The rest of the request may already be there.
        if (headerLen < kPolicyLen) return want == kHeaderLen ? readHeader(out, block) : 0;
        headerLen = 0;
        if (!memcmp(header, kPolicyRequest, kPolicyLen)) {
            ZHashTable* msg = new ZHashTable(64);
            msg->putS("type", "FlashPolicyFileRequest");
            msg->putI("fromRemote", id);
            deliver(msg, out);
        }
        return 0;
    }
    int length;
    // Kind and length are taken in the machine's own byte order, just as writeFrame sends them, so
    // both ends must agree on it.
    memcpy(&kind, header, 4);
    memcpy(&length, header + 4, 4);
    headerLen = 0;
    // Checked before the allocation, so that neither a negative nor a huge length reaches calloc.
    if (length < 0 || length > ZMSGZOCKET_FRAME_MAX) {
        trace("connection %d sent a frame of %d bytes; closing it\n", id, length);
        return -1;
    }
    // An empty frame is dropped at once: remaining == 0 already means that no payload is pending.
    if (length == 0) return 0;
    // The extra zero byte ends the payload as a C string, which finishFrame needs for strlen and
    // "%s".
    buf = (char*)calloc((size_t)length + 1, 1);
    zassert(buf);
    remaining = length;
    received = 0;
    return readPayload(out, block);
}

// For a 100-byte frame that arrives as 60 and 40 bytes, the first call leaves received at 60 and
// remaining at 40; the second completes it. The buffer is freed after finishFrame, which still
// reads buf and received.
int ZMsgZocket::readPayload(ZHashTable** out, int block) {
    int n = Zocket::read(buf + received, remaining, block);
    if (n < 0) return -1;
    received += n;
    remaining -= n;
    if (remaining > 0) return 0;
    int r = finishFrame(out);
    freeBuf();
    return r;
}

namespace {

// Pointers from another process mean nothing here; a handler must never follow one.
void dropPointerRecords(ZHashTable* msg) {
    for (int i = 0; i < msg->size; i++) {
        int keyLen = 0;
        char* key = msg->getKey(i, &keyLen);
        if (!key) continue;
        int type = msg->getType(i);
        if (type == zhPTR || type == zhPFR) msg->bputB(key, keyLen, nullptr, 0, zhPTR);
    }
}

}  // namespace

// A result of 0 means the frame is dealt with, even if it was refused, and the connection goes on;
// -1 makes readStep fail the connection.
int ZMsgZocket::finishFrame(ZHashTable** out) {
    ZHashTable* msg = nullptr;
    if (kind == ZMSGZOCKET_TEXT) {
        if (strlen(buf) > (size_t)ZMSGZOCKET_TEXT_MAX) {
            trace("connection %d sent a message text of %d bytes; refused\n", id, received);
            return 0;
        }
        // The text is passed as an argument, not as the format, so percent signs from the peer
        // stay plain characters.
        msg = zHashTable("%s", buf);
    } else if (kind == ZMSGZOCKET_PACKED) {
        msg = new ZHashTable(64);
        if (!zHashTableUnpack(buf, *msg, received)) {
            trace("connection %d sent an unreadable packed table; closing it\n", id);
            delete msg;
            return -1;
        }
        dropPointerRecords(msg);
    } else {
        return 0;  // another kind: dropped
    }
    // Set after the payload's own keys, so that the id names the connection the message really
    // came through.
    msg->putI("fromRemote", id);
    deliver(msg, out);
    return 0;
}

int ZMsgZocket::readHttp(ZHashTable** out, int block) {
    int room = ZMSGZOCKET_HTTP_MAX - bufLen;
    if (room <= 0) {
        trace("connection %d sent an HTTP request over %d bytes; closing it\n", id, ZMSGZOCKET_HTTP_MAX);
        return -1;
    }
    int want = room < kHttpChunk ? room : kHttpChunk;
    // One byte beyond the data is kept for the closing zero. On the first call, 8 + 1024 + 1
    // exceeds the 1024 allocated, so the buffer grows to 2056.
    if (bufLen + want + 1 > bufAlloc) {
        int grown = bufLen + want + kHttpChunk;
        char* p = (char*)realloc(buf, (size_t)grown);
        zassert(p);
        buf = p;
        bufAlloc = grown;
    }
    int n = Zocket::read(buf + bufLen, want, block);
    if (n < 0) return -1;
    bufLen += n;
    buf[bufLen] = 0;
    // The head ends at a line feed followed, carriage returns aside, by another.
    for (int i = 0; i < bufLen; i++) {
        // The scan starts again from the front because the two line feeds may arrive in different
        // reads.
        if (buf[i] != '\n') continue;
        int j = i + 1;
        while (j < bufLen && buf[j] == '\r') j++;
        if (j < bufLen && buf[j] == '\n') return finishHttp(out, i);
    }
    return 0;
}

namespace {

// Cuts the next line (without its line feed and carriage returns) out of text.
char* nextLine(char*& text) {
    char* line = text;
    char* end = strchr(text, '\n');
    if (end) {
        *end = 0;
        text = end + 1;
    } else {
        text += strlen(text);
    }
    for (size_t n = strlen(line); n > 0 && line[n - 1] == '\r'; n--) line[n - 1] = 0;
    return line;
}

// Cuts words in place: "GET /a HTTP/1.1" yields "GET" and leaves text at "/a HTTP/1.1". A missing
// word comes back as an empty string, not null.
char* nextWord(char*& text) {
    while (*text == ' ') text++;
    char* word = text;
    while (*text && *text != ' ') text++;
    if (*text) *text++ = 0;
    while (*text == ' ') text++;
    return word;
}

}  // namespace

int ZMsgZocket::finishHttp(ZHashTable** out, int headEnd) {
    buf[headEnd] = 0;
    char* text = buf;
    char* first = nextLine(text);
    char* command = nextWord(first);
    char* url = nextWord(first);
    ZHashTable* msg = new ZHashTable(64);
    while (*text) {
        char* line = nextLine(text);
        char* colon = strchr(line, ':');
        // Lines without a colon or without a name are skipped. The split is at the first colon, so
        // "Host: a:80" gives the value "a:80".
        if (!colon || colon == line) continue;
        *colon = 0;
        char* value = colon + 1;
        while (*value == ' ') value++;
        msg->putS(line, value);
    }
    // The request's own keys come last so that no header line can replace them.
    msg->putS("type", "HTTPRequest");
    msg->putI("fromRemote", id);
    msg->putS("command", command);
    msg->putS("url", url);
    msg->putS("HTTPVersion", first);
    // command, url and first point into buf, so it must live until their last use above.
    freeBuf();
    deliver(msg, out);
    return 0;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Sends every byte, waiting for a slow peer at most writeTimeoutMs in all.
int ZMsgZocket::writeWhole(const void* data, int len) {
    const char* p = (const char*)data;
    // Fixed once before the loop, so partial progress does not restart the wait.
    double deadline = nowMs() + writeTimeoutMs;
    while (len > 0) {
        if (!isOpen()) return 0;
        int n = Zocket::write(p, len, 0);
        if (n < 0) return 0;
        p += n;
        len -= n;
        if (n > 0 || len == 0) continue;
        int left = (int)(deadline - nowMs());
        pollfd w = {fd, POLLOUT, 0};
        // left is tested first because poll takes a negative timeout as waiting without limit.
        // When poll reports readiness or is interrupted, the loop simply tries the write again.
        if (left <= 0 || poll(&w, 1, left) == 0) {
            trace("connection %d does not take its messages; closing it\n", id);
            lastError = ETIMEDOUT;
            // Part of a frame may already be sent, and a new frame after it would be misread by
            // the peer, so the connection cannot be used further. The object is not deleted here,
            // as dispatch may still hold its pointer.
            state = ZO_FAILED;
            return 0;
        }
    }
    return 1;
}

int ZMsgZocket::writeFrame(const void* block, int len) {
    int frameHeader[2] = {ZMSGZOCKET_PACKED, len};
    return writeWhole(frameHeader, sizeof frameHeader) && writeWhole(block, len);
}

// Changes the caller's table by removing local routing keys before packing, and leaves its
// ownership with the caller. Returns 1 when the whole frame was written, else 0.
int ZMsgZocket::write(ZHashTable* msg) {
    removeKey(msg, "toRemote");
    removeKey(msg, "fromRemote");
    removeKey(msg, "__serial__");
    removeKey(msg, "fromZUI");
    unsigned size = 0;
    char* block = zHashTablePack(*msg, &size);
    int ok = writeFrame(block, (int)size);
    free(block);
    return ok;
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

void ZMsgZocket::readList() {
    // The index moves on only when the entry stays. Connections accepted during the loop are
    // appended and get their turn in the same pass.
    for (int i = 0; i < listCount;) {
        ZMsgZocket* z = list[i];
        // Such entries are left out of reading here and of wait, but find and dispatch still reach
        // them.
        if (z->mode & ZO_NOT_LISTED) {
            i++;
            continue;
        }
        int r = z->read(nullptr, 0);
        if (r != -1 && z->isOpen()) {
            i++;
            continue;
        }
        if (!(z->sendOnDisconnect && !*z->sendOnDisconnect)) {
            // Queued before the delete because it needs the object's text and id. everConnected
            // separates a lost connection from one that was not announced.
            zMsgQueue("%s fromRemote=%d everConnected=%d",
                      z->sendOnDisconnect ? z->sendOnDisconnect : "type=Disconnect", z->id,
                      (z->state & ZO_ANNOUNCED) ? 1 : 0);
        }
        z->state &= ~ZO_ANNOUNCED;
        delete z;  // the next entry moves into place i
    }
}

// A "toRemote" that matches an id selects that connection; 0, a missing key or an unknown positive
// id leaves the message untouched. -1 goes to every connection that is not listening, and another
// negative value, such as -2, leaves out the one named by "fromRemote".
void ZMsgZocket::dispatch(ZHashTable* msg) {
    if (listCount == 0) return;
    int to = msg->getI("toRemote", 0);
    std::vector<ZMsgZocket*> targets;
    if (ZMsgZocket* one = find(to)) {
        if (!one->isListening()) targets.push_back(one);
    } else if (to >= 0) {
        return;
    } else {
        int from = msg->getI("fromRemote", 0);
        for (int i = 0; i < listCount; i++) {
            ZMsgZocket* z = list[i];
            if (z->isListening() || (to != -1 && z->id == from)) continue;
            targets.push_back(z);
        }
    }
    removeKey(msg, "toRemote");
    removeKey(msg, "__serial__");
    removeKey(msg, "fromZUI");
    unsigned size = 0;
    // Packed once, and the same block is sent to each target.
    char* block = zHashTablePack(*msg, &size);
    for (ZMsgZocket* z : targets) {
        if (z->isOpen()) z->writeFrame(block, (int)size);
    }
    free(block);
    // Marked after packing, so that "__used__" does not travel along and make the receiver's
    // dispatcher skip its handler.
    zMsgMarkUsed(msg);
}

std::vector<int> ZMsgZocket::listedFds() {
    std::vector<int> fds;
    for (int i = 0; i < listCount; i++) {
        ZMsgZocket* z = list[i];
        if (!(z->mode & ZO_NOT_LISTED) && z->fd != -1) fds.push_back(z->fd);
    }
    return fds;
}

// Unlike in poll itself, an ms of 0 or less waits without limit. Returns the number of ready
// descriptors, 0 on timeout or a negative value on error; a signal restarts the wait with the full
// time.
int ZMsgZocket::wait(int ms, int includeStdin) {
    std::vector<pollfd> fds;
    for (int fd : listedFds()) fds.push_back({fd, POLLIN, 0});
    if (includeStdin) fds.push_back({STDIN_FILENO, POLLIN, 0});
    int r;
    do {
        r = poll(fds.data(), fds.size(), ms <= 0 ? -1 : ms);
    } while (r < 0 && errno == EINTR);
    return r;
}

ZMsgZocket* ZMsgZocket::find(int wanted) {
    for (int i = 0; i < listCount; i++) {
        if (list[i]->id == wanted) return list[i];
    }
    return nullptr;
}

// An unknown id does nothing, since deleting null is allowed. The disconnect message that readList
// queues is not sent on this path.
void ZMsgZocket::dropId(int wanted) {
    delete find(wanted);
}

int ZMsgZocket::isIdConnected(int wanted) {
    ZMsgZocket* z = find(wanted);
    return z ? z->isConnected() : 0;
}
