#include "shop/engine_error_text.h"

#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "platform/system_error_text.h"
#include "shop/zorvo_database.h"

#include <QFile>

#include <cstdio>
#include <string>

namespace {

struct EngineErrorRow
{
    int code;
    const char* words;
};

// One row per code of dbDatabase::handleError and of the engine's own throws. Code 5 takes its words from the
// system's error (systemErrorText).
constexpr EngineErrorRow kEngineErrors[] = {
    {0, "資料庫檔案已損壞."}, // an internal check of what was read
    {1, "資料庫查詢錯誤."},
    {2, "資料庫查詢的運算錯誤."},
    {3, "資料庫查詢的索引超出範圍."},
    {4, "無法開始資料庫交易, 請再試一次."}, // thrown when the grown file cannot be mapped
    {5, nullptr},
    {6, "記憶體不足, 無法完成這個動作."},
    {7, "其他程式正在寫入資料庫, 請再試一次."},
    {8, "資料庫記錄不存在."},
    {9, "其他程式取消了這個程式的資料庫鎖定, 請再試一次."},
    {10, "資料庫檔案已達大小上限."},
    {11, "資料庫記錄的反向參照錯誤."},
    {12, "資料庫是唯讀的, 不能更改."},
};

const EngineErrorRow* engineErrorRow(int code)
{
    for (const EngineErrorRow& row : kEngineErrors) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

} // namespace

QString engineErrorText(int code, int arg)
{
    const EngineErrorRow* row = engineErrorRow(code);
    if (row == nullptr)
        return QStringLiteral("資料庫錯誤 (代碼 %1).").arg(code);
    if (row->words == nullptr) {
        const std::string& file = database.dataFileName();
        const QString path = file.empty() ? QStringLiteral("Tessivar.zor") : QFile::decodeName(file.c_str());
        return systemErrorText(arg, path, FileAccess::write);
    }
    return QString::fromUtf8(row->words);
}

std::optional<QString> engineExceptionText(const std::exception& error)
{
    const auto* engineError = dynamic_cast<const dbException*>(&error);
    if (engineError == nullptr)
        return std::nullopt;
    const int code = engineError->getErrCode();
    if (engineError->givesUpWait()) // the user's own choice, no fault to log
        return engineErrorText(code, engineError->getArg());
    // The engine's own text, a line of its own, beside the words shown: the database's engine writes none itself.
    std::string english = code == 0 ? std::string(engineError->what())
                                    : dbDatabase::errorText(code, engineError->getMsg(), engineError->getArg());
    if (english.empty())
        english = engineError->getMsg() != nullptr ? std::string(engineError->getMsg())
                                                   : "Database engine error " + std::to_string(code);
    if (english.back() != '\n')
        english += '\n';
    std::fputs(english.c_str(), stderr);
    if (engineError->refusesChanges()) // damage was met, here or in another copy: nothing changes until all close
        return QStringLiteral("資料庫已損壞, 請關閉所有使用它的程式後重新執行程式.");
    return engineErrorText(code, engineError->getArg());
}
