// The engine's errors in the screens' words: one text per code, and the engine's own text kept on standard error.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "platform/dialogs.h"
#include "shop/engine_error_text.h"
#include "shop/zorvo_database.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

struct ErrorText
{
    int code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {0, "資料庫檔案已損壞."},
    {1, "資料庫查詢錯誤."},
    {2, "資料庫查詢的運算錯誤."},
    {3, "資料庫查詢的索引超出範圍."},
    {4, "無法開始資料庫交易, 請再試一次."},
    {6, "記憶體不足, 無法完成這個動作."},
    {7, "其他程式正在寫入資料庫, 請再試一次."},
    {8, "資料庫記錄不存在."},
    {9, "其他程式取消了這個程式的資料庫鎖定, 請再試一次."},
    {10, "資料庫檔案已達大小上限."},
    {11, "資料庫記錄的反向參照錯誤."},
    {12, "資料庫是唯讀的, 不能更改."},
    {13, "資料庫錯誤 (代碼 13)."}, // a code the engine does not have
};

TEST(EngineErrorTextTest, EachCodeHasItsOwnWords)
{
    std::set<QString> seen;
    for (const ErrorText& row : kErrorTexts) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(engineErrorText(row.code), QString::fromUtf8(row.text));
        seen.insert(engineErrorText(row.code));
    }
    EXPECT_EQ(seen.size(), std::size(kErrorTexts)); // no two codes read alike
}

// Code 5 is the system's refusal of a call on the data file: said as the screens say it for any file, naming it.
TEST(EngineErrorTextTest, AFileErrorNamesTheDataFile)
{
    TempDir dir;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ASSERT_TRUE(database.open("Tessivar"));
    const QString file = QString::fromStdString(database.dataFileName());
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Tessivar.zor"))) << file.toStdString();
    EXPECT_EQ(engineErrorText(5, ENOSPC), QStringLiteral("磁碟已滿, 無法寫入 ") + file);
    EXPECT_EQ(engineErrorText(5, EACCES), QStringLiteral("沒有權限存取 ") + file);
    EXPECT_EQ(engineErrorText(5, EIO), QStringLiteral("無法寫入 ") + file);
    database.close();
    std::filesystem::current_path(old);
}

// Every error the engine's handler throws, its internal check and the errors it throws itself have words of their
// own; the engine's English text is on standard error once, a line of its own, beside them.
TEST(EngineErrorTextTest, EveryErrorAWindowCanMeetIsSaidInChineseAndKeptInEnglish)
{
    dbDatabase engine;
    std::vector<dbException> thrown;
    for (int code = 0; code <= 20; ++code) {
        testing::internal::CaptureStderr();
        try {
            engine.handleError(code, code == 5 ? "Failed to extend file" : "message", code == 5 ? ENOSPC : 0);
        } catch (const dbException& error) {
            thrown.push_back(error);
        }
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(thrown.size(), 8u);                          // codes 2, 3, 5, 6, 7, 8, 9 and 12
    thrown.emplace_back(0);                                // dbAssert
    thrown.emplace_back(4, "Failed to begin transaction"); // the grown file could not be mapped
    thrown.emplace_back(10);                               // past the file size limit
    const std::map<int, std::string> english = {
        {0, "database engine check failed\n"},
        {2, "message\n"},
        {3, "Index 0 is out of range\n"},
        {4, "Failed to begin transaction\n"},
        {5, "Failed to extend file: No space left on device\n"},
        {6, "Not enough memory: failed to allocate 0 bytes\n"},
        {7, "Deadlock is caused by upgrading shared locks to exclusive\n"},
        {8, "Null object reference is accessed\n"},
        {9, "Lock is revoked by some other client\n"},
        {10, "Database engine error 10\n"},
        {12, "Attempt to modify readonly database\n"},
    };
    for (const dbException& error : thrown) {
        SCOPED_TRACE(error.getErrCode());
        testing::internal::CaptureStderr();
        const std::optional<QString> words = engineExceptionText(error);
        const std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(*words, engineErrorText(error.getErrCode(), error.getArg()));
        EXPECT_FALSE(words->startsWith(QStringLiteral("資料庫錯誤 (代碼"))) << "no words of its own";
        EXPECT_EQ(printed, english.at(error.getErrCode()));
    }
    EXPECT_EQ(engineExceptionText(std::runtime_error("not the engine's")), std::nullopt);
}

// showException speaks through the installed words; without them, or for another exception, the exception's text.
TEST(EngineErrorTextTest, ShowExceptionShowsTheInstalledWords)
{
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
    showException(dbException(7, "Deadlock is caused by upgrading shared locks to exclusive"));
    {
        const ExceptionTextScope words(engineExceptionText);
        showException(dbException(7, "Deadlock is caused by upgrading shared locks to exclusive"));
        showException(std::runtime_error("not a number"));
    }
    EXPECT_EQ(dialogs.askedTexts(),
              (QStringList{QStringLiteral("Deadlock is caused by upgrading shared locks to exclusive"),
                           QStringLiteral("其他程式正在寫入資料庫, 請再試一次."), QStringLiteral("not a number")}));
    EXPECT_EQ(dialogs.asked()[1].kind, DialogKind::exception);
}

} // namespace
