#include "uitest.h"

#include "platform/settingsstore.h"
#include "platform/trayicon.h"

#include <QDir>
#include <QFile>
#include <QPixmap>

namespace {

#ifndef Q_OS_WIN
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

#else
// The same store in the registry: HKEY_CURRENT_USER\Software\<application>\<section>,
// one string value per key. The test uses an application name of its own,
// so that the program's real key is never touched, and removes it after.
TEST(SettingsStore, LivesInTheUsersRegistryKeyOfApplicationAndSection)
{
    const QString app = QStringLiteral("OstrelTest%1").arg(QCoreApplication::applicationPid());
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\") + app;
    platform::UseSettingsFolder({});

    EXPECT_EQ(platform::GetSetting(app, QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"), QStringLiteral("4443")),
              QStringLiteral("4443"));
    const auto software = [] { return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat); };
    EXPECT_FALSE(software().childGroups().contains(app)) << "reading creates nothing";

    platform::SaveSetting(app, QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"), QStringLiteral("44431"));
    {
        QSettings section(key + QStringLiteral("\\Ostrel"), QSettings::NativeFormat);
        EXPECT_EQ(section.allKeys(), QStringList{QStringLiteral("ReplacePort")});
        EXPECT_EQ(section.value(QStringLiteral("ReplacePort")).toString(), QStringLiteral("44431"));
        EXPECT_EQ(QSettings(key, QSettings::NativeFormat).childGroups(), QStringList{QStringLiteral("Ostrel")});
    }
    platform::SaveSetting(app, QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"), QStringLiteral("12"));
    EXPECT_EQ(platform::GetSetting(app, QStringLiteral("Ostrel"), QStringLiteral("ReplacePort"), QStringLiteral("4443")),
              QStringLiteral("12"))
        << "a write replaces the value";

    software().remove(app);
    EXPECT_FALSE(software().childGroups().contains(app));
    platform::UseSettingsFolder(qEnvironmentVariable("XDG_CONFIG_HOME"));
}
#endif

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
