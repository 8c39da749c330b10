#pragma once

// Files and folders the program makes that every login that may write the data file must be able to write, and no
// other login (the automatic archives and their folders, the label layouts, a kept copy of the data file): each
// takes the data file's permission bits, group and POSIX access ACL, whatever the maker's umask and own group
// would give, and never more. A folder gets search where the data file gives read, and the setgid bit, so what
// is made in it later takes its group as well. A file system that keeps no modes, groups or ACLs (FAT) refuses
// some of it: what it made is usable all the same, so that is no failure. Any thread.

#include <QString>

#include <optional>
#include <string>
#include <sys/types.h>

struct SharedAccess
{
    mode_t mode = 0600;      // the model's read and write bits
    gid_t group = gid_t(-1); // the model's group
    std::string acl;         // the model's access ACL as its extended attribute holds it; empty: none
};

// The access of the file at model (the data file); nullopt when it cannot be looked at.
std::optional<SharedAccess> sharedAccessOf(const std::string& model);

// Gives the open file fd that access; its owner keeps reading and writing it. On another login's file it changes
// nothing (that login gave it the access).
void giveSharedAccess(int fd, const SharedAccess& access);

// The mode of a folder of that access: the file bits with search added where read is, its owner's rwx, setgid.
mode_t sharedFolderMode(const SharedAccess& access);

// Makes folder with that access unless a folder is there: 0, or the errno why not (ENOTDIR when something else
// has its name). A folder that is there is left as it is.
int makeSharedFolder(const std::string& folder, const SharedAccess& access);

// What to do when this login may not make or replace files in the folder at path, or write the file at path, that
// every login that may write the data file must: give it the data file's group and bits (a folder group write and
// the setgid bit), as its owner (named) or root does it, in commands to type.
QString sharedAccessRemedyText(const std::string& path, const SharedAccess& access);
