/*
 * Formats printf-style text into the fixed buffer of a ZTmpStr and changes its case in place. The
 * constructor, set and append all go through formatInto, which writes the target only when the
 * whole result fits; otherwise they assert.
 */
#include "ztmpstr.h"

#include "zplatform.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formats through a scratch copy so that arguments pointing into the target stay intact.
int formatInto(char* dst, int room, const char* format, va_list ap) {
    char tmp[ZTmpStr::kSize];
    int n = vsnprintf(tmp, sizeof tmp, format, ap);
    // room includes the terminator, so 4095 characters fit in 4096 bytes and 4096 do not.
    if (n < 0 || n >= room) return -1;
    memcpy(dst, tmp, n + 1);
    return n;
}

}  // namespace

ZTmpStr::ZTmpStr(const char* format, ...) {
    s[0] = 0;
    va_list ap;
    va_start(ap, format);
    int n = formatInto(s, kSize, format, ap);
    va_end(ap);
    if (n < 0) __assert_fail("strlen(s)<4096", __FILE__, __LINE__, __func__);
}

void ZTmpStr::set(const char* format, ...) {
    // Formatting the text by itself would interpret any percent signs in it.
    if (format == s) return;
    va_list ap;
    va_start(ap, format);
    int n = formatInto(s, kSize, format, ap);
    va_end(ap);
    if (n < 0) __assert_fail("strlen(s)<4096", __FILE__, __LINE__, __func__);
}

void ZTmpStr::append(const char* format, ...) {
    int len = (int)strlen(s);
    if (format == s + len) return;
    va_list ap;
    va_start(ap, format);
    // After "abc" the room is 4093, and the new text starts over the old terminator.
    int n = formatInto(s + len, kSize - len, format, ap);
    va_end(ap);
    if (n < 0) __assert_fail("strlen(s+strlen(s))<4096-strlen(s)", __FILE__, __LINE__, __func__);
}

int ZTmpStr::getLen() {
    return (int)strlen(s);
}

ZTmpStr& ZTmpStr::allCaps() {
    for (char* p = s; *p; p++) *p = (char)toupper((unsigned char)*p);
    return *this;
}

ZTmpStr& ZTmpStr::cap() {
    for (char* p = s; *p; p++) {
        // Leading non-letters are skipped: "12 ab" becomes "12 Ab".
        if (isalpha((unsigned char)*p)) {
            *p = (char)toupper((unsigned char)*p);
            break;
        }
    }
    return *this;
}
