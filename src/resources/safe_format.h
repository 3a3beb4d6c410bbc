#pragma once
// SafeFormat: printf-style formatting of a format string that comes from
// outside data (the language file) with arguments known only to the caller.
// Each conversion takes the next argument and converts it to what the
// conversion asks for; a conversion without an argument prints nothing, and
// %n and unknown conversions are dropped. Nothing is read past the arguments
// given, so a bad language file can garble a message but never crash.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace varneth {

struct FormatArg {
    enum class Kind { Int, UInt, Double, String };
    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* s;
    };
};

inline FormatArg MakeFormatArg(const char* s) { FormatArg a{FormatArg::Kind::String, {}}; a.s = s ? s : "(null)"; return a; }
inline FormatArg MakeFormatArg(char* s) { return MakeFormatArg(static_cast<const char*>(s)); }
inline FormatArg MakeFormatArg(double d) { FormatArg a{FormatArg::Kind::Double, {}}; a.d = d; return a; }
inline FormatArg MakeFormatArg(float d) { return MakeFormatArg(static_cast<double>(d)); }
template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
inline FormatArg MakeFormatArg(T v)
{
    FormatArg a{};
    if constexpr (std::is_signed_v<T> || std::is_enum_v<T>) { a.kind = FormatArg::Kind::Int; a.i = static_cast<long long>(v); }
    else { a.kind = FormatArg::Kind::UInt; a.u = static_cast<unsigned long long>(v); }
    return a;
}

// Formats into out (always terminated when size > 0); returns the length written.
size_t SafeFormat(char* out, size_t size, const char* format, const FormatArg* args, int argCount);

} // namespace varneth
