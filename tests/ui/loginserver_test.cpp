#include "uitest.h"

#include "ui/frmmain.h"
#include "app/settings.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>

namespace {

const QString Key = QStringLiteral("LoginServer");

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
