// The user's Run key value, under Wine in the test's own prefix.

#include "platform/autostart.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

const QString RunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// A value of its own for each test: the tests may run at once in one prefix.
const QString QuotedPathValue = QStringLiteral("OstrelTestQuotedPath");
const QString ByHandValue = QStringLiteral("OstrelTestByHand");

TEST(Autostart, TheRunValueAppearsWithTheQuotedPathAndGoes)
{
    const platform::AutostartEntry entry{QStringLiteral("example.tesmarin.Ostrel"), QuotedPathValue,
                                         QStringLiteral("C:/Program Files/Ostrel/ostrel.exe")};
    ASSERT_TRUE(platform::SetAutostart(entry, false));
    EXPECT_FALSE(platform::IsAutostartOn(entry));

    ASSERT_TRUE(platform::SetAutostart(entry, true));
    EXPECT_TRUE(platform::IsAutostartOn(entry));
    EXPECT_EQ(QSettings(RunKey, QSettings::NativeFormat).value(QuotedPathValue).toString(),
              QStringLiteral("\"C:\\Program Files\\Ostrel\\ostrel.exe\""));

    ASSERT_TRUE(platform::SetAutostart(entry, false));
    EXPECT_FALSE(platform::IsAutostartOn(entry));
    EXPECT_FALSE(QSettings(RunKey, QSettings::NativeFormat).contains(QuotedPathValue));
}

TEST(Autostart, AValueMadeOrRemovedByHandIsSeen)
{
    const platform::AutostartEntry entry{QStringLiteral("example.tesmarin.Ostrel"), ByHandValue,
                                         QStringLiteral("C:/ostrel.exe")};
    {
        QSettings run(RunKey, QSettings::NativeFormat);
        run.setValue(ByHandValue, QStringLiteral("\"C:\\elsewhere\\ostrel.exe\""));
    }
    EXPECT_TRUE(platform::IsAutostartOn(entry));
    {
        QSettings run(RunKey, QSettings::NativeFormat);
        run.remove(ByHandValue);
    }
    EXPECT_FALSE(platform::IsAutostartOn(entry));
}

} // namespace
