// Replays the router fuzz targets' seeds and saved findings through the
// same property checks, so the normal build keeps them.

#include "router_properties.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

namespace {

using Check = std::function<std::vector<std::string>(const std::uint8_t*, std::size_t)>;

int replay(const QString& dirName, const Check& check)
{
    int files = 0;
    const QDir dir(dirName);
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

TEST(RouterFuzzReplay, SeedsAndFindingsKeepTheProperties)
{
    const struct {
        const char* name;
        Check check;
    } targets[] = {
        {"natpmp", fuzzcheck::CheckNatPmpInput},
        {"addressrules", fuzzcheck::CheckAddressRulesInput},
        {"upnp", fuzzcheck::CheckUpnpInput},
    };
    const QString fuzzDir = QStringLiteral(OSTREL_FUZZ_DIR);
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        const QString name = QString::fromLatin1(target.name);
        EXPECT_GT(replay(fuzzDir + QStringLiteral("/corpus/") + name, target.check), 0);
        replay(fuzzDir + QStringLiteral("/regressions/") + name, target.check);
    }
}

} // namespace
