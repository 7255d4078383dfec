// zwake.h: the idle frame's wait, and its wake from any thread.
//
// A frame with nothing due waits until the display has input, some thread posted a
// wake since the frame began, or its time is up: an idle window then costs a wake-up
// a second, not ten, whatever the project holds. Whoever hands the frame work from
// another thread (a queued message, an ended pool task) posts. A post is an atomic
// count when nobody waits; the wait's pipe is written only while a frame waits.
#pragma once

// The posts so far; a frame reads it when it begins, before it looks for work.
unsigned zWakeCount();

// Any thread: ends a wait that is under way, or the next one of a frame that read the
// count before this post.
void zWakePost();

// Waits up to seconds for a post after since (a zWakeCount value) or for input on one
// of the count descriptors fds (-1 among them: none). 1 when a post or an input ended
// it (also when one came before the wait), 0 when the time ran out. Main thread only.
int zWakeWait(const int* fds, int count, double seconds, unsigned since);
