#include "uitest.h"

#include "ui/frmmain.h"
#include "app/settings.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>

namespace {

struct StoredCase {
    const char* name;
    const char* stored;
    qint32 expected;
};

TEST(StoredReplacePort, ReadsADecimalPortRoundedHalfToEvenElse4443)
{
    const StoredCase rows[] = {
        {"plain port", "51000", 51000},
        {"leading zeros", "004443", 4443},
        {"blanks around", "  12 ", 12},
        {"tab and newline around", "\t12\n", 12},
        {"plus sign", "+7", 7},
        {"half down to even", "2.5", 2},
        {"half up to even", "3.5", 4},
        {"half to zero is no port", "0.5", 4443},
        {"half up to the lowest port", "1.5", 2},
        {"negative half to even is no port", "-2.5", 4443},
        {"just past a half", "2.5000000000000000001", 3},
        {"just below a half", "2.4999999999999999999", 2},
        {"trailing point", "12.", 12},
        {"fraction only", ".75", 1},
        {"lowest port", "1", 1},
        {"highest port", "65535", 65535},
        {"just above the highest port", "65536", 4443},
        {"above the highest port", "99999", 4443},
        {"rounds above the highest port", "65535.5", 4443},
        {"rounds down to the highest port", "65535.4", 65535},
        {"minus one", "-1", 4443},
        {"negative", "-5", 4443},
        {"zero", "0", 4443},
        {"largest 32-bit", "2147483647", 4443},
        {"smallest 32-bit", "-2147483648", 4443},
        {"past 32 bits", "2147483648", 4443},
        {"rounds past 32 bits", "2147483647.5", 4443},
        {"rounds within 32 bits", "2147483646.5", 4443},
        {"far past 32 bits", "99999999999999999999999", 4443},
        {"empty", "", 4443},
        {"blanks only", "   ", 4443},
        {"letters", "abc", 4443},
        {"digits then letters", "12ab", 4443},
        {"blank inside", "4 4 3", 4443},
        {"exponent", "1e3", 4443},
        {"hexadecimal", "&HFF", 4443},
        {"sign only", "-", 4443},
        {"point only", ".", 4443},
        {"two points", "1.2.3", 4443},
    };
    for (const StoredCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app::StoredTextToPort(QString::fromLatin1(row.stored)), row.expected);
    }
}

TEST(ReplacePortStore, NothingStoredReads4443AndWritesNothing)
{
    uitest::TempStore store;
    app::ReplacePortSetting setting{app::ReplacePortKind};
    uitest::Told changed(setting);
    setting.Load();

    EXPECT_EQ(setting.Value(), 4443);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), 4443);
    EXPECT_FALSE(store.Exists());
}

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
