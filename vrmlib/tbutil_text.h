// tbutil_text.h: text helpers of the toolbox: white space, path tails, numbers, extensions.
//
// Results in static buffers are per thread and valid until the same helper (for
// formatFloat: the fourth call after) runs again on that thread; copy them.
//
// Threads: The helpers take no lock; results in rotating buffers are copied before the buffer
// comes round again.
#pragma once

// Set while export code writes tab-separated files: formatFloat then ends a
// padded field with a tab instead of blanks.
extern int FF_USETABS;

// Removes trailing white space in place; returns text.
char* chompWhite(char* text);
// First character that is not white space; with flag 0 a tab stops the skipping,
// so an empty first column of tab-separated data survives.
char* chompWhiteLeading(char* text, int flag);
// Removes trailing white space in place; returns a pointer past the leading white space.
char* chompWhiteLeadingTrailing(char* text);

// text itself when slen + 3 >= its length; otherwise its last slen characters,
// or with flag "..." and its last slen + 3 characters (255 characters at most).
char* getTail(const char* text, int slen, int flag);

// 1 when text is a decimal number as a whole (sign, digits, point, exponent);
// its value then goes to out when out is not null.
int isNumericValue(const char* text, double* out);

// The value of a decimal number text; a hexadecimal text reads as 0, so that
// "0x1F" never turns into 31 where only decimal numbers are meant.
double decimalValue(const char* s);

// value rounded to digits significant digits (when digits > 0), printed with "%g"
// (format 'g'), "%e" ('e') or "%lf", padded to width (1 to 63) or ended by a tab
// under FF_USETABS. A fixed-point text too long for the buffer is printed with "%e".
char* formatFloat(double value, int digits, char format, int width, bool leftAlign);

// The shortest "%g" text (6 to 17 significant digits) that reads back as exactly value,
// for numbers written to files that are read again. Non-finite values print as "%g" does.
void formatDoubleExact(char* dst, int size, double value);

// path with folder inserted between its folder part and its file name; with create
// the new folder is made first. Null when the path or the result is over 255 characters.
char* addSubfolder(const char* path, const char* folder, bool create);

// filepath with its extension (lastOnly: only the last one) replaced by newExt.
// Null when the result would exceed 511 characters.
char* replaceExtension(const char* filepath, const char* newExt, bool lastOnly);

// Lower-case copy of text; null when text is 256 characters or longer.
char* lowerString(const char* text);
