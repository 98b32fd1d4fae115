#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/settingsstore.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test may read or write the real per-user store: the configuration
    // directory is a fresh one for this run, and tests that look at the
    // store point it at a directory of their own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
#ifdef Q_OS_WIN
    // The registry ignores XDG_CONFIG_HOME; the store keeps this run's
    // values in a file there instead of under HKEY_CURRENT_USER.
    platform::UseSettingsFolder(config.path());
#endif

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
