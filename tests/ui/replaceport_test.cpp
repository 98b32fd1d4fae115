#include "uitest.h"

#include "ui/frmmain.h"
#include "app/settings.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>

namespace {

TEST(ReplacePortStore, AValueSavedIsReadBackInALaterRun)
{
    uitest::TempStore store;
    {
        app::ReplacePortSetting setting{app::ReplacePortKind};
        setting.Load();
        setting.Save(12);
    }
    // The physical form: one INI file named after the application, the
    // section as its group.
    QFile file(store.FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[Ostrel]")) << text.constData();
    EXPECT_TRUE(text.contains("ReplacePort=12")) << text.constData();

    app::ReplacePortSetting later{app::ReplacePortKind};
    later.Load();
    EXPECT_EQ(later.Value(), 12);

    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    frmMain.Form_Load([] {});
    EXPECT_EQ(uitest::Find<QLabel>(frmMain, "lblRepPort").text(), QStringLiteral("12"));
}

TEST(ReplacePortStore, AStoredValueChangedOutsideIsShownAsItIsRead)
{
    uitest::TempStore store;
    const struct {
        const char* stored;
        const char* shown;
    } rows[] = {{"70000", "4443"}, {"-3", "4443"}, {"-1", "4443"}, {" 2.5 ", "2"}, {"junk", "4443"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        store.Put(QString::fromLatin1(row.stored));
        uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
        frmMain.Form_Load([] {});
        EXPECT_EQ(uitest::Find<QLabel>(frmMain, "lblRepPort").text(), QString::fromLatin1(row.shown));
        EXPECT_EQ(store.Stored(), QString::fromLatin1(row.stored)) << "reading leaves the store as it was";
    }
}

} // namespace
