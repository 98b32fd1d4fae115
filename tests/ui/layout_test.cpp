#include "uitest.h"

#include "ui/frmhelp.h"
#include "ui/frmlogin.h"
#include "ui/frmmain.h"
#include "app/settings.h"
#include "ui/frmport.h"
#include "ui/designfont.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QFontMetrics>
#include <QLineEdit>

namespace {

// ToText: sized to the text from the top left; ToTextRight: sized to the
// text, its right edge and top fixed.
enum class Size { Fixed, ToText, ToTextRight };

struct ControlRow {
    const char* window;
    const char* name;
    const char* caption; // nullptr: the control has none
    QRect px;            // from the twips: left, top, width, height / 15
    Size size = Size::Fixed;
};

QString captionOf(const QWidget& w)
{
    if (auto* label = qobject_cast<const QLabel*>(&w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&w))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(&w))
        return edit->text();
    return QString();
}

// The places of a later run (a login server chosen, no hint shown).
TEST(Layout, ControlsHaveTheirCaptionsAndPlaces)
{
    uitest::TempStore store;
    store.PutAt(QStringLiteral("LoginServer"), QStringLiteral("login.oscar.aol.com:5190"));
    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    frmMain.Form_Load([] {});
    app::ReplacePortSetting setting{app::ReplacePortKind};
    app::ForwardPortSetting forward{app::ForwardPortKind};
    ui::frmPort frmPort(setting, forward);
    ui::frmHelp frmHelp;
    app::LoginServerSetting login{app::LoginServerKind};
    ui::frmLogin frmLogin(login);
    const std::map<std::string, const QWidget*> windows = {
        {"frmMain", &frmMain}, {"frmPort", &frmPort}, {"frmHelp", &frmHelp}, {"frmLogin", &frmLogin}};

    const ControlRow rows[] = {
        {"frmMain", "Label1", "&Log:", {8, 8, 21, 13}, Size::ToText},
        {"frmMain", "lstLog", nullptr, {8, 24, 265, 108}},
        {"frmMain", "cmdClear", "&Clear Log", {8, 136, 129, 25}},
        {"frmMain", "cmdHelp", "View &Instructions", {144, 136, 129, 25}},
        // Its arrow ends 4 pixels before the box it points at.
        {"frmMain", "Label4", "Replace Port:  4443 ->", {122, 170, 106, 17}, Size::ToTextRight},
        {"frmMain", "lblRepPort", "4443", {232, 168, 41, 17}},
        {"frmMain", "Label5", "Login Server:", {8, 194, 69, 17}},
        {"frmMain", "lblLoginServer", "login.oscar.aol.com:5190", {82, 192, 191, 17}},
        {"frmMain", "lblUrl", "http://tesmarin.example/", {179, 224, 94, 16}, Size::ToTextRight},
        {"frmMain", "Label3", "Created by Tesmarin", {8, 224, 133, 16}, Size::ToText},
        {"frmMain", "imgTray", nullptr, {8, 168, 16, 16}},
        {"frmPort", "txtPort", "", {8, 8, 73, 27}},
        {"frmPort", "cmdOk", "&Ok", {128, 8, 73, 25}},
        {"frmPort", "cmdCancel", "&Cancel", {128, 40, 73, 25}},
        {"frmPort", "Label1", "(Enter 4443 To Disable Replacing)", {8, 40, 97, 33}},
        {"frmPort", "chkForward", "&Forward the port on the router automatically (UPnP / NAT-PMP)", {8, 76, 335, 19}},
        {"frmLogin", "txtServer", "", {8, 8, 233, 27}},
        {"frmLogin", "cmdOk", "&Ok", {248, 8, 73, 25}},
        {"frmLogin", "cmdCancel", "&Cancel", {248, 40, 73, 25}},
        {"frmLogin", "Label1", "(Host or Host:Port; Leave Empty for the Default)", {8, 40, 233, 33}},
        {"frmHelp", "txtHelp", nullptr, {8, 8, 417, 233}},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(std::string(row.window) + "." + row.name);
        const QWidget& control = uitest::Find<QWidget>(*windows.at(row.window), row.name);
        if (row.caption) {
            EXPECT_EQ(captionOf(control), QString::fromLatin1(row.caption));
        }
        const QRect r = control.geometry();
        if (row.size == Size::Fixed) {
            EXPECT_EQ(r, row.px);
        } else if (row.size == Size::ToTextRight) {
            EXPECT_EQ(r.right(), row.px.right()) << "the right edge stays put";
            EXPECT_EQ(r.top(), row.px.top());
            EXPECT_EQ(r.width(), control.sizeHint().width());
        } else {
            EXPECT_EQ(r.topLeft(), row.px.topLeft());
        }
    }
}

