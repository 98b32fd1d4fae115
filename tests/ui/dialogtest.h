#pragma once

// The two single-field dialogs as the tests hold them: each kind names its
// dialog, the settings it edits and the texts that show its rules, so that
// the behaviours both share are written once (singlefielddialog_test.cpp)
// and each dialog's own table runs on the same fixture.

#include "uitest.h"

#include "app/settings.h"
#include "ui/frmlogin.h"
#include "ui/frmport.h"

#include <QLineEdit>
#include <QPushButton>

#include <vector>

namespace uitest {

struct PortKind {
    using Dialog = ui::frmPort;
    struct Settings {
        app::ReplacePortSetting replacePort{app::ReplacePortKind};
        app::ForwardPortSetting forwardPort{app::ForwardPortKind};
        void Load()
        {
            replacePort.Load();
            forwardPort.Load();
        }
    };
    static Dialog Make(Settings& s) { return Dialog(s.replacePort, s.forwardPort); }
    // The setting as OK leaves it, in the form the store keeps.
    static QString InForce(const Settings& s) { return QString::number(s.replacePort.Value()); }

    static constexpr const char* Field = "txtPort";
    static constexpr const char* Key = "ReplacePort";
    static QString Opening() { return QStringLiteral("4443"); }
    // A first key that replaces the selected text with an accepted one.
    static constexpr Qt::Key FirstKey = Qt::Key_5;
    static QString FirstKeyText() { return QStringLiteral("5"); }
    // A refused text that the suffix makes acceptable, and what OK stores then.
    static QString Refused() { return QStringLiteral("0"); }
    static QString Suffix() { return QStringLiteral("99"); }
    static QString RefusedWithSuffixStored() { return QStringLiteral("99"); }
    // An accepted text and what OK stores for it.
    static QString Accepted() { return QStringLiteral("12ab"); }
    static QString AcceptedStored() { return QStringLiteral("12"); }
    // Tab from the box goes through these and back to it.
    static std::vector<const char*> TabOrder() { return {"cmdOk", "cmdCancel", "chkForward", "txtPort"}; }
};

struct LoginKind {
    using Dialog = ui::frmLogin;
    struct Settings {
        app::LoginServerSetting loginServer{app::LoginServerKind};
        void Load() { loginServer.Load(); }
    };
    static Dialog Make(Settings& s) { return Dialog(s.loginServer); }
    static QString InForce(const Settings& s) { return s.loginServer.Value().ToText(); }

    static constexpr const char* Field = "txtServer";
    static constexpr const char* Key = "LoginServer";
    static QString Opening() { return QStringLiteral("login.oscar.aol.com:5190"); }
    static constexpr Qt::Key FirstKey = Qt::Key_A;
    static QString FirstKeyText() { return QStringLiteral("a"); }
    static QString Refused() { return QStringLiteral("h.example:"); }
    static QString Suffix() { return QStringLiteral("99"); }
    static QString RefusedWithSuffixStored() { return QStringLiteral("h.example:99"); }
    static QString Accepted() { return QStringLiteral("aim.example.org"); }
    static QString AcceptedStored() { return QStringLiteral("aim.example.org:5190"); }
    static std::vector<const char*> TabOrder() { return {"cmdOk", "cmdCancel", "txtServer"}; }
};

// One dialog on its own, loaded and shown without a modal loop, its store
// in a temporary directory.
template <typename Kind>
class DialogAlone : public ::testing::Test {
protected:
    DialogAlone()
    {
        settings.Load();
        dialog.Form_Load();
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // The whole text is selected after loading, so this replaces it;
    // afterwards it appends.
    void type(const QString& text)
    {
        if (text.isEmpty())
            QTest::keyClick(&field, Qt::Key_Delete);
        else
            QTest::keyClicks(&field, text);
    }

    // Opens the dialog again, as the main window does, and makes it the
    // active window so that keys reach it as the user's would.
    void reopenActive()
    {
        dialog.Form_Load();
        dialog.show();
        activate();
    }
    void activate()
    {
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    TempStore store;
    typename Kind::Settings settings;
    typename Kind::Dialog dialog = Kind::Make(settings);
    QLineEdit& field = Find<QLineEdit>(dialog, Kind::Field);
    QPushButton& cmdOk = Find<QPushButton>(dialog, "cmdOk");
    QPushButton& cmdCancel = Find<QPushButton>(dialog, "cmdCancel");
};

} // namespace uitest
