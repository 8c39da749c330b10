#pragma once

// The screens' words for a damaged backup archive. Any thread.

#include "platform/backup.h"

#include <QString>

// "備份檔案 <volume> 已損壞 (<reason>)." for a status of BackupError::damaged: the volume the damage was met in and
// what it was. Empty for any other status.
QString backupDamageText(const BackupStatus& status);
