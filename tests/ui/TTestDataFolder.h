// A data folder for a window test: the options file with the given text, and the program
// folder beside it.
#pragma once

#include "core/uFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qm::test {

inline TFolders DataFolderIn(const QTemporaryDir& dir, const QByteArray& options) {
    QFile file(dir.filePath("Quillmarsh.ini"));
    if (file.open(QIODevice::WriteOnly)) file.write(options);
    file.close();
    QDir(dir.path()).mkdir("program");
    return {dir.path().toStdString() + "/", dir.filePath("program").toStdString() + "/"};
}

} // namespace qm::test
