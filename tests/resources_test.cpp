// File access layer, text table, error log and script reader.
#include "resources/file_reader.h"
#include "resources/safe_format.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

namespace varneth {
namespace {

TEST(FileReader, LoneCarriageReturnKeepsNextLine)
{
    const char bytes[] = "A\rBC\r\nD";
    FileReader reader("mem", bytes, 7);
    char line[256];
    std::vector<std::string> lines;
    while (reader.ReadLine(line, sizeof line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "BC", "D"}));
}

TEST(SafeFormat, MissingArgumentsPrintNothingAndPercentNIsDropped)
{
    char out[64];
    FormatArg args[] = {MakeFormatArg(7)};
    SafeFormat(out, sizeof out, "a%d b%s c%n d%.02f", args, 1);
    EXPECT_STREQ(out, "a7 b c d");
}

} // namespace
} // namespace varneth
