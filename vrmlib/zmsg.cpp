// zmsg.cpp: the ring of queued messages, the text splitter and the dispatcher.
// Limits are kept, but nothing that hits one ends the program: the extra work is
// refused or postponed with a trace line, and nothing already queued is lost.
#include "zmsg.h"

#include <algorithm>
#include <cmath>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zplatform.h"
#include "ztrace.h"
#include "zwake.h"

ZHashTable* zMsgs[ZMSG_QUEUE_SIZE];
int zMsgRead = 0;
int zMsgWrite = 0;
void (*zMsgMutex)(int lock) = nullptr;
ZHashTable* zMsgDispatchInstructions = nullptr;
int zMsgDispatching = 0;
unsigned zMsgDelivered = 0;

namespace {

// Each thread formats into its own text, so the lock covers only the ring.
thread_local char zMsgTempString[ZMSG_TEXT_SIZE];

// Running number for "__serial__", informational only; advanced under the lock.
int zMsgSerial = 0;

// Messages being dispatched on this thread, innermost last: a handler that
// queues its own message again into a full ring must not have it deleted under
// the dispatcher's feet.
thread_local std::vector<ZHashTable*> inDispatch;

// Deferred messages that found the ring full at the end of a pass; main thread
// only. They go back into the ring first thing in the next pass.
std::vector<ZHashTable*> carried;

void lockQueue() {
    if (zMsgMutex) zMsgMutex(1);
}

void unlockQueue() {
    if (zMsgMutex) zMsgMutex(0);
}

inline int nextSlot(int i) { return (i + 1) % ZMSG_QUEUE_SIZE; }

// Free slots of the ring; call with the lock held.
int roomLocked() {
    int used = (zMsgWrite - zMsgRead + ZMSG_QUEUE_SIZE) % ZMSG_QUEUE_SIZE;
    return ZMSG_QUEUE_SIZE - 1 - used;
}

// Stores one message at the end of the ring; call with the lock held and room.
void storeLocked(ZHashTable* msg) {
    zMsgs[zMsgWrite] = msg;
    zMsgWrite = nextSlot(zMsgWrite);
    msg->putS("__queued__", "1");
    msg->putI("__serial__", zMsgSerial++);
}

int beingDispatched(ZHashTable* msg) {
    for (ZHashTable* m : inDispatch) {
        if (m == msg) return 1;
    }
    return 0;
}

// Splits text in place at every ';' outside single and double quotes. Inside
// either, a backslash takes the next character as it is, as putEncoded does, so
// a quote escaped by escapeQuotes cannot end a value early and smuggle in keys
// or messages. Returns the start of every piece, the empty ones included.
std::vector<char*> splitPieces(char* text) {
    std::vector<char*> pieces(1, text);
    int inSingle = 0, inDouble = 0;
    for (char* p = text; *p; p++) {
        if (*p == '\\' && (inSingle || inDouble) && p[1]) {
            p++;
        } else if (*p == '\'') {
            inSingle = !inSingle;
        } else if (*p == '"') {
            inDouble = !inDouble;
        } else if (*p == ';' && !inSingle && !inDouble) {
            *p = 0;
            pieces.push_back(p + 1);
        }
    }
    return pieces;
}

// Puts a message that was already queued back at the end of the ring, or keeps
// it for the next pass when a worker filled the ring meanwhile.
void putBack(ZHashTable* msg) {
    lockQueue();
    int ok = roomLocked() > 0;
    if (ok) storeLocked(msg);
    unlockQueue();
    if (!ok) carried.push_back(msg);
}

void putBackCarried() {
    std::vector<ZHashTable*> waiting;
    waiting.swap(carried);
    for (ZHashTable* m : waiting) putBack(m);
}

// Returns a message to the head of the ring, where it was taken from, so that it
// keeps its place before everything queued later. 0 when the ring is full.
int unTake(ZHashTable* msg) {
    lockQueue();
    int ok = roomLocked() > 0;
    if (ok) {
        zMsgRead = (zMsgRead - 1 + ZMSG_QUEUE_SIZE) % ZMSG_QUEUE_SIZE;
        zMsgs[zMsgRead] = msg;
        msg->putS("__queued__", "1");
    }
    unlockQueue();
    return ok;
}

ZMsgHandler handlerFor(const char* type) {
    if (!zMsgDispatchInstructions || !type) return nullptr;
    return (ZMsgHandler)zMsgDispatchInstructions->getp(type);
}

// The default handler, then the type handler (looked up before either runs)
// unless "__used__" was set; then the message is deleted unless queued again.
void deliver(ZHashTable* m, ZMsgHandler defaultHandler) {
    ZMsgHandler typeHandler = handlerFor(m->getS("type", ""));
    zMsgDelivered++;
    inDispatch.push_back(m);
    if (defaultHandler) defaultHandler(m);
    if (typeHandler && !zMsgUsed(m)) typeHandler(m);
    inDispatch.pop_back();
    if (!m->getI("__queued__", 0)) delete m;
}

// 1 when the message waits: for its time (only when now is not 0) or for more
// passes. Nothing in the message changes here except a timer that becomes its
// absolute time, so a message that cannot be deferred can go back unchanged.
int mustWait(ZHashTable* m, double now) {
    if (now != 0) {
        float t = m->getF("__timer__", 0);
        if (t != 0) {
            m->putD("__time__", now + t);
            m->putS("__timer__", nullptr);
        }
        if (now < m->getD("__time__", 0)) return 1;
    }
    return m->getI("__countdown__", 0) >= 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void zMsgSetHandler(const char* type, ZMsgHandler handler) {
    if (!zMsgDispatchInstructions) zMsgDispatchInstructions = new ZHashTable(64);
    zMsgDispatchInstructions->putP(type, (void*)handler);
}

std::vector<std::string>& zMsgRegisteredTwice() {
    // Built on first use: registration objects run before this file's own statics.
    static std::vector<std::string>* twice = new std::vector<std::string>();
    return *twice;
}

ZMsgRegister::ZMsgRegister(const char* type, ZMsgHandler handler) {
    if (zMsgDispatchInstructions && zMsgDispatchInstructions->getp(type)) {
        std::vector<std::string>& twice = zMsgRegisteredTwice();
        if (std::find(twice.begin(), twice.end(), type) == twice.end()) twice.push_back(type);
    }
    zMsgSetHandler(type, handler);
}

// ---------------------------------------------------------------------------
// Type and use
// ---------------------------------------------------------------------------

int zMsgIs(ZHashTable* msg, const char* type) { return !strcmp(msg->getS("type", ""), type); }

int zMsgUsed(ZHashTable* msg) { return msg->getI("__used__", 0) != 0; }

void zMsgMarkUsed(ZHashTable* msg) { msg->putS("__used__", "1"); }

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

namespace {

// The number a key holds, parsed from its text as the sender wrote it, so that the
// trace shows what came and nothing is lost to a conversion on the way (getI turns
// anything beyond int, NaN included, into INT32_MIN; a text that is no number into 0).
// 1 when the key is missing (*v unchanged) or holds a whole number; 0 else.
int readNumber(ZHashTable* msg, const char* key, double* v, std::string* given) {
    if (!msg->has(key)) return 1;
    *given = msg->getS(key, "");
    const char* s = given->c_str();
    char* end = nullptr;
    double d = strtod(s, &end);
    if (end == s || *end) return 0;
    *v = d;
    return 1;
}

int refuse(ZHashTable* msg, const char* key, const std::string& given, double lo, double hi) {
    trace("%s: %s=%s out of range [%.17g, %.17g]\n", msg->getS("type", ""), key, given.c_str(), lo, hi);
    return 0;
}

}  // namespace

int zMsgIntIn(ZHashTable* msg, const char* key, int lo, int hi, int* value) {
    zassert(msg && key && value);
    double d = *value;
    std::string given = std::to_string(*value) + " (missing)";
    if (!readNumber(msg, key, &d, &given) || !(d >= lo && d <= hi)) return refuse(msg, key, given, lo, hi);
    *value = (int)d;
    return 1;
}

int zMsgDoubleIn(ZHashTable* msg, const char* key, double lo, double hi, double* value) {
    zassert(msg && key && value);
    double d = *value;
    char dflt[48];
    snprintf(dflt, sizeof dflt, "%.17g (missing)", d);
    std::string given = dflt;
    if (!readNumber(msg, key, &d, &given) || !std::isfinite(d) || !(d >= lo && d <= hi))
        return refuse(msg, key, given, lo, hi);
    *value = d;
    return 1;
}

// ---------------------------------------------------------------------------
// Queue
// ---------------------------------------------------------------------------

int zMsgQueue(ZHashTable* msg) {
    zassert(msg);
    lockQueue();
    int ok = roomLocked() > 0;
    if (ok) storeLocked(msg);
    unlockQueue();
    if (ok) zWakePost();
    if (!ok) {
        trace("zMsgQueue: the message queue is full (%d messages); message refused\n",
              ZMSG_QUEUE_SIZE - 1);
        if (!beingDispatched(msg)) delete msg;
    }
    return ok;
}

ZHashTable* zMsgQueue(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(zMsgTempString, sizeof zMsgTempString, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= (int)sizeof zMsgTempString) {
        trace("zMsgQueue: message text of %d characters refused (limit %d): %.64s...\n", n,
              ZMSG_TEXT_SIZE - 1, zMsgTempString);
        return nullptr;
    }
    std::vector<ZHashTable*> msgs;
    for (char* piece : splitPieces(zMsgTempString)) {
        ZHashTable* m = new ZHashTable(64);
        m->putEncoded(piece);
        msgs.push_back(m);
    }
    // All pieces or none: a compound message must not arrive in part.
    lockQueue();
    int ok = roomLocked() >= (int)msgs.size();
    if (ok) {
        for (ZHashTable* m : msgs) storeLocked(m);
    }
    unlockQueue();
    if (ok) zWakePost();
    if (!ok) {
        trace("zMsgQueue: the message queue is full; %d message(s) refused\n", (int)msgs.size());
        for (ZHashTable* m : msgs) delete m;
        return nullptr;
    }
    return msgs.back();
}

std::vector<char*> zMsgSplit(char* text) { return splitPieces(text); }

ZHashTable* zMsgDequeue() {
    ZHashTable* m = nullptr;
    lockQueue();
    if (zMsgRead != zMsgWrite) {
        m = zMsgs[zMsgRead];
        zMsgRead = nextSlot(zMsgRead);
        m->putS("__queued__", nullptr);
    }
    unlockQueue();
    return m;
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

void zMsgDispatch(double now) {
    zMsgDispatching++;
    putBackCarried();
    ZMsgHandler defaultHandler = handlerFor("default");
    std::vector<ZHashTable*> deferred;
    ZHashTable* m;
    while ((m = zMsgDequeue()) != nullptr) {
        if (!mustWait(m, now)) {
            deliver(m, defaultHandler);
            continue;
        }
        if ((int)deferred.size() >= ZMSG_REQUEUE_SIZE - 1) {
            // The rest of the ring waits for the next pass, in its order.
            trace("zMsgDispatch: %d messages deferred in one pass; the rest waits for the "
                  "next pass\n", (int)deferred.size());
            if (!unTake(m)) carried.push_back(m);
            break;
        }
        int c = m->getI("__countdown__", 0);
        if (c >= 1 && !(now != 0 && now < m->getD("__time__", 0))) m->putI("__countdown__", c - 1);
        deferred.push_back(m);
    }
    for (ZHashTable* d : deferred) putBack(d);
    zMsgDispatching--;
}

void zMsgDispatchNow(ZHashTable* msg) { deliver(msg, handlerFor("default")); }

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

char* escapeQuotes(const char* text, int escapeBackslash) {
    thread_local std::string result;
    result.clear();
    if (!text) text = "";
    result.reserve(2 * strlen(text) + 1);
    for (const char* p = text; *p;) {
        if (*p != '\\') {
            if (*p == '\'' || *p == '"') result += '\\';
            result += *p++;
            continue;
        }
        // Even without escapeBackslash, backslashes that run up to a quote or to
        // the end of the text are escaped: else they would pair with the quote's
        // escape, or with the quote that closes the value, and the value could end
        // early and add keys or messages of its own.
        const char* end = p;
        while (*end == '\\') end++;
        int escape = escapeBackslash || *end == '\'' || *end == '"' || *end == 0;
        for (; p < end; p++) {
            if (escape) result += '\\';
            result += '\\';
        }
    }
    return &result[0];
}

char zMsgTranslateCharacter(const char* name) {
    static const struct {
        const char* name;
        char c;
    } names[] = {{"escape", 27}, {"quote", 39}, {"doublequote", 34}, {"backspace", 8}, {"tab", 9}};
    if (!name) return 0;
    for (const auto& n : names) {
        if (!strcmp(name, n.name)) return n.c;
    }
    return name[0];
}
