// zmsg.h: the message queue and dispatcher. Every action of the system is a
// ZHashTable whose "type" names its handler; any thread queues, the main thread
// dispatches once per frame.
//
// Sections:
//   Limits and globals - the ring, the lock hook, the handler table
//   Handlers           - ZMsgRegister, zMsgSetHandler
//   Type and use       - zMsgIs, zMsgUsed, zMsgMarkUsed
//   Values             - zMsgIntIn, zMsgDoubleIn: numbers checked before use
//   Queue              - zMsgQueue (table or text), zMsgDequeue
//   Dispatch           - zMsgDispatch, zMsgDispatchNow
//   Text helpers       - escapeQuotes, zMsgTranslateCharacter
//   Frame services     - the queue lock the frame installs
//
// Keys with a fixed meaning: "type", "__queued__", "__serial__", "__used__",
// "__timer__" (seconds to wait), "__time__" (absolute time to wait for),
// "__countdown__" (passes to wait).
//
// Threads: any thread may queue; only the main thread dispatches, dequeues and
// registers handlers. The queue lock is off until the frame installs
// msgQueueMutexFunc into zMsgMutex: before that (static initialisation, tests, tools)
// the queue must be used from one thread only. Both zMsgQueue forms hold the lock
// from before formatting until the last message is stored; the dispatcher holds it
// only while it takes out or puts back one message, and handlers run without it.
#pragma once

#include <string>
#include <vector>

#include "zhashtable.h"

// ---------------------------------------------------------------------------
// Limits and globals
// ---------------------------------------------------------------------------

const int ZMSG_QUEUE_SIZE = 32768;    // ring slots; one stays free, so 32767 messages
const int ZMSG_TEXT_SIZE = 16384;     // a formatted message text is shorter than this
const int ZMSG_REQUEUE_SIZE = 64;     // a pass defers at most 63 messages

// Handler of one message type; runs on the main thread without the queue lock.
typedef void (*ZMsgHandler)(ZHashTable* msg);

extern ZHashTable* zMsgs[ZMSG_QUEUE_SIZE];
extern int zMsgRead;                           // next message to take
extern int zMsgWrite;                          // next free slot
extern void (*zMsgMutex)(int lock);            // 1 lock, 0 unlock; null: no locking
extern ZHashTable* zMsgDispatchInstructions;   // type -> handler (zhPTR records)
extern int zMsgDispatching;                    // dispatch passes running
// Messages delivered so far: a frame that sees it unchanged knows no handler ran.
extern unsigned zMsgDelivered;

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

// Static registration object: stores the handler under the type; a later
// registration of the same type replaces it and is recorded (zMsgRegisteredTwice).
struct ZMsgRegister {
    ZMsgRegister(const char* type, ZMsgHandler handler);
};

// Types that registration objects stored more than once, each named once, in the
// order found: two handlers for one type mean one of them never runs, so a program
// checks this list when it starts.
std::vector<std::string>& zMsgRegisteredTwice();

// The same at run time; "default" sees every message before its type's handler.
// A null handler leaves the type without one.
void zMsgSetHandler(const char* type, ZMsgHandler handler);

// ---------------------------------------------------------------------------
// Type and use
// ---------------------------------------------------------------------------

// 1 when the message's "type" is type; a message without one has the empty type.
int zMsgIs(ZHashTable* msg, const char* type);

// 1 when a receiver consumed the message ("__used__" non-zero): routing walks stop
// and the dispatcher skips the type's handler.
int zMsgUsed(ZHashTable* msg);

// Marks the message consumed: "__used__" = "1".
void zMsgMarkUsed(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

// Anyone can send any message text (a binding, a script, a widget built for a
// project that is gone), so a number a handler uses as an index, count, selection or
// mode is checked before use, never asserted. A missing key takes *value as it
// comes in (the default), checked the same way. In [lo, hi]: *value holds it and the
// result is 1. Else *value is left alone, the result is 0 and a trace line names the
// message and the value: "<type>: <key>=<value> out of range [lo, hi]".
int zMsgIntIn(ZHashTable* msg, const char* key, int lo, int hi, int* value);

// The same for a number that must also be finite (NaN and infinities are refused).
int zMsgDoubleIn(ZHashTable* msg, const char* key, double lo, double hi, double* value);

// ---------------------------------------------------------------------------
// Queue
// ---------------------------------------------------------------------------

// Queues a table; the queue owns it from now on (the caller must not touch it again:
// the main thread may dispatch and delete it at once). Returns 1, or 0 when the ring
// is full: the refusal is traced and the message deleted, except a message that
// is being dispatched, which its dispatcher deletes as usual.
int zMsgQueue(ZHashTable* msg);

// Formats the text, splits it at every ';' outside quotes (a backslash takes the
// next character as it is) and queues each piece as a message filled by
// putEncoded. Returns the last message queued, or null when the text was too
// long or the ring had no room for all pieces (traced; nothing is queued then).
// The returned table belongs to the queue and lives until the dispatcher deletes
// it: only the main thread may use it, and only before its next dispatch pass
// (typically to add keys at once); other threads use the result as a yes or no.
ZHashTable* zMsgQueue(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Splits text in place at every ';' outside quotes, as zMsgQueue does, and
// returns the start of every piece, the empty ones included.
std::vector<char*> zMsgSplit(char* text);

// Takes the next message out of the ring for the caller to own; null when empty.
ZHashTable* zMsgDequeue();

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

// One pass: every message in the ring, also those queued during the pass, goes
// to the "default" handler and then to its type's handler unless "__used__" is
// set, and is deleted unless a handler queued it again. Messages waiting for
// "__countdown__" passes or until "__time__" are put back at the end (timers
// only when now is not 0). now: seconds on the system clock.
void zMsgDispatch(double now);

// Dispatches one message at once, bypassing the ring and any deferral.
void zMsgDispatchNow(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

// text with a backslash before every single and double quote (and every
// backslash when escapeBackslash is set; without it, still before backslashes
// that run up to a quote or the end, so the value cannot end early), ready to
// stand between single quotes in a message text. The result is a buffer of the calling thread, sized for the
// worst case and valid until the thread's next call.
char* escapeQuotes(const char* text, int escapeBackslash);

// The character a key name stands for: "escape" 27, "quote" 39, "doublequote"
// 34, "backspace" 8, "tab" 9, else the name's first character.
char zMsgTranslateCharacter(const char* name);

// ---------------------------------------------------------------------------
// Frame services
// ---------------------------------------------------------------------------

// Lock (1) or unlock (0) of the process-wide queue mutex; installed into zMsgMutex.
// (The "default" handler the frame installs routes into the widget tree: zui.h.)
void msgQueueMutexFunc(int lock);
