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

// Where the program keeps its file fileName: beside the executable when that directory can be
// written, otherwise in the user's standard location fallback (such as AppConfigLocation for
// settings or AppDataLocation for logs). Needs the application object and its names.
QString programFilePath(const QString &fileName, QStandardPaths::StandardLocation fallback);

} // namespace profile
