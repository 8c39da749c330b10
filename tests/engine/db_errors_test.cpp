/*
 * Runs each error code from 1 to 13 through dbDatabase::handleError while standard error is
 * captured, then compares the printed text and whether a dbException came out. When one is thrown,
 * its code, argument and message must be the ones passed in. The table below drives every case.
 */
#include "engine/db_database.h"
#include "engine/db_exception.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// One row per error code: the three handleError arguments, the exact standard error text expected,
// and whether the call must throw.
struct ErrorCase
{
    int code;
    const char* msg;
    int arg;
    const char* printed;
    bool throws;
};

// Codes 1, 4, 11 and 13 print and return, and 10 and 13 print nothing at all. Codes 7, 9 and 12
// print without a trailing newline. Code 3 puts its argument into the text as an index, and code 5
// appends the system text for the errno it gets.
const ErrorCase kErrorCases[] = {
    {1, "Unknown field", 7, "Unknown field in position 7\n", false},
    {2, "Division by zero", 0, "Division by zero\n", true},
    {3, nullptr, 12, "Index 12 is out of range\n", true},
    {4, "Failed to create database file", 0, "Failed to create database file\n", false},
    {5, "Failed to extend file", ENOSPC, "Failed to extend file: No space left on device\n", true},
    {6, nullptr, 4096, "Not enough memory: failed to allocate 4096 bytes\n", true},
    {7, nullptr, 0, "Deadlock is caused by upgrading shared locks to exclusive", true},
    {8, nullptr, 0, "Null object reference is accessed\n", true},
    {9, nullptr, 0, "Lock is revoked by some other client", true},
    {10, nullptr, 0, "", false},
    {11, "Inverse reference to wrong table", 0, "Inverse reference to wrong table\n", false},
    {12, "Attempt to modify readonly database", 0, "Attempt to modify readonly database", true},
    {13, "anything", 0, "", false},
};

TEST(DbErrorsTest, EachCodePrintsItsMessageAndThrowsOrReturns)
{
    dbDatabase db;
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.code);
        // The capture starts afresh for each case, so each comparison sees only that call's
        // output.
        testing::internal::CaptureStderr();
        bool thrown = false;
        try {
            db.handleError(c.code, c.msg, c.arg);
        } catch (const dbException& e) {
            thrown = true;
            EXPECT_EQ(e.getErrCode(), c.code);
            EXPECT_EQ(e.getArg(), c.arg);
            // A null message on either side becomes the same marker, so a null message in the
            // table requires a null message in the exception.
            EXPECT_STREQ(e.getMsg() ? e.getMsg() : "(none)", c.msg ? c.msg : "(none)");
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(thrown, c.throws);
    }
}

} // namespace
