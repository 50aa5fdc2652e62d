// The error queue as SYSTem:ERRor? reads it, and the response texts.
#include <gtest/gtest.h>

#include "scpi/scpi_error.h"

namespace {

using scpi::Error;
using scpi::ErrorCode;

TEST(ErrorQueue, GivesErrorsOldestFirstThenNoError) {
    scpi::ErrorQueue queue(4);
    queue.Push({ErrorCode::UndefinedHeader, {}});
    queue.Push({ErrorCode::DataOutOfRange, {}});
    EXPECT_EQ(queue.Pop().code, ErrorCode::UndefinedHeader);
    EXPECT_EQ(queue.Pop().code, ErrorCode::DataOutOfRange);
    // Popping an empty queue is no error and can be repeated: it gives the default Error, which
    // has no detail text.
    EXPECT_EQ(queue.Pop(), Error{});
    EXPECT_EQ(queue.Pop(), Error{});
}

// With room for three, the third push fills the queue. The fourth finds no room and turns the
// newest entry, DataTypeError, into QueueOverflow. The fifth leaves that marker in place, so the
// reader gets SyntaxError, UndefinedHeader, QueueOverflow and then NoError. Both DataTypeError and
// the two later errors are lost.
TEST(ErrorQueue, OverflowReplacesTheNewestEntryAndKeepsTheOldest) {
    scpi::ErrorQueue queue(3);
    queue.Push({ErrorCode::SyntaxError, {}});
    queue.Push({ErrorCode::UndefinedHeader, {}});
    queue.Push({ErrorCode::DataTypeError, {}});
    queue.Push({ErrorCode::DataOutOfRange, {}});
    queue.Push({ErrorCode::MissingParameter, {}});
    ASSERT_EQ(queue.Size(), 3U);
    EXPECT_EQ(queue.Pop().code, ErrorCode::SyntaxError);
    EXPECT_EQ(queue.Pop().code, ErrorCode::UndefinedHeader);
    EXPECT_EQ(queue.Pop().code, ErrorCode::QueueOverflow);
    EXPECT_EQ(queue.Pop().code, ErrorCode::NoError);

    // Room again: errors are queued as before.
    queue.Push({ErrorCode::DataOutOfRange, {}});
    // The overflow leaves no lasting state: once the marker has been popped, a new error comes out
    // as itself.
    EXPECT_EQ(queue.Pop().code, ErrorCode::DataOutOfRange);
}

TEST(ErrorQueue, ClearEmptiesIt) {
    scpi::ErrorQueue queue;
    queue.Push({ErrorCode::SyntaxError, {}});
    queue.Clear();
    EXPECT_EQ(queue.Pop(), Error{});
}

// An error and its exact response text. Where the error carries a detail, the detail follows the
// standard text after a semicolon, inside the same quotes.
struct FormatCase {
    Error error;
    const char* response;
};

class FormatErrorTest : public ::testing::TestWithParam<FormatCase> {};

// The last case shows how a detail is kept within one quoted string on one line: each quote is
// doubled and the line feed becomes a question mark, so "x" turns into ""x"" with ? after it.
TEST_P(FormatErrorTest, IsNumberCommaQuotedText) {
    EXPECT_EQ(scpi::FormatError(GetParam().error), GetParam().response);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FormatErrorTest, ::testing::Values(
    FormatCase{{ErrorCode::NoError, {}}, "0,\"No error\""},
    FormatCase{{ErrorCode::SyntaxError, {}}, "-102,\"Syntax error\""},
    FormatCase{{ErrorCode::DataTypeError, {}}, "-104,\"Data type error\""},
    FormatCase{{ErrorCode::ParameterNotAllowed, {}}, "-108,\"Parameter not allowed\""},
    FormatCase{{ErrorCode::MissingParameter, {}}, "-109,\"Missing parameter\""},
    FormatCase{{ErrorCode::UndefinedHeader, {}}, "-113,\"Undefined header\""},
    FormatCase{{ErrorCode::DataOutOfRange, {}}, "-222,\"Data out of range\""},
    FormatCase{{ErrorCode::QueueOverflow, {}}, "-350,\"Queue overflow\""},
    FormatCase{{ErrorCode::HardwareError, "Write to \"x\"\n failed"},
               "-240,\"Hardware error;Write to \"\"x\"\"? failed\""}));
// clang-format on

}  // namespace
