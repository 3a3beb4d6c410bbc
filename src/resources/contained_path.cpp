/*
 * Checks that a relative output name stays inside a chosen folder, then turns it into a path under
 * that folder. IsContainedName splits the name at "/" or "\" and refuses empty, "." or ".." parts,
 * control characters, colons, trailing dots or spaces, device names, and too many or too long
 * parts. PrepareContainedPath runs that check, then walks the parts, creating missing folders and
 * refusing any existing step that is not a real folder or, at the end, not a regular file.
 */
#include "resources/contained_path.h"

#include "resources/services.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace varneth {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The part before the first dot names the device: "nul.txt" opens NUL on
// systems that have devices by name.
bool IsDeviceName(const char* component, size_t length)
{
    // base counts the characters before the first dot, so "com1.log" gives 4 and is tested as
    // "COM1".
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    char upper[8] = {};
    // The zeroed buffer holds up to 7 characters plus the terminator that strcmp needs; longer
    // bases cannot be one of these device names.
    if (base < 3 || base > 7) return false;
    for (size_t i = 0; i < base; ++i) upper[i] = UpperAscii(component[i]);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (strcmp(upper, device) == 0) return true;
    return base == 4 && (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0) && upper[3] >= '0' &&
           upper[3] <= '9';
}

bool IsPlainComponent(const char* component, size_t length)
{
    // An empty part comes from a leading, trailing or doubled separator, so "a//b" is refused.
    if (length == 0 || length > static_cast<size_t>(kMaxContainedComponent)) return false;
    if ((length == 1 && component[0] == '.') || (length == 2 && component[0] == '.' && component[1] == '.'))
        return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(component[i]);
        if (c < 0x20 || c == 0x7f || c == ':') return false;
    }
    if (component[length - 1] == '.' || component[length - 1] == ' ') return false;
    return !IsDeviceName(component, length);
}

} // namespace

bool IsContainedName(const char* name)
{
    if (!name || name[0] == 0) return false;
    int components = 0;
    for (const char* rest = name;;) {
        size_t length = 0;
        while (rest[length] && !IsSeparator(rest[length])) ++length;
        // The count rises before the test, so the last part also counts toward the limit.
        if (++components > kMaxContainedComponents || !IsPlainComponent(rest, length)) return false;
        if (rest[length] == 0) return true;
        rest += length + 1;
    }
}

bool PrepareContainedPath(const char* folder, const char* name, std::string* path)
{
    path->clear();
    if (!folder || folder[0] == 0 || !IsContainedName(name)) {
        LogText(LogLevel::Error, "txt_OutputNameRefused", name ? name : "", folder ? folder : "");
        return false;
    }
    std::string out = folder;
    struct stat info;
    for (const char* rest = name;;) {
        size_t length = 0;
        while (rest[length] && !IsSeparator(rest[length])) ++length;
        // Output always uses "/", whichever separator the name used.
        out += '/';
        out.append(rest, length);
        if (rest[length] == 0) break;
        rest += length + 1;
        // A folder between: an existing one must be a real folder, not a
        // link that could point anywhere.
        if (lstat(out.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                LogText(LogLevel::Error, "txt_OutputPathBlocked", name, out.c_str());
                return false;
            }
        } else if (mkdir(out.c_str(), 0755) != 0) {
            LogText(LogLevel::Error, "txt_WriteFailed", out.c_str());
            return false;
        }
    }
    // A missing last part is fine; an existing one must be a regular file, so a link or folder
    // there is refused.
    if (lstat(out.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        LogText(LogLevel::Error, "txt_OutputPathBlocked", name, out.c_str());
        return false;
    }
    *path = out;
    return true;
}

} // namespace varneth
