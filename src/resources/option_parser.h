#pragma once
// OptionParser: reads the command line of the player and of every tool the
// way Linux tools read theirs. The options come from one table (name, the
// name of its value or null for a switch, a line of help) and may stand
// before, between or after the positional arguments; "--" ends the options,
// so a file name may begin with "-"; "--name=value" works like "--name value".
// "-h", "--help" and "--version" are always known and never taken for a
// file name. Help goes to stdout, wrong use to stderr as one line.
// Given the program's description (not owned, normally static tables).
// Capacities: kMaxOptions table rows, kMaxArguments options and positional
// arguments on one command line.

#include <cstdio>

namespace varneth {

struct OptionSpec {
    const char* name;      // "--frames", "-o"
    const char* argument;  // "N" when the option takes a value, null for a switch
    const char* help;      // one line; "\n" continues it under the same column
};

struct ProgramSpec {
    const char* program;      // "varneth-far"
    const char* synopsis;     // usage lines without the program name, "\n" between them
    const char* about;        // what the program does, one paragraph
    const OptionSpec* options;
    int optionCount;
    const char* notes;        // printed after the options (exit status, examples); may be null
};

class OptionParser {
public:
    static constexpr int kMaxOptions = 32;
    static constexpr int kMaxArguments = 64;
    static constexpr int kErrorSize = 256;

    enum class Result { Run, Help, Version, Error };

    explicit OptionParser(const ProgramSpec& program);

    // Reads argv[first] to argv[argc - 1] without printing anything. Help
    // and Version win over a wrong option anywhere on the line, so that
    // "--help" always helps.
    Result Read(int argc, char** argv, int first = 1);
    // Read, then print what the result asks for: help or version on stdout
    // (*exitCode 0) or wrong use on stderr (*exitCode 2). True when the
    // program should go on.
    bool Parse(int argc, char** argv, int* exitCode, int first = 1);

    bool Has(const char* name) const;
    // The value of the last occurrence, or null when the option is absent.
    const char* Value(const char* name) const;
    int ValueCount(const char* name) const;
    // The n-th value in command-line order, or null.
    const char* ValueAt(const char* name, int n) const;
    int PositionalCount() const { return positionalCount_; }
    const char* Positional(int i) const;
    const char* Error() const { return error_; }

    // "program: message (try program --help)" on stderr; returns 2, the exit
    // code of wrong use.
    int UsageError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void PrintHelp(FILE* out) const;
    // "program (Varneth) VERSION", then the copyright and the licence.
    void PrintVersion(FILE* out) const;

private:
    int FindOption(const char* name, size_t length) const;
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    struct Occurrence {
        int option;  // table row, or -1 for a positional argument
        const char* value;
    };

    const ProgramSpec& program_;
    Occurrence occurrences_[kMaxArguments] = {};
    int occurrenceCount_ = 0;
    const char* positionals_[kMaxArguments] = {};
    int positionalCount_ = 0;
    char error_[kErrorSize] = {};
};

} // namespace varneth
