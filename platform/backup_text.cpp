/*
 * Builds the screens' message for a damaged backup archive: backupDamageText gives nothing unless
 * the status is damaged, then names the volume and adds the reason damageReason picks by the kind
 * of damage.
 */
#include "platform/backup_text.h"

#include <QFile>

namespace {

// One fixed phrase per kind of damage; none, and any value outside the enum, fall through to the
// general phrase at the end.
QString damageReason(BackupDamage damage)
{
    switch (damage) {
    case BackupDamage::notAnArchive:
        return QStringLiteral("不是備份檔案");
    case BackupDamage::wrongVolume:
        return QStringLiteral("磁碟片的編號不符");
    case BackupDamage::cutVolume:
        return QStringLiteral("檔案被截斷");
    case BackupDamage::longVolume:
        return QStringLiteral("檔案比記載的長");
    case BackupDamage::volumeCheck:
        return QStringLiteral("檔案的檢查碼不符");
    case BackupDamage::statedTooLong:
        return QStringLiteral("記載的資料長度不合理");
    case BackupDamage::packedData:
        return QStringLiteral("壓縮資料錯誤");
    case BackupDamage::streamLonger:
        return QStringLiteral("解開的資料比記載的長");
    case BackupDamage::streamShorter:
        return QStringLiteral("解開的資料比記載的短");
    case BackupDamage::fileCheck:
        return QStringLiteral("解開的資料檢查碼不符");
    case BackupDamage::trailingBytes:
        return QStringLiteral("資料後面有多餘的內容");
    case BackupDamage::none:
        break;
    }
    return QStringLiteral("格式錯誤");
}

} // namespace

QString backupDamageText(const BackupStatus& status)
{
    if (status.error != BackupError::damaged)
        return QString();
    // The volume name is bytes in the file system's encoding, so QFile::decodeName turns it into a
    // QString first.
    return QStringLiteral("備份檔案 %1 已損壞 (%2).")
        .arg(QFile::decodeName(status.subject.c_str()), damageReason(status.damage));
}
