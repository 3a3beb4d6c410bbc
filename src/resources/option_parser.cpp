/*
 * Checks a command line against a ProgramSpec table and keeps what it finds for later lookup. Read
 * walks argv once and records each option occurrence and positional argument in fixed arrays,
 * keeping only the first fault. Parse turns Read's result into help, version or a usage error with
 * an exit code. Has, Value, ValueCount and ValueAt search the recorded occurrences by option name,
 * so they answer only after Read. PrintHelp aligns every help text in one column, worked out from
 * the widths of the table's names.
 */
#include "resources/option_parser.h"

#include "resources/version.h"

#include <cstdarg>
#include <cstring>
#include <initializer_list>

namespace varneth {

namespace {

constexpr const char* kHelpNames[] = {"-h", "--help"};
constexpr const char* kVersionName = "--version";
constexpr const char* kHelpLine = "show this help and exit";
constexpr const char* kVersionLine = "show the version and exit";
// Help texts start in this column at the latest; longer option names push
// their text to the next line.
constexpr int kHelpColumn = 30;

// Exact match of name against the first length characters of text, which may go on: with length 5,
// "--out" matches "--out=x" but "--o" does not.
bool SameName(const char* name, const char* text, size_t length)
{
    return strlen(name) == length && strncmp(name, text, length) == 0;
}

// Column width of "  -o, --name VALUE" as PrintHelp writes it.
int OptionWidth(const OptionSpec& o)
{
    // A long option gets 2 spaces of indent plus 4 where "-h, " would stand, a short one only the
    // indent; "--frames N" gives 6 + 8 + 1 + 1 = 16, the same count PrintOption writes.
    int width = (o.name[1] == '-' ? 6 : 2) + static_cast<int>(strlen(o.name));
    if (o.argument) width += 1 + static_cast<int>(strlen(o.argument));
    return width;
}

void PrintOption(FILE* out, const char* shortName, const OptionSpec& o, int column)
{
    int width = 0;
    // Long options line up behind the room a short one would take.
    if (shortName) width += fprintf(out, "  %s, %s", shortName, o.name);
    else if (o.name[1] == '-') width += fprintf(out, "      %s", o.name);
    else width += fprintf(out, "  %s", o.name);
    if (o.argument) width += fprintf(out, " %s", o.argument);
    // Fewer than two spaces left before the column: the help text moves to its own line, indented
    // to the column.
    if (width + 2 > column) {
        fputc('\n', out);
        width = 0;
    }
    fprintf(out, "%*s", column - width, "");
    for (const char* c = o.help; *c; ++c) {
        fputc(*c, out);
        // Each line break in the help is followed by column spaces, so continuation lines start
        // under the first.
        if (*c == '\n') fprintf(out, "%*s", column, "");
    }
    fputc('\n', out);
}

} // namespace

OptionParser::OptionParser(const ProgramSpec& program) : program_(program) {}

int OptionParser::FindOption(const char* name, size_t length) const
{
    // Rows past kMaxOptions are never searched; Read reports such a table as a fault.
    for (int i = 0; i < program_.optionCount && i < kMaxOptions; ++i)
        if (SameName(program_.options[i].name, name, length)) return i;
    return -1;
}

bool OptionParser::Fail(const char* format, ...)
{
    if (error_[0]) return false;  // the first fault is the one reported
    va_list args;
    va_start(args, format);
    vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
    return false;
}

OptionParser::Result OptionParser::Read(int argc, char** argv, int first)
{
    occurrenceCount_ = 0;
    positionalCount_ = 0;
    error_[0] = 0;
    // Reading goes on after this fault, so a "--help" later on the line still wins.
    if (program_.optionCount > kMaxOptions) Fail("more than %d options in the table", kMaxOptions);
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const char* arg = argv[i];
        // Options and positionals share this capacity, and positionals_ is just as large, so
        // neither array can overflow.
        if (occurrenceCount_ >= kMaxArguments) {
            Fail("more than %d arguments", kMaxArguments);
            break;
        }
        // A lone "-" is a name (conventionally standard input or output).
        if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
            // Stored twice: in positionals_ for Positional(i), and as option -1 in occurrences_,
            // which keeps the command-line order.
            positionals_[positionalCount_++] = arg;
            occurrences_[occurrenceCount_++] = {-1, arg};
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (strcmp(arg, kHelpNames[0]) == 0 || strcmp(arg, kHelpNames[1]) == 0) {
            help = true;
            continue;
        }
        if (strcmp(arg, kVersionName) == 0) {
            version = true;
            continue;
        }
        // Only long options split at '='; "-o=x" is looked up whole and is reported as unknown.
        const char* equals = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
        const size_t length = equals ? static_cast<size_t>(equals - arg) : strlen(arg);
        const int option = FindOption(arg, length);
        if (option < 0) {
            // The name is cut to 60 characters so that the message fits in error_.
            Fail("unknown option \"%.*s\"", static_cast<int>(length > 60 ? 60 : length), arg);
            continue;
        }
        const OptionSpec& declared = program_.options[option];
        const char* value = nullptr;
        if (declared.argument) {
            if (equals) {
                value = equals + 1;
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like: "--frames --help" gives
                // "--help" as the value, not help.
                value = argv[++i];
            } else {
                Fail("%s needs a value (%s)", declared.name, declared.argument);
                continue;
            }
        } else if (equals) {
            Fail("%s takes no value", declared.name);
            continue;
        }
        occurrences_[occurrenceCount_++] = {option, value};
    }
    // Help beats version, and both beat any fault found on the line.
    if (help) return Result::Help;
    if (version) return Result::Version;
    return error_[0] ? Result::Error : Result::Run;
}

