#pragma once

// For the normal tests: replays the files of a fuzz target's seed or
// findings folder through the same property check that the target runs.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzzcheck {

// A property check: the failures it finds in one input, none when it holds.
using Check = std::function<std::vector<std::string>(const std::uint8_t*, std::size_t)>;

// Runs check on every file of folder (dot files left out), each failure a
// test failure named after its file. Returns how many files were read; a
// missing folder reads none.
inline int ReplayFolder(const QString& folder, const Check& check)
{
    int files = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
            continue;
        }
        const QByteArray data = file.readAll();
        SCOPED_TRACE(name.toStdString());
        for (const std::string& failure :
             check(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())))
            ADD_FAILURE() << failure;
        ++files;
    }
    return files;
}

} // namespace fuzzcheck
