#include "uitest.h"

#include "platform/settingsstore.h"
#include "platform/trayicon.h"

#include <QDir>
#include <QFile>
#include <QPixmap>

namespace {

TEST(SettingsStore, LivesInTheUsersConfigurationDirectoryNamedAfterTheApplication)
{
    // The test main points XDG_CONFIG_HOME at a directory of this run.
    const QString file = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Tesmarin.conf"));
    QFile::remove(file);

    EXPECT_EQ(platform::GetSetting(QStringLiteral("Tesmarin"), QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"),
                                   QStringLiteral("4443")),
              QStringLiteral("4443"));
    EXPECT_FALSE(QFile::exists(file)) << "reading creates nothing";

    platform::SaveSetting(QStringLiteral("Tesmarin"), QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"),
                          QStringLiteral("44431"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << file.toStdString();
    EXPECT_EQ(written.readAll(), QByteArray("[Ostrel]\nReplacePort=44431\n"));
    EXPECT_EQ(platform::GetSetting(QStringLiteral("Tesmarin"), QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"),
                                   QStringLiteral("4443")),
              QStringLiteral("44431"));

    platform::SaveSetting(QStringLiteral("Tesmarin"), QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"),
                          QStringLiteral("12"));
    EXPECT_EQ(platform::GetSetting(QStringLiteral("Tesmarin"), QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"),
                                   QStringLiteral("4443")),
              QStringLiteral("12"))
        << "a write replaces the value";
    QFile::remove(file);
}

TEST(SystemTrayIcon, ASecondAddLeavesOneIconAndAnExtraDeleteDoesNothing)
{
    const std::unique_ptr<platform::TrayIcon> tray = platform::MakeSystemTrayIcon();
    QPixmap picture(16, 16);
    picture.fill(Qt::blue);
    tray->Prepare(QIcon(picture), QStringLiteral("Ostrel"));
    EXPECT_FALSE(tray->IsPresent());

    tray->Add();
    tray->Add();
    EXPECT_TRUE(tray->IsPresent());
    tray->Delete();
    EXPECT_FALSE(tray->IsPresent());
    tray->Delete();
    EXPECT_FALSE(tray->IsPresent());
}

TEST(SystemTrayIcon, WithoutAStatusNotifierHostTheDoubleClickRuleStays)
{
    // The offscreen platform has no notification area, and the test has no
    // session bus with a StatusNotifierWatcher.
    const std::unique_ptr<platform::TrayIcon> tray = platform::MakeSystemTrayIcon();
    EXPECT_FALSE(tray->IsStatusNotifierItem());
}

} // namespace
