// zui_framecopy.h: the window's last frame kept in an offscreen frame buffer of our own.
// Drawing only the dirty rectangles needs the previous frame under them, and after a swap
// the window's back buffer holds no defined earlier frame (nor can the front buffer be read
// back everywhere). So a frame draws into the copy, over what the last one left there, and
// the copy then goes to the back buffer whole before the swap.
#pragma once

// Binds the copy, w x h pixels, for drawing and reading; 1 when bound. 0 when this context
// cannot keep one (no frame buffer objects, an incomplete frame buffer, a zero size, or
// zuiFrameCopyRefused): drawing stays with the window, and a frame draws whole.
int zuiFrameCopyBind(int w, int h);
// 1 when the bound copy holds the frame drawn before: not new, not resized, not forgotten
// since the last zuiFrameCopyShow.
int zuiFrameCopyKept();
// Copies the bound copy to the window's back buffer and returns drawing and reading to
// the window; the copy now holds a frame the next one may keep.
void zuiFrameCopyShow();
// The copy's picture no longer counts: the next frame draws whole.
void zuiFrameCopyForget();
// Deletes the copy's GL objects (the context must be current) and forgets what this
// context could do, for a context that is about to go.
void zuiFrameCopyRelease();
// 1 once a bind found that the context can keep a copy, 0 once it found it cannot, -1
// before the first bind.
int zuiFrameCopyAvailable();
// Non-zero: every bind refuses, as on a context without frame buffer objects.
extern int zuiFrameCopyRefused;
