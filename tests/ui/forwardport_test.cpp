#include "uitest.h"

#include "app/settings.h"
#include "ui/frmmain.h"
#include "ui/frmport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using uitest::Find;

const QString Key = QStringLiteral("ForwardPort");

// The check box in the Replace Port dialog as the main window opens it.
class ForwardFromMainWindow : public uitest::MainWindowFromTray {
protected:
    void start() { Open(); }

    void whileOpen(const std::function<void(QWidget&)>& act)
    {
        uitest::WhileModal([this] { QTest::mouseClick(&Find<QLabel>(*frmMain, "lblRepPort"), Qt::LeftButton); },
                           act);
    }

};

TEST_F(ForwardFromMainWindow, OnByDefaultAppliedAtOkAndLeftAloneByCancelAndClose)
{
    start();
    uitest::Told applied(frmMain->ForwardPort());
    struct Row {
        const char* name;
        const char* button; // nullptr: the close button
        bool shownBefore;
        bool value;
        const char* stored; // nullptr: nothing stored
    };
    const Row rows[] = {
        {"Cancel", "cmdCancel", true, true, nullptr},
        {"close button", nullptr, true, true, nullptr},
        {"OK", "cmdOk", true, false, "0"},
        {"Cancel after OK", "cmdCancel", false, false, "0"},
        {"OK again", "cmdOk", false, true, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        whileOpen([&](QWidget& dialog) {
            auto& chkForward = Find<QCheckBox>(dialog, "chkForward");
            EXPECT_EQ(chkForward.text(), QStringLiteral("&Forward the port on the router automatically (UPnP / NAT-PMP)"));
            EXPECT_EQ(chkForward.isChecked(), row.shownBefore);
            QTest::mouseClick(&chkForward, Qt::LeftButton);
            EXPECT_NE(chkForward.isChecked(), row.shownBefore);
            if (row.button)
                QTest::mouseClick(&Find<QPushButton>(dialog, row.button), Qt::LeftButton);
            else
                dialog.close();
        });
        EXPECT_EQ(frmMain->ForwardPort().Value(), row.value);
        if (row.stored) {
            EXPECT_EQ(store.StoredAt(Key), QString::fromLatin1(row.stored));
        } else {
            EXPECT_FALSE(store.Exists()) << "nothing is written before the first OK";
        }
    }
    ASSERT_EQ(applied.count(), 2);
    EXPECT_FALSE(applied.at(0));
    EXPECT_TRUE(applied.at(1));
}

TEST_F(ForwardFromMainWindow, AStoredOffShowsUncheckedAndOkKeepsItWithTheNewPort)
{
    store.PutAt(Key, QStringLiteral("0"));
    start();
    EXPECT_FALSE(frmMain->ForwardPort().Value());
    whileOpen([&](QWidget& dialog) {
        EXPECT_FALSE(Find<QCheckBox>(dialog, "chkForward").isChecked());
        QTest::keyClicks(&Find<QLineEdit>(dialog, "txtPort"), QStringLiteral("44431"));
        QTest::mouseClick(&Find<QPushButton>(dialog, "cmdOk"), Qt::LeftButton);
    });
    EXPECT_EQ(store.StoredAt(Key), QStringLiteral("0"));
    EXPECT_EQ(store.Stored(), QStringLiteral("44431"));
    EXPECT_FALSE(frmMain->ForwardPort().Value());
}

} // namespace
