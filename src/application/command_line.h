#pragma once
// CommandLine: the player's arguments, read with OptionParser from one table
// of options in command_line.cpp (name, value name, a line of help): an
// option is one row there and one field here. Options may stand before or
// after the one object file name, which selects viewer mode; "--" ends them.
// --help and --version print and end the player; -h is never a file name.
// The shell has removed the quotes around the name already; a name that still
// starts and ends with a double quote loses them, nothing else is cut.

namespace varneth {

class CommandLine {
public:
    static constexpr int kNameSize = 128;  // 127 characters and the terminator
    static constexpr int kErrorSize = 256;

    // False when the player should end at once with exitCode: 0 after --help
    // or --version (printed on stdout), 2 on wrong use (one line on stderr,
    // also kept in error): an unknown option, a bad frame count, more than
    // one name.
    bool Parse(int argc, char** argv);

    bool headless = false;
    bool capture = false;
    bool log = false;
    int frames = 0;  // 0: no limit
    char statsFile[kNameSize] = {};  // --stats: empty, no frame times written
    char objectName[kNameSize] = {};
    int exitCode = 0;
    char error[kErrorSize] = {};
};

} // namespace varneth