TEST(Layout, WindowsHaveTheirCaptionsFixedClientSizesAndButtons)
{
    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    app::ReplacePortSetting setting{app::ReplacePortKind};
    app::ForwardPortSetting forward{app::ForwardPortKind};
    ui::frmPort frmPort(setting, forward);
    ui::frmHelp frmHelp;
    app::LoginServerSetting login{app::LoginServerKind};
    ui::frmLogin frmLogin(login);
    const struct {
        const QWidget* window;
        const char* title;
        QSize client;
        bool minimise;
    } rows[] = {
        {&frmMain, "Ostrel v1.3", {283, 249}, true},
        {&frmPort, "Enter New Port:", {351, 102}, false},
        {&frmLogin, "Enter Login Server:", {332, 74}, false},
        {&frmHelp, "Instructions", {433, 249}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(row.window->windowTitle(), QString::fromLatin1(row.title));
        EXPECT_EQ(row.window->size(), row.client);
        EXPECT_EQ(row.window->minimumSize(), row.client) << "not resizable";
        EXPECT_EQ(row.window->maximumSize(), row.client) << "not resizable";
        const Qt::WindowFlags flags = row.window->windowFlags();
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), row.minimise);
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    }
    EXPECT_FALSE(frmMain.windowIcon().isNull());
}

TEST(Layout, NamedFontsAreAskedFor)
{
    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    app::ReplacePortSetting setting{app::ReplacePortKind};
    app::ForwardPortSetting forward{app::ForwardPortKind};
    ui::frmPort frmPort(setting, forward);
    const struct {
        const QWidget* window;
        const char* name;
        const char* family;
        double points;
    } rows[] = {
        {&frmMain, "lblUrl", "Arial", 9.75},
        {&frmMain, "Label3", "Arial", 9.75},
        {&frmPort, "txtPort", "MS Sans Serif", 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QFont font = uitest::Find<QWidget>(*row.window, row.name).font();
        EXPECT_EQ(font.family(), QString::fromLatin1(row.family));
        EXPECT_DOUBLE_EQ(font.pointSizeF(), row.points);
    }
}

// The places were drawn for the classic dialog font; with the fonts the
// windows get here, every text has to fit its place without running into
// its neighbour.
TEST(Layout, TextsFitTheirPlaces)
{
    uitest::TempStore store;
    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    frmMain.Form_Load([] {});
    parts.log.AddLog(QStringLiteral("DC Requested on Port 4443 (Changed to 44431)"));
    app::ReplacePortSetting setting{app::ReplacePortKind};
    app::ForwardPortSetting forward{app::ForwardPortKind};
    ui::frmPort frmPort(setting, forward);
    app::LoginServerSetting login{app::LoginServerKind};
    ui::frmLogin frmLogin(login);

    const auto textWidth = [](const QWidget& w, const QString& text) {
        return QFontMetrics(w.font()).horizontalAdvance(QString(text).remove(u'&'));
    };
    const auto& label4 = uitest::Find<QLabel>(frmMain, "Label4");
    const auto& lblRepPort = uitest::Find<QLabel>(frmMain, "lblRepPort");
    EXPECT_LE(label4.x() + textWidth(label4, label4.text()), lblRepPort.x()) << "Label4 runs into lblRepPort";
    EXPECT_LE(textWidth(lblRepPort, QStringLiteral("65535")), lblRepPort.contentsRect().width());

    const auto& label3 = uitest::Find<QLabel>(frmMain, "Label3");
    const auto& lblUrl = uitest::Find<QLabel>(frmMain, "lblUrl");
    EXPECT_LT(label3.geometry().right(), lblUrl.x()) << "the credit line runs into the link";
    EXPECT_LE(label3.geometry().bottom(), frmMain.height());
    EXPECT_LE(lblUrl.geometry().bottom(), frmMain.height());

    for (const char* name : {"cmdClear", "cmdHelp"}) {
        SCOPED_TRACE(name);
        const auto& button = uitest::Find<QAbstractButton>(frmMain, name);
        EXPECT_LT(textWidth(button, button.text()), button.width() - 8);
    }
    const auto& lstLog = uitest::Find<QWidget>(frmMain, "lstLog");
    EXPECT_LE(textWidth(lstLog, QStringLiteral("DC Requested on Port 4443 (Changed to 44431)")), 265 - 8);

    const auto& hint = uitest::Find<QLabel>(frmPort, "Label1");
    EXPECT_LE(hint.heightForWidth(hint.width()), hint.height()) << "the wrapped hint is cut off";
    for (const char* name : {"cmdOk", "cmdCancel"}) {
        SCOPED_TRACE(name);
        const auto& button = uitest::Find<QAbstractButton>(frmPort, name);
        EXPECT_LT(textWidth(button, button.text()), button.width() - 8);
    }
    const auto& chkForward = uitest::Find<QWidget>(frmPort, "chkForward");
    EXPECT_LE(chkForward.sizeHint().width(), chkForward.width()) << "the check box's text is cut off";
    EXPECT_LE(chkForward.sizeHint().height(), chkForward.height());
    EXPECT_LE(chkForward.geometry().bottom(), frmPort.height());
    EXPECT_GT(chkForward.y(), hint.geometry().bottom()) << "the check box runs into the hint";
}

TEST(Layout, TheLoginServerRowAndDialogHoldTheirTexts)
{
    uitest::TempStore store;
    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    frmMain.Form_Load([] {});
    app::LoginServerSetting login{app::LoginServerKind};
    ui::frmLogin frmLogin(login);
    frmLogin.Form_Load();
    const auto textWidth = [](const QWidget& w, const QString& text) {
        return QFontMetrics(w.font()).horizontalAdvance(QString(text).remove(u'&'));
    };

    const auto& label5 = uitest::Find<QLabel>(frmMain, "Label5");
    const auto& lblLoginServer = uitest::Find<QLabel>(frmMain, "lblLoginServer");
    EXPECT_LE(label5.x() + textWidth(label5, label5.text()), lblLoginServer.x()) << "Label5 runs into the box";
    EXPECT_LE(textWidth(lblLoginServer, QStringLiteral("login.oscar.aol.com:5190")),
              lblLoginServer.contentsRect().width());
    // The row lies between the Replace Port's and the credit line.
    EXPECT_GT(lblLoginServer.y(), uitest::Find<QWidget>(frmMain, "lblRepPort").geometry().bottom());
    EXPECT_LT(lblLoginServer.geometry().bottom(), uitest::Find<QWidget>(frmMain, "Label3").y());

    const auto& txtServer = uitest::Find<QLineEdit>(frmLogin, "txtServer");
    ASSERT_EQ(txtServer.text(), QStringLiteral("login.oscar.aol.com:5190"));
    EXPECT_LE(textWidth(txtServer, txtServer.text()), txtServer.width() - 8) << "the default does not fit the box";
    const auto& hint = uitest::Find<QLabel>(frmLogin, "Label1");
    EXPECT_LE(hint.heightForWidth(hint.width()), hint.height()) << "the wrapped hint is cut off";
    for (const char* name : {"cmdOk", "cmdCancel"}) {
        SCOPED_TRACE(name);
        const auto& button = uitest::Find<QAbstractButton>(frmLogin, name);
        EXPECT_LT(textWidth(button, button.text()), button.width() - 8);
    }
}

} // namespace

