/*
 * Expands a printf-style format against an array of typed arguments into a fixed buffer,
 * truncating and always terminating it, and returns the length written. Each conversion is rebuilt
 * into a short local spec with its own length modifier and the argument converted to the type that
 * spec expects, so a format cannot make snprintf read an argument as the wrong type. Conversions
 * it rejects print nothing.
 */
#include "resources/safe_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

// Widths and precisions beyond this many digits are not honoured: a format
// from a data file must not make one message cost seconds of padding.
constexpr size_t kMaxDigits = 3;

// Converts without undefined behaviour for NaN and out-of-range values.
long long ToInteger(const FormatArg& a)
{
    // Other kinds pass their integer field through unchanged.
    if (a.kind != FormatArg::Kind::Double) return a.i;
    // Only NaN compares unequal to itself; the bounds below clamp values whose cast to long long
    // would be undefined.
    if (!(a.d == a.d)) return 0;
    if (a.d >= 9.2e18) return INT64_MAX;
    if (a.d <= -9.2e18) return INT64_MIN;
    return static_cast<long long>(a.d);
}

struct Output {
    char* out;
    size_t size;
    size_t length = 0;

    void Append(const char* text, size_t n)
    {
        // With no room even for a terminator nothing is written; otherwise text is cut to what
        // fits before size-1 and the buffer stays terminated.
        if (size == 0) return;
        size_t room = size - 1 - length;
        if (n > room) n = room;
        memcpy(out + length, text, n);
        length += n;
        out[length] = 0;
    }
};

} // namespace

size_t SafeFormat(char* out, size_t size, const char* format, const FormatArg* args, int argCount)
{
    Output o{out, size};
    if (size > 0) out[0] = 0;
    if (!format) return 0;
    int next = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%') ++p;
            o.Append(start, static_cast<size_t>(p - start));
            continue;
        }
        if (p[1] == '%') { o.Append("%", 1); p += 2; continue; }
        // Collect one conversion: flags, width, precision, length, type.
        char spec[32];
        size_t n = 0;
        spec[n++] = '%';
        ++p;
        bool tooLong = false;
        // At most seven flag characters are kept, so the spec (flags, three width digits, dot,
        // three precision digits, "ll", type, NUL) never exceeds 19 of its 32 bytes.
        while (*p && strchr("-+ #0", *p)) {
            if (n < 8) spec[n++] = *p;
            ++p;
        }
        size_t digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (digits < kMaxDigits) spec[n++] = *p;
        }
        // An over-long width or precision, as in "%1000d", drops the whole conversion without
        // using an argument, so the next conversion takes it.
        tooLong |= digits > kMaxDigits;
        if (*p == '.') {
            spec[n++] = *p++;
            digits = 0;
            for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
                if (digits < kMaxDigits) spec[n++] = *p;
            }
            tooLong |= digits > kMaxDigits;
        }
        while (*p && strchr("hlLqjzt", *p)) ++p; // length modifiers: we choose our own
        char conv = *p;
        // A format ending inside a conversion stops output there.
        if (!conv) break;
        ++p;
        if (tooLong) continue;
        if (!strchr("diouxXeEfFgGcsp", conv)) continue; // %n, %* and the unknown are dropped
        if (next >= argCount) continue;
        const FormatArg& a = args[next++];
        char piece[512];
        int written = 0;
        if (conv == 's') {
            spec[n++] = 's'; spec[n] = 0;
            // A number printed with %s is first turned into text, so "%5s" with Int 42 gives "
            // 42".
            if (a.kind == FormatArg::Kind::String) written = snprintf(piece, sizeof piece, spec, a.s);
            else {
                char number[64];
                if (a.kind == FormatArg::Kind::Double) snprintf(number, sizeof number, "%g", a.d);
                else if (a.kind == FormatArg::Kind::Int) snprintf(number, sizeof number, "%lld", a.i);
                else snprintf(number, sizeof number, "%llu", a.u);
                written = snprintf(piece, sizeof piece, spec, number);
            }
        } else if (a.kind == FormatArg::Kind::String) {
            spec[n++] = 's'; spec[n] = 0;
            // A string given to a non-%s conversion is printed bare, without the width or
            // precision.
            written = snprintf(piece, sizeof piece, "%s", a.s);
        } else if (strchr("eEfFgG", conv)) {
            spec[n++] = conv; spec[n] = 0;
            double v = a.kind == FormatArg::Kind::Double ? a.d
                     : a.kind == FormatArg::Kind::Int ? static_cast<double>(a.i) : static_cast<double>(a.u);
            written = snprintf(piece, sizeof piece, spec, v);
        } else if (conv == 'c') {
            spec[n++] = 'c'; spec[n] = 0;
            // Only the low byte is printed: 321 gives 65, 'A'.
            int v = static_cast<int>(static_cast<unsigned char>(ToInteger(a)));
            written = snprintf(piece, sizeof piece, spec, v);
        } else {
            // %p prints the argument's integer value in hexadecimal.
            if (conv == 'p') conv = 'x';
            spec[n++] = 'l'; spec[n++] = 'l'; spec[n++] = conv; spec[n] = 0;
            long long v = ToInteger(a);
            written = snprintf(piece, sizeof piece, spec, v);
        }
        // snprintf returns the untruncated length, so a piece longer than 511 characters is
        // appended only up to the 511 it holds.
        if (written > 0) o.Append(piece, written < static_cast<int>(sizeof piece) ? static_cast<size_t>(written) : sizeof piece - 1);
    }
    return o.length;
}

} // namespace varneth
