#pragma once

#include <QStandardPaths>
#include <QString>

namespace profile {

// Whether a new file can be created in directory. It is tried, not deduced from permission bits,
// which do not show read-only mounts, pseudo file systems or what root may do.
bool isWritableDirectory(const QString &directory);

// preferred when a file can be created in it; otherwise fallback, created when missing. When
// fallback cannot be created either it is still the answer, and writing there reports why.
QString chooseDirectory(const QString &preferred, const QString &fallback);

// Where an installation puts the grid program's AppStream file, relative to the programs. Its
// presence tells an installed copy from a build or a copy unpacked anywhere.
extern const char *const InstalledMarker;

// Whether the executables in directory are an installed copy (a package, `cmake --install`).
bool isInstalledCopy(const QString &executableDirectory);

// The directory for the program's own files when it can be written: the executable's, except
// for an installed copy. That one is shared by every user of the machine, and root could write
// into a system directory such as /usr/bin. Empty for an installed copy.
QString programDirectory();

// Where the program keeps its file fileName: in programDirectory() when that can be written,
// otherwise in the user's standard location fallback (such as AppConfigLocation for settings or
// AppDataLocation for logs). Needs the application object and its names.
QString programFilePath(const QString &fileName, QStandardPaths::StandardLocation fallback);

} // namespace profile