namespace {

// What a window holds, shown as it is shown: every control inside the
// client area, no two overlapping, and no text cut off in its control.
void expectLaidOut(const QWidget& window)
{
    const QFontMetrics metrics(window.font());
    QList<const QWidget*> shown;
    for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(&window))
            shown.append(child);
    ASSERT_FALSE(shown.isEmpty());
    for (const QWidget* control : shown) {
        SCOPED_TRACE(control->objectName().toStdString());
        const QRect r = control->geometry();
        EXPECT_TRUE(window.rect().contains(r)) << "cut off by the window's edge";
        if (auto* label = qobject_cast<const QLabel*>(control)) {
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(r.width()), r.height()) << "wrapped text cut off";
            } else {
                const QSize needed = label->sizeHint();
                EXPECT_LE(needed.width(), r.width()) << "text cut off";
                EXPECT_LE(QFontMetrics(label->font()).height(), label->contentsRect().height()) << "text cut off";
            }
        } else if (auto* check = qobject_cast<const QCheckBox*>(control)) {
            EXPECT_LE(check->sizeHint().width(), r.width()) << "text cut off";
            EXPECT_LE(check->sizeHint().height(), r.height());
        } else if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
            EXPECT_LT(QFontMetrics(button->font()).horizontalAdvance(QString(button->text()).remove(u'&')),
                      r.width() - 8);
        } else if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
            EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("65535")), r.width() - 8);
            EXPECT_LE(edit->minimumSizeHint().height(), r.height());
        }
        for (const QWidget* other : shown) {
            if (other != control) {
                EXPECT_FALSE(r.intersects(other->geometry())) << "runs into " << other->objectName().toStdString();
            }
        }
    }
}

