// Replays the seeds and every saved finding of the fuzz targets for the
// short outside texts (login server, stored settings, one-instance request)
// through the same property checks, so the normal build keeps them.

#include "textproperties.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

namespace {

using Check = std::function<std::vector<std::string>(const std::uint8_t*, std::size_t)>;

int replayDir(const QString& path, const Check& check)
{
    int files = 0;
    const QDir dir(path);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
            continue;
        }
        const QByteArray data = file.readAll();
        SCOPED_TRACE(name.toStdString());
        for (const std::string& failure : check(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                std::size_t(data.size())))
            ADD_FAILURE() << failure;
        ++files;
    }
    return files;
}

const struct {
    const char* target;
    Check check;
} Targets[] = {
    {"loginserver", fuzzcheck::CheckLoginServerText},
    {"settings", fuzzcheck::CheckSettingsText},
    {"instance", fuzzcheck::CheckInstanceMessage},
};

TEST(FuzzReplayText, SeedsAndRegressionsOfEachTarget)
{
    const QString fuzz = QStringLiteral(OSTREL_FUZZ_DIR);
    for (const auto& target : Targets) {
        SCOPED_TRACE(target.target);
        EXPECT_GT(replayDir(fuzz + QStringLiteral("/corpus/") + QLatin1String(target.target), target.check), 0);
        replayDir(fuzz + QStringLiteral("/regressions/") + QLatin1String(target.target), target.check);
    }
}

} // namespace
