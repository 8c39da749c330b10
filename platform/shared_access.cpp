#include "platform/shared_access.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kAclAttribute[] = "system.posix_acl_access";
constexpr size_t kAclHeaderBytes = 4, kAclEntryBytes = 8;
constexpr uint16_t kAclRead = 0x04, kAclExecute = 0x01;

std::string aclAttributeOf(const std::string& path)
{
    std::string acl(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = getxattr(path.c_str(), kAclAttribute, acl.data(), acl.size());
        if (n >= 0) {
            acl.resize(size_t(n));
            return acl;
        }
        if (errno != ERANGE)
            return {};
        acl.resize(acl.size() * 4);
    }
    return {};
}

// The ACL of a folder from a file's: every entry that may read may search.
std::string folderAcl(std::string acl)
{
    if (acl.size() < kAclHeaderBytes || (acl.size() - kAclHeaderBytes) % kAclEntryBytes != 0)
        return {};
    for (size_t at = kAclHeaderBytes; at < acl.size(); at += kAclEntryBytes) {
        uint16_t perm = 0;
        std::memcpy(&perm, acl.data() + at + 2, 2);
        if (perm & kAclRead)
            perm |= kAclExecute;
        std::memcpy(acl.data() + at + 2, &perm, 2);
    }
    return acl;
}

// The group first: a change of group may drop the setgid bit the mode then sets. The ACL last: it sets the
// group bits to its mask.
void give(int fd, mode_t mode, gid_t group, const std::string& acl)
{
    if (group != gid_t(-1))
        (void)fchown(fd, uid_t(-1), group);
    (void)fchmod(fd, mode);
    if (!acl.empty())
        (void)fsetxattr(fd, kAclAttribute, acl.data(), acl.size(), 0);
}

// text as one word of a shell command line.
QString shellWord(const QString& text)
{
    static const QString plain = QStringLiteral("/._-+,:=@%");
    bool quote = text.isEmpty();
    for (QChar c : text)
        quote = quote || !(c.isLetterOrNumber() || plain.contains(c));
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

} // namespace

std::optional<SharedAccess> sharedAccessOf(const std::string& model)
{
    struct stat st
    {};
    if (stat(model.c_str(), &st) != 0)
        return std::nullopt;
    return SharedAccess{mode_t(st.st_mode & 0666), st.st_gid, aclAttributeOf(model)};
}

void giveSharedAccess(int fd, const SharedAccess& access)
{
    give(fd, (access.mode & 0666) | 0600, access.group, access.acl);
}

mode_t sharedFolderMode(const SharedAccess& access)
{
    const mode_t bits = access.mode & 0666;
    return bits | ((bits & 0444) >> 2) | 0700 | S_ISGID;
}

int makeSharedFolder(const std::string& folder, const SharedAccess& access)
{
    // Its owner's alone until it has the access, so it is never wider for a moment.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        struct stat st
        {};
        if (error == EEXIST)
            return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return error;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0; // made, but its owner's alone: a backup of another login there will say so
    give(fd, sharedFolderMode(access), access.group, folderAcl(access.acl));
    ::close(fd);
    return 0;
}

QString sharedAccessRemedyText(const std::string& path, const SharedAccess& access)
{
    struct stat st
    {};
    const bool found = stat(path.c_str(), &st) == 0;
    const QString name = QFile::decodeName(path.c_str());
    const QString who =
        found && st.st_uid != 0 ? userName(st.st_uid) + QStringLiteral(" 或 root") : QStringLiteral("root");
    // A sticky folder stays sticky: the data file's own folder may be so on purpose.
    const mode_t mode =
        !found || S_ISDIR(st.st_mode) ? sharedFolderMode(access) | (st.st_mode & S_ISVTX) : (access.mode & 0666) | 0600;
    return QStringLiteral("請讓可以寫入資料庫檔案的帳號都可以寫入 %1: 由 %2 執行 chgrp %3 %4 && chmod %5 %4")
        .arg(name, who, shellWord(groupName(access.group)), shellWord(name), QString::number(mode, 8));
}