// A system without any of the named faces, for as long as it lives: its
// own dialog font stands in, here a wide one.
class WithoutTheNamedFaces {
public:
    WithoutTheNamedFaces()
    {
        ui::SetFontSource({[](const QString&) { return false; },
                           [] { return QFont(QStringLiteral("DejaVu Sans"), 9); }});
    }
    ~WithoutTheNamedFaces() { ui::SetFontSource({}); }
    WithoutTheNamedFaces(const WithoutTheNamedFaces&) = delete;
    WithoutTheNamedFaces& operator=(const WithoutTheNamedFaces&) = delete;

private:
    uitest::TempStore m_store;
};

TEST(Layout, WithoutTheNamedFacesTheSystemsDialogFontTakesTheirPlace)
{
    const WithoutTheNamedFaces fallback;
    uitest::AppParts parts;
    ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
    app::ReplacePortSetting setting{app::ReplacePortKind};
    app::ForwardPortSetting forward{app::ForwardPortKind};
    ui::frmPort frmPort(setting, forward);
    for (const auto& [window, name] : {std::pair<const QWidget*, const char*>{&frmMain, "lstLog"},
                                       {&frmMain, "Label3"}, {&frmMain, "lblUrl"}, {&frmPort, "txtPort"},
                                       {&frmPort, "cmdOk"}}) {
        SCOPED_TRACE(name);
        const QWidget& control = uitest::Find<QWidget>(*window, name);
        EXPECT_EQ(QFontInfo(control.font()).family(), QStringLiteral("DejaVu Sans"));
    }
    EXPECT_DOUBLE_EQ(uitest::Find<QWidget>(frmMain, "Label3").font().pointSizeF(), 9.75);
    EXPECT_TRUE(uitest::Find<QWidget>(frmMain, "lblUrl").font().underline());
    EXPECT_DOUBLE_EQ(uitest::Find<QWidget>(frmPort, "txtPort").font().pointSizeF(), 12);
}

TEST(Layout, WithoutTheNamedFacesTheMainWindowHoldsItsRowsInEveryState)
{
    const WithoutTheNamedFaces fallback;
    const struct {
        const char* name;
        const char* stored; // the login server; nullptr for a first run
        QList<qint32> held; // ports another program holds
    } rows[] = {
        {"first run", nullptr, {}},
        {"a later run", "login.example.net:5190", {}},
        {"a port held", "login.example.net:5190", {51900}},
        {"a first run with every port held", nullptr, {51900, 51901, 51902, 51903, 51904}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        uitest::TempStore own;
        if (row.stored)
            own.PutAt(QStringLiteral("LoginServer"), QString::fromLatin1(row.stored));
        uitest::AppParts parts;
        ui::frmMain frmMain(parts.log, parts.settings, std::make_unique<uitest::FakeTray>());
        frmMain.Form_Load([&] {
            for (qint32 port : row.held)
                frmMain.ShowCannotListen(port);
        });
        EXPECT_EQ(uitest::Find<QWidget>(frmMain, "lblFirstRun").isVisibleTo(&frmMain), row.stored == nullptr);
        expectLaidOut(frmMain);
        for (qint32 port : row.held)
            frmMain.ShowListening(port);
        expectLaidOut(frmMain);
    }
}

TEST(Layout, WithoutTheNamedFacesTheDialogsHoldTheirControlsAndTheirRemarks)
{
    const WithoutTheNamedFaces fallback;
    app::ReplacePortSetting setting{app::ReplacePortKind};
    app::ForwardPortSetting forward{app::ForwardPortKind};
    ui::frmPort frmPort(setting, forward);
    frmPort.Form_Load();
    for (const char* text : {"4443", "4.4", "", "abc"}) {
        SCOPED_TRACE(text);
        uitest::Find<QLineEdit>(frmPort, "txtPort").setText(QString::fromLatin1(text));
        expectLaidOut(frmPort);
    }
    app::LoginServerSetting login{app::LoginServerKind};
    ui::frmLogin frmLogin(login);
    frmLogin.Form_Load();
    for (const char* text : {"login.oscar.aol.com:5190", "", "h.example:", " aim.example.org"}) {
        SCOPED_TRACE(text);
        uitest::Find<QLineEdit>(frmLogin, "txtServer").setText(QString::fromLatin1(text));
        expectLaidOut(frmLogin);
    }
    ui::frmHelp frmHelp;
    expectLaidOut(frmHelp);
}

} // namespace
