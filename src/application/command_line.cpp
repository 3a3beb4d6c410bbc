#include "application/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varneth {

const char* CommandLineUsage()
{
    return "usage: varneth [--headless] [--frames N] [--capture] [--log] [OBJECT_FILE]";
}

bool CommandLine::Parse(int argc, char** argv)
{
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (strncmp(arg, "--", 2) != 0) break;
        if (strcmp(arg, "--headless") == 0) {
            headless = true;
        } else if (strcmp(arg, "--capture") == 0) {
            capture = true;
        } else if (strcmp(arg, "--log") == 0) {
            log = true;
        } else if (strcmp(arg, "--frames") == 0) {
            if (i + 1 >= argc) {
                snprintf(error, sizeof error, "--frames needs a number of frames");
                return false;
            }
            char* end = nullptr;
            errno = 0;
            const long value = strtol(argv[++i], &end, 10);
            if (errno != 0 || end == argv[i] || *end != 0 || value < 1 || value > 1000000000L) {
                snprintf(error, sizeof error, "--frames needs a positive number, not \"%.40s\"", argv[i]);
                return false;
            }
            frames = static_cast<int>(value);
        } else {
            snprintf(error, sizeof error, "unknown option \"%.40s\"", arg);
            return false;
        }
    }
    if (i >= argc) return true;
    if (i + 1 < argc) {
        snprintf(error, sizeof error, "one object file at most, after the options");
        return false;
    }
    const char* name = argv[i];
    size_t length = strlen(name);
    if (length >= 2 && name[0] == '"' && name[length - 1] == '"') {
        ++name;
        length -= 2;
    }
    if (length >= static_cast<size_t>(kNameSize)) {
        // A cut path would name another file: refuse it.
        snprintf(error, sizeof error, "object file name longer than %d characters", kNameSize - 1);
        return false;
    }
    memcpy(objectName, name, length);
    objectName[length] = 0;
    return true;
}

} // namespace varneth