bool OptionParser::Parse(int argc, char** argv, int* exitCode, int first)
{
    switch (Read(argc, argv, first)) {
    case Result::Run: return true;
    case Result::Help:
        PrintHelp(stdout);
        *exitCode = 0;
        return false;
    case Result::Version:
        PrintVersion(stdout);
        *exitCode = 0;
        return false;
    // Passed through "%s" so that a '%' in the stored message is not read as a format.
    case Result::Error: *exitCode = UsageError("%s", error_); return false;
    }
    return false;
}

bool OptionParser::Has(const char* name) const
{
    return ValueCount(name) > 0;
}

int OptionParser::ValueCount(const char* name) const
{
    const int option = FindOption(name, strlen(name));
    int count = 0;
    // The option >= 0 test stops an unknown name (-1) from counting the positionals, which are
    // stored with option -1.
    for (int i = 0; i < occurrenceCount_; ++i) count += occurrences_[i].option == option && option >= 0;
    return count;
}

const char* OptionParser::ValueAt(const char* name, int n) const
{
    const int option = FindOption(name, strlen(name));
    if (option < 0) return nullptr;
    for (int i = 0; i < occurrenceCount_; ++i)
        if (occurrences_[i].option == option && n-- == 0) return occurrences_[i].value;
    return nullptr;
}

const char* OptionParser::Value(const char* name) const
{
    const int count = ValueCount(name);
    // The last occurrence wins: "--frames 2 --frames 5" gives "5".
    return count > 0 ? ValueAt(name, count - 1) : nullptr;
}

const char* OptionParser::Positional(int i) const
{
    return i >= 0 && i < positionalCount_ ? positionals_[i] : nullptr;
}

int OptionParser::UsageError(const char* format, ...) const
{
    char message[kErrorSize];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s (try %s --help)\n", program_.program, message, program_.program);
    return 2;
}

void OptionParser::PrintHelp(FILE* out) const
{
    // "Usage:" then "  or:" lines, the way help2man and readers expect them.
    const char* line = program_.synopsis ? program_.synopsis : "";
    bool firstLine = true;
    // At least one Usage line even for an empty synopsis; a trailing line break ends the loop
    // instead of adding an empty "or:" line.
    do {
        const char* end = strchr(line, '\n');
        const int length = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
        fprintf(out, "%s %s %.*s\n", firstLine ? "Usage:" : "  or: ", program_.program, length, line);
        firstLine = false;
        line = end ? end + 1 : nullptr;
    } while (line && *line);
    if (program_.about) fprintf(out, "\n%s\n", program_.about);

    int column = 0;
    for (int i = 0; i < program_.optionCount && i < kMaxOptions; ++i) {
        // The widest name that still fits kHelpColumn sets the column; wider ones are pushed to
        // their own line by PrintOption.
        const int width = OptionWidth(program_.options[i]) + 2;
        if (width > column && width <= kHelpColumn) column = width;
    }
    const OptionSpec help = {kHelpNames[1], nullptr, kHelpLine};
    const OptionSpec version = {kVersionName, nullptr, kVersionLine};
    // The built-in options widen the column even past kHelpColumn: "--version" needs 6 + 9 + 2 =
    // 17.
    for (const OptionSpec* o : {&help, &version})
        if (OptionWidth(*o) + 2 > column) column = OptionWidth(*o) + 2;
    fprintf(out, "\nOptions:\n");
    for (int i = 0; i < program_.optionCount && i < kMaxOptions; ++i) PrintOption(out, nullptr, program_.options[i], column);
    // Only "--help" is printed with a short form beside it.
    PrintOption(out, kHelpNames[0], help, column);
    PrintOption(out, nullptr, version, column);
    if (program_.notes) fprintf(out, "\n%s", program_.notes);
}

void OptionParser::PrintVersion(FILE* out) const
{
    fprintf(out, "%s (%s) %s\n%s\n%s\n", program_.program, kPackageName, kVersion, kCopyright, kLicence);
}

} // namespace varneth
