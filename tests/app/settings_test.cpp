// The stored settings: how each one's text reads, what a first run reads,
// and what a save writes, in a store of the test's own.

#include "settingstore.h"

#include "app/settings.h"

#include <gtest/gtest.h>

namespace {

const QString ForwardPortKey = QStringLiteral("ForwardPort");
const QString LoginServerKey = QStringLiteral("LoginServer");
const QString Default = QStringLiteral("login.oscar.aol.com:5190");

QString changedText(const uitest::Told<app::ServerAddress>& told, int i)
{
    return told.at(i).ToText();
}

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

TEST(ForwardPortStore, ReadsTheUsualSpellingsOfABooleanAndTakesAnythingElseAsOff)
{
    uitest::TempStore store;
    {
        app::ForwardPortSetting setting{app::ForwardPortKind};
        uitest::Told changed(setting);
        setting.Load();
        EXPECT_TRUE(setting.Value()) << "on when nothing is stored";
        ASSERT_EQ(changed.count(), 1);
        EXPECT_TRUE(changed.at(0));
        EXPECT_FALSE(store.Exists()) << "reading writes nothing";
    }
    const struct {
        const char* stored;
        bool value;
    } rows[] = {
        {"0", false},      {"1", true},      {" 0 ", false},   {" 1\t", true},  {"false", false}, {"true", true},
        {"FALSE", false},  {"True", true},   {"off", false},   {"ON", true},     {"No", false},    {"yes", true},
        {"", false},       {"2", false},     {"01", false},    {"enabled", false}, {"y", false},   {"tru", false},
        {"on off", false}, {"yes\n", true},      {"ye\xc5\xbf", false}, // a long s, which Qt folds to s
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(app::StoredTextToForwardPort(QString::fromUtf8(row.stored)), row.value);
        store.PutAt(ForwardPortKey, QString::fromUtf8(row.stored));
        app::ForwardPortSetting setting{app::ForwardPortKind};
        setting.Load();
        EXPECT_EQ(setting.Value(), row.value);
    }
}

TEST(ForwardPortStore, SaveWritesOneOrZeroAndTellsTheNewValue)
{
    uitest::TempStore store;
    app::ForwardPortSetting setting{app::ForwardPortKind};
    setting.Load();
    uitest::Told changed(setting);
    setting.Save(false);
    EXPECT_EQ(store.StoredAt(ForwardPortKey), QStringLiteral("0"));
    setting.Save(true);
    EXPECT_EQ(store.StoredAt(ForwardPortKey), QStringLiteral("1"));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(0));
    EXPECT_TRUE(changed.at(1));

    app::ForwardPortSetting later{app::ForwardPortKind};
    later.Load();
    EXPECT_TRUE(later.Value());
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
        store.PutAt(LoginServerKey, QString::fromLatin1(row.stored));
        app::LoginServerSetting setting{app::LoginServerKind};
        setting.Load();
        EXPECT_EQ(setting.Value().ToText(), QString::fromLatin1(row.read));
        EXPECT_EQ(store.StoredAt(LoginServerKey), QString::fromLatin1(row.stored)) << "reading leaves the store as it was";
    }
}

TEST(LoginServerStore, TheEnvironmentOverridesWhatIsInForceButNotWhatIsStored)
{
    uitest::TempStore store;
    store.PutAt(LoginServerKey, QStringLiteral("aim.example.org:5191"));
    app::Settings settings(app::LoginOverride{QStringLiteral("127.0.0.1"), 6000});
    EXPECT_TRUE(settings.LoginServerOverridden());
    uitest::Told changed(settings.LoginServer());
    settings.Load();
    EXPECT_EQ(settings.LoginServer().Value().ToText(), QStringLiteral("aim.example.org:5191"));
    EXPECT_EQ(settings.LoginServerInForce().ToText(), QStringLiteral("127.0.0.1:6000"));
    EXPECT_FALSE(settings.LoginServerNeedsChoosing());

    settings.LoginServer().Save(app::ServerAddress{QStringLiteral("other.example"), 5190});
    EXPECT_EQ(store.StoredAt(LoginServerKey), QStringLiteral("other.example:5190"));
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

} // namespace
