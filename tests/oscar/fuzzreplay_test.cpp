// Replays the fuzz seed corpus and every saved fuzz finding through the same
// property checks that the fuzz targets run, so the normal build keeps them.

#include "properties.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

namespace {

using Check = std::function<std::vector<std::string>(const std::uint8_t*, std::size_t)>;

int ReplayDir(const QString& strDir, const Check& check)
{
    int lngFiles = 0;
    const QDir dir(strDir);
    for (const QString& strName : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(strName));
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
            continue;
        }
        const QByteArray data = file.readAll();
        SCOPED_TRACE(strName.toStdString());
        for (const std::string& failure : check(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                std::size_t(data.size())))
            ADD_FAILURE() << failure;
        ++lngFiles;
    }
    return lngFiles;
}

const QString FuzzDir = QStringLiteral(OSTREL_FUZZ_DIR);

TEST(FuzzReplay, ClientCorpusAndRegressions)
{
    EXPECT_GT(ReplayDir(FuzzDir + QStringLiteral("/corpus/client"), fuzzcheck::CheckClientInput), 0);
    ReplayDir(FuzzDir + QStringLiteral("/regressions/client"), fuzzcheck::CheckClientInput);
}

TEST(FuzzReplay, ServerCorpusAndRegressions)
{
    EXPECT_GT(ReplayDir(FuzzDir + QStringLiteral("/corpus/server"), fuzzcheck::CheckServerInput), 0);
    ReplayDir(FuzzDir + QStringLiteral("/regressions/server"), fuzzcheck::CheckServerInput);
}

} // namespace
