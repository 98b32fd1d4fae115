#include "uitest.h"

#include "ui/frmmain.h"
#include "app/settings.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>

namespace {

const QString Key = QStringLiteral("LoginServer");
const QString Default = QStringLiteral("login.oscar.aol.com:5190");

QString changedText(const uitest::Told<app::ServerAddress>& told, int i)
{
    return told.at(i).ToText();
}

TEST(LoginServerStore, NothingStoredReadsTheDefaultAndWritesNothing)
{
    uitest::TempStore store;
    app::LoginServerSetting setting{app::LoginServerKind};
    uitest::Told changed(setting);
    setting.Load();

    EXPECT_EQ(setting.Value().ToText(), Default);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changedText(changed, 0), Default);
    EXPECT_FALSE(store.Exists());
}

TEST(LoginServerStore, AServerSavedIsKeptAsHostAndPortBesideTheReplacePort)
{
    uitest::TempStore store;
    {
        app::LoginServerSetting setting{app::LoginServerKind};
        setting.Load();
        uitest::Told changed(setting);
        setting.Save(app::ServerAddress{QStringLiteral("aim.example.org"), 5190});
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changedText(changed, 0), QStringLiteral("aim.example.org:5190"));
    }
    QFile file(store.FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[Ostrel]")) << text.constData();
    EXPECT_TRUE(text.contains("LoginServer=aim.example.org:5190")) << text.constData();
    EXPECT_FALSE(store.Holds(QStringLiteral("ReplacePort"))) << "saving one setting writes no other";

    app::LoginServerSetting later{app::LoginServerKind};
    later.Load();
    EXPECT_EQ(later.Value().ToText(), QStringLiteral("aim.example.org:5190"));
}

TEST(LoginServerStore, AStoredTextThatDoesNotReadAsAServerReadsAsTheDefault)
{
    uitest::TempStore store;
    const struct {
        const char* stored;
        const char* read;
    } rows[] = {
        {"aim.example.org:5191", "aim.example.org:5191"},
        {"192.0.2.1", "192.0.2.1:5190"},
        {"", "login.oscar.aol.com:5190"},
        {"not a host", "login.oscar.aol.com:5190"},
        {"aim.example.org:0", "login.oscar.aol.com:5190"},
        {"aim.example.org:65536", "login.oscar.aol.com:5190"},
        {"aim.example.org:", "login.oscar.aol.com:5190"},
        {" aim.example.org", "login.oscar.aol.com:5190"},
        {"2001:db8::1", "login.oscar.aol.com:5190"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        store.PutAt(Key, QString::fromLatin1(row.stored));
        app::LoginServerSetting setting{app::LoginServerKind};
        setting.Load();
        EXPECT_EQ(setting.Value().ToText(), QString::fromLatin1(row.read));
        EXPECT_EQ(store.StoredAt(Key), QString::fromLatin1(row.stored)) << "reading leaves the store as it was";
    }
}

TEST(LoginServerStore, TheEnvironmentOverridesWhatIsInForceButNotWhatIsStored)
{
    uitest::TempStore store;
    store.PutAt(Key, QStringLiteral("aim.example.org:5191"));
    app::Settings settings(app::LoginOverride{QStringLiteral("127.0.0.1"), 6000});
    EXPECT_TRUE(settings.LoginServerOverridden());
    uitest::Told changed(settings.LoginServer());
    settings.Load();
    EXPECT_EQ(settings.LoginServer().Value().ToText(), QStringLiteral("aim.example.org:5191"));
    EXPECT_EQ(settings.LoginServerInForce().ToText(), QStringLiteral("127.0.0.1:6000"));
    EXPECT_FALSE(settings.LoginServerNeedsChoosing());

    settings.LoginServer().Save(app::ServerAddress{QStringLiteral("other.example"), 5190});
    EXPECT_EQ(store.StoredAt(Key), QStringLiteral("other.example:5190"));
    EXPECT_EQ(settings.LoginServerInForce().ToText(), QStringLiteral("127.0.0.1:6000"));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).ToText(), QStringLiteral("aim.example.org:5191"));
    EXPECT_EQ(changed.at(1).ToText(), QStringLiteral("other.example:5190"));

    app::Settings portOnly(app::LoginOverride{QString(), 6000});
    portOnly.Load();
    EXPECT_EQ(portOnly.LoginServerInForce().ToText(), QStringLiteral("other.example:6000"));
    app::Settings none;
    EXPECT_FALSE(none.LoginServerOverridden());
    EXPECT_TRUE(none.LoginServerNeedsChoosing());
}

TEST(LoginServerLabel, ShowsTheServerInForceFromStartUp)
{
    uitest::TempStore store;
    const struct {
        const char* name;
        const char* stored; // nullptr: nothing stored
        app::LoginOverride override;
        const char* shown;
    } rows[] = {
        {"nothing stored", nullptr, {}, "login.oscar.aol.com:5190"},
        {"stored", "aim.example.org:5191", {}, "aim.example.org:5191"},
        {"stored but unreadable", "::1", {}, "login.oscar.aol.com:5190"},
        {"environment overrides both", "aim.example.org:5191", {QStringLiteral("127.0.0.1"), 6000}, "127.0.0.1:6000"},
        {"environment overrides the host", "aim.example.org:5191", {QStringLiteral("127.0.0.1"), 0}, "127.0.0.1:5191"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            store.PutAt(Key, QString::fromLatin1(row.stored));
        uitest::AppParts parts;
        parts.settings.SetLoginOverride(row.override);
        ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
        bool relayStarted = false;
        frmMain.Form_Load([&] {
            // Read and shown before the relay starts, like the Replace Port.
            EXPECT_EQ(uitest::Find<QLabel>(frmMain, "lblLoginServer").text(), QString::fromLatin1(row.shown));
            relayStarted = true;
        });
        EXPECT_TRUE(relayStarted);
        EXPECT_EQ(uitest::Find<QLabel>(frmMain, "lblLoginServer").text(), QString::fromLatin1(row.shown));
        EXPECT_EQ(store.Holds(Key), row.stored != nullptr) << "start-up writes nothing";
    }
}

TEST(LoginServerLabel, ANameTooLongForTheBoxKeepsItsEndsAndThePort)
{
    uitest::TempStore store;
    const QString name = QString(60, u'a') + QStringLiteral(".") + QString(60, u'b') + QStringLiteral(".example");
    store.PutAt(Key, name + QStringLiteral(":5191"));
    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    frmMain.Form_Load([] {});
    const QLabel& label = uitest::Find<QLabel>(frmMain, "lblLoginServer");
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("aaa"))) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith(QStringLiteral(".example:5191"))) << label.text().toStdString();
    EXPECT_TRUE(label.text().contains(QChar(0x2026))) << "an ellipsis marks the cut";
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.contentsRect().width());
}

} // namespace
