// Making a file for writing without ever writing through a link, shared by
// TFileStream's fmCreate (by path) and TOutputFolders (relative to a folder
// kept open).
#pragma once

namespace ovk {

// Creates or truncates aName in the folder aFolder (a descriptor, or
// AT_FDCWD for a path) for reading and writing: a symbolic link at the name
// is removed and replaced (what it leads to stays as it was), and so is
// anything else that is not a plain file of its own (a hard link shared with
// another name, a pipe, a socket, a device). A folder stays and the create
// fails. The descriptor, or -1 with errno.
int CreateNoFollowAt(int aFolder, const char *aName);

} // namespace ovk
