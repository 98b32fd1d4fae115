// The XDG autostart entry, in a configuration directory of the test's own.

#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Autostart : public ::testing::Test {
protected:
    Autostart()
    {
        m_before = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }
    ~Autostart() override { qputenv("XDG_CONFIG_HOME", m_before); }

    QString entryFile() const { return config.filePath(QStringLiteral("autostart/example.tesmarin.Ostrel.desktop")); }
    QString text() const
    {
        QFile file(entryFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void writeByHand(const QByteArray& content) const
    {
        QDir().mkpath(config.filePath(QStringLiteral("autostart")));
        QFile file(entryFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir config;
    platform::AutostartEntry entry{QStringLiteral("example.tesmarin.Ostrel"), QStringLiteral("Ostrel"),
                                   QStringLiteral("/usr/bin/ostrel")};

private:
    QByteArray m_before;
};

TEST_F(Autostart, TheEntryAppearsInTheUsersOwnFolderAndGoes)
{
    EXPECT_FALSE(platform::IsAutostartOn(entry));
    ASSERT_TRUE(platform::SetAutostart(entry, true));
    EXPECT_TRUE(platform::IsAutostartOn(entry));
    const QString written = text();
    EXPECT_TRUE(written.startsWith(QStringLiteral("[Desktop Entry]\n"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("\nName=Ostrel\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("\nExec=/usr/bin/ostrel\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("\nIcon=example.tesmarin.Ostrel\n")));

    ASSERT_TRUE(platform::SetAutostart(entry, false));
    EXPECT_FALSE(QFile::exists(entryFile()));
    EXPECT_FALSE(platform::IsAutostartOn(entry));
    EXPECT_TRUE(platform::SetAutostart(entry, false)) << "removing what is not there is no failure";
}

TEST_F(Autostart, AnEntryMadeOrHiddenByHandIsSeen)
{
    writeByHand("[Desktop Entry]\nType=Application\nName=Ostrel\nExec=ostrel\n");
    EXPECT_TRUE(platform::IsAutostartOn(entry));
    // The session treats Hidden=true as deleted.
    writeByHand("[Desktop Entry]\nType=Application\nName=Ostrel\nExec=ostrel\nHidden=true\n");
    EXPECT_FALSE(platform::IsAutostartOn(entry));
    // Only the main group counts.
    writeByHand("[Desktop Entry]\nType=Application\nExec=ostrel\n[Desktop Action x]\nHidden=true\n");
    EXPECT_TRUE(platform::IsAutostartOn(entry));
    // Turning it on replaces a hidden one.
    writeByHand("[Desktop Entry]\nType=Application\nName=Ostrel\nExec=ostrel\nHidden=true\n");
    ASSERT_TRUE(platform::SetAutostart(entry, true));
    EXPECT_TRUE(platform::IsAutostartOn(entry));
    EXPECT_FALSE(text().contains(QStringLiteral("Hidden")));
}

// A program whose path holds characters the Exec key reserves is quoted so
// that the session starts that one program, and the file is a valid entry.
TEST_F(Autostart, APathWithReservedCharactersIsQuotedAndTheEntryIsValid)
{
    const struct {
        const char* name;
        const char* program;
        const char* exec; // as written after "Exec="
    } rows[] = {
        {"plain", "/opt/ostrel/bin/ostrel", "/opt/ostrel/bin/ostrel"},
        {"a blank", "/home/a b/ostrel", "\"/home/a b/ostrel\""},
        {"a dollar and a quote", "/home/$x\"y/ostrel", "\"/home/\\\\$x\\\\\"y/ostrel\""},
        {"a percent sign", "/home/100%/ostrel", "/home/100%%/ostrel"},
    };
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        entry.strProgram = QString::fromUtf8(row.program);
        ASSERT_TRUE(platform::SetAutostart(entry, true));
        EXPECT_TRUE(text().contains(QStringLiteral("\nExec=") + QString::fromUtf8(row.exec) + u'\n'))
            << text().toStdString();
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {entryFile()});
            ASSERT_TRUE(validate.waitForFinished(30000));
            EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        }
    }
}

} // namespace
