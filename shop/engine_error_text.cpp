#include "shop/engine_error_text.h"

#include "engine/db_exception.h"
#include "platform/system_error_text.h"
#include "shop/zorvo_database.h"

#include <QFile>

#include <cstdio>

namespace {

struct EngineErrorRow
{
    int code;
    const char* words;
    bool printedByEngine; // dbDatabase::handleError has written its text before the throw
};

// One row per code of dbDatabase::handleError and of the engine's own throws. Code 5 takes its words from the
// system's error (systemErrorText).
constexpr EngineErrorRow kEngineErrors[] = {
    {0, "資料庫檔案已損壞.", false}, // an internal check of what was read: no handler, no text printed
    {1, "資料庫查詢錯誤.", true},
    {2, "資料庫查詢的運算錯誤.", true},
    {3, "資料庫查詢的索引超出範圍.", true},
    {4, "無法開始資料庫交易, 請再試一次.", false}, // thrown when the grown file cannot be mapped
    {5, nullptr, true},
    {6, "記憶體不足, 無法完成這個動作.", true},
    {7, "其他程式正在寫入資料庫, 請再試一次.", true},
    {8, "資料庫記錄不存在.", true},
    {9, "其他程式取消了這個程式的資料庫鎖定, 請再試一次.", true},
    {10, "資料庫檔案已達大小上限.", false},
    {11, "資料庫記錄的反向參照錯誤.", true},
    {12, "資料庫是唯讀的, 不能更改.", true},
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
    if (engineError->refusesChanges()) {
        // Damage was met, here or in another copy: no change is made until every copy has closed the file.
        std::fprintf(stderr, "%s\n", engineError->what());
        return QStringLiteral("資料庫已損壞, 請關閉所有使用它的程式後重新執行程式.");
    }
    const EngineErrorRow* row = engineErrorRow(code);
    if (row == nullptr || !row->printedByEngine) {
        if (engineError->getMsg() != nullptr || code == 0)
            std::fprintf(stderr, "%s\n", engineError->what());
        else
            std::fprintf(stderr, "Database engine error %d\n", code);
    }
    return engineErrorText(code, engineError->getArg());
}
