#include "frmmain.h"

#include "centerform.h"
#include "clicklabel.h"
#include "designfont.h"
#include "frmhelp.h"
#include "frmlogin.h"
#include "frmport.h"
#include "logview.h"
#include "twips.h"

#include "app/activitylog.h"
#include "platform/messagebox.h"
#include "platform/shellopen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace ui {

namespace {

QIcon programIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/ostrel-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/ostrel-16.png"), QSize(16, 16));
    return icon;
}

// A box that shows a setting and opens its dialog when clicked, or with
// Space or Enter once the keyboard has brought the focus to it.
void setSettingBoxLook(ClickLabel& label)
{
    label.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label.setLineWidth(1);
    label.setAlignment(Qt::AlignCenter);
    label.setToolTip(QStringLiteral("Click to Change"));
    label.TakeFocus();
}

// The Login Server box while no login server has been chosen: drawn in the
// style's highlight colours, so that it stands out in light and dark styles.
void markForAttention(ClickLabel& label, bool attention)
{
    label.setAutoFillBackground(attention);
    label.setBackgroundRole(attention ? QPalette::Highlight : QPalette::Window);
    label.setForegroundRole(attention ? QPalette::HighlightedText : QPalette::WindowText);
    label.setToolTip(attention ? QStringLiteral("Click to set the login server that your service names")
                               : QStringLiteral("Click to Change"));
}

// The client area without the failure row.
constexpr int ClientWidthTwips = 4245;
constexpr int ClientHeightTwips = 3735;
constexpr int ListenFailureRowTwips = 510; // two lines of the design font

// The code of a typed character in a single-byte character set. Latin-1 is
// the one that covers the first 256 code points unchanged; anything beyond
// it has no single-byte code and reads as "?".
int characterCode(QChar c)
{
    return c.unicode() < 256 ? c.unicode() : '?';
}

} // namespace

frmMain::frmMain(app::ActivityLog& log, app::Settings& settings, std::unique_ptr<platform::TrayIcon> tray,
                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_tray(std::move(tray))
    , m_settings(settings)
    , m_log(log)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(AppTitle.toString() + QStringLiteral(" v") + ProgramVersion.toString());
    setWindowIcon(programIcon());
    setFont(DesignFont());
    setFixedSize(TwipSize(ClientWidthTwips, ClientHeightTwips));
    buildControls();

    m_tray->SetMenu(QStringLiteral("Show Ostrel"), QStringLiteral("Quit"));
    m_tray->AddToggle(
        QStringLiteral("Start Ostrel at Log-in"), [] { return platform::IsAutostartOn(LogInEntry()); },
        [](bool on) { platform::SetAutostart(LogInEntry(), on); });
    m_tray->AddToggle(
        QStringLiteral("Keep Running When Closed"), [this] { return m_settings.KeepRunning().Value(); },
        [this](bool on) { m_settings.KeepRunning().Save(on); });
    connect(m_tray.get(), &platform::TrayIcon::RestoreRequested, this, &frmMain::FromTray);
    connect(m_tray.get(), &platform::TrayIcon::QuitRequested, this, &frmMain::Quit);
    connect(m_tray.get(), &platform::TrayIcon::AvailabilityChanged, this, &frmMain::trayAvailabilityChanged);
    connect(cmdClear, &QPushButton::clicked, this, &frmMain::cmdClear_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmMain::cmdHelp_Click);
    connect(lblRepPort, &ClickLabel::Clicked, this, &frmMain::lblRepPort_Click);
    connect(lblLoginServer, &ClickLabel::Clicked, this, &frmMain::lblLoginServer_Click);
    connect(lblUrl, &ClickLabel::Clicked, this, &frmMain::lblUrl_Click);
}

frmMain::~frmMain() = default;

void frmMain::buildControls()
{
    // Positions and sizes in twips from the top left of the client area, in
    // tab order. Labels given as "sized to their text" take the size of their
    // text in the font they get; the twip sizes beside them are what that
    // came to in the font of the original layout.
    Label1 = new QLabel(QStringLiteral("&Log:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(Px(120), Px(120)); // 315 x 195
    Label1->adjustSize();

    lstLog = new LogView(m_log, this);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setGeometry(TwipRect(120, 360, 3975, 1620));
    Label1->setBuddy(lstLog);

    cmdClear = new QPushButton(QStringLiteral("&Clear Log"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdClear->setGeometry(TwipRect(120, 2040, 1935, 375));

    cmdHelp = new QPushButton(QStringLiteral("View &Instructions"), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp->setGeometry(TwipRect(2160, 2040, 1935, 375));

    // Sized to its text and right-aligned, so that its arrow ends just
    // before the box it points at, whatever the width of the font.
    Label4 = new QLabel(QStringLiteral("Replace Port:  4443 ->"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(TwipRect(1830, 2550, 1935, 255));
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    lblRepPort = new ClickLabel(QStringLiteral("00000"), this);
    lblRepPort->setObjectName(QStringLiteral("lblRepPort"));
    lblRepPort->setGeometry(TwipRect(3480, 2520, 615, 255));
    setSettingBoxLook(*lblRepPort);

    // One row below the Replace Port's, spaced like it; the rows below sit
    // 360 twips lower for it. The box reaches the log's right edge.
    lblLoginServerCaption = new QLabel(QStringLiteral("Login Server:"), this);
    lblLoginServerCaption->setObjectName(QStringLiteral("Label5"));
    lblLoginServerCaption->setGeometry(TwipRect(120, 2910, 1035, 255));

    lblLoginServer = new ClickLabel(this);
    lblLoginServer->setObjectName(QStringLiteral("lblLoginServer"));
    lblLoginServer->setGeometry(TwipRect(1230, 2880, 2865, 255));
    setSettingBoxLook(*lblLoginServer);

    // Under the login server's row while none has been chosen: what to type
    // there and where to find it.
    lblFirstRun = new QLabel(QStringLiteral("Type your service's login server, as host or host:port; its sign-up page "
                                            "names it. The default is the old AIM service's."),
                             this);
    lblFirstRun->setObjectName(QStringLiteral("lblFirstRun"));
    lblFirstRun->setWordWrap(true);
    lblFirstRun->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblFirstRun->hide();

    // The home page shown in full, sized to its text with its right edge
    // level with the log's.
    lblUrl = new ClickLabel(HomePage.toString(), this);
    lblUrl->setObjectName(QStringLiteral("lblUrl"));
    QFont linkFont = CreditFont();
    linkFont.setUnderline(true);
    lblUrl->setFont(linkFont);
    // The style's link colour, which stays readable on its window colour.
    lblUrl->setForegroundRole(QPalette::Link);
    lblUrl->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblUrl->setCursor(Qt::PointingHandCursor);
    lblUrl->adjustSize(); // 1410 x 240

    Label3 = new QLabel(QStringLiteral("Created by Tesmarin"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(CreditFont());
    Label3->adjustSize(); // 1995 x 240

    imgTray = new QLabel(this);
    imgTray->setObjectName(QStringLiteral("imgTray"));
    imgTray->setGeometry(TwipRect(120, 2520, 240, 240));
    imgTray->setPixmap(QPixmap(QStringLiteral(":/icons/ostrel-16.png")));
    imgTray->hide();

    // Under the credit line; the window grows to show it while a port could
    // not be opened.
    lblListenFailure = new QLabel(this);
    lblListenFailure->setObjectName(QStringLiteral("lblListenFailure"));
    lblListenFailure->setGeometry(TwipRect(120, 3690, 3975, ListenFailureRowTwips));
    lblListenFailure->setWordWrap(true);
    lblListenFailure->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = lblListenFailure->font();
    bold.setBold(true);
    lblListenFailure->setFont(bold);
    lblListenFailure->hide();

    placeRows();

    // The setting boxes come after the buttons, the Replace Port first as
    // it stands higher.
    setTabOrder(lstLog, cmdClear);
    setTabOrder(cmdClear, cmdHelp);
    setTabOrder(cmdHelp, lblRepPort);
    setTabOrder(lblRepPort, lblLoginServer);
}

void frmMain::placeRows()
{
    // The places are those of the layout in the design font; a wider or
    // taller font (the system's own, where the named faces are missing)
    // moves what follows a text rather than letting the two overlap, and
    // the window grows to what it holds.
    constexpr int Gap = 4;
    const int rightEdge = Px(4095); // the log's right edge
    const int label4Width = std::max(Label4->sizeHint().width(), 1);
    const int label4Right = lblRepPort->x() - Gap;
    Label4->setGeometry(label4Right - label4Width, Label4->y(), label4Width, Label4->height());

    lblLoginServerCaption->resize(std::max(Px(1035), lblLoginServerCaption->sizeHint().width()),
                                  lblLoginServerCaption->height());
    const int boxLeft = std::max(Px(1230), lblLoginServerCaption->geometry().right() + 1 + Gap);
    lblLoginServer->setGeometry(boxLeft, lblLoginServer->y(), rightEdge - boxLeft, lblLoginServer->height());

    int creditTop = Px(3360);
    if (m_settings.LoginServerNeedsChoosing() && m_loaded) {
        const int width = rightEdge - Px(120);
        lblFirstRun->setGeometry(Px(120), lblLoginServer->geometry().bottom() + 1 + Gap, width,
                                 lblFirstRun->heightForWidth(width));
        lblFirstRun->show();
        creditTop = std::max(creditTop, lblFirstRun->geometry().bottom() + 1 + 2 * Gap);
    } else {
        lblFirstRun->hide();
    }

    Label3->adjustSize();
    Label3->move(Px(120), creditTop);
    lblUrl->adjustSize();
    // The link beside the credit line while the two fit, under it otherwise.
    const int urlLeft = rightEdge - lblUrl->width();
    const bool besideCredit = Label3->geometry().right() + Gap < urlLeft;
    lblUrl->move(urlLeft, besideCredit ? creditTop : Label3->geometry().bottom() + 1);
    int lowest = std::max(Label3->geometry().bottom(), lblUrl->geometry().bottom());

    int height = std::max(Px(ClientHeightTwips), lowest + 1 + Px(135));
    if (!m_cannotListen.isEmpty()) {
        lblListenFailure->setText(ListenFailureText());
        // Two lines of the design font; more where the font in use is wider
        // or more ports are named.
        const int rowHeight = std::max(TwipSize(0, ListenFailureRowTwips).height(),
                                       lblListenFailure->heightForWidth(lblListenFailure->width()));
        lblListenFailure->setGeometry(Px(120), lowest + 1 + Px(90), lblListenFailure->width(), rowHeight);
        lblListenFailure->show();
        // The window ends 45 twips below the row.
        height = lblListenFailure->geometry().bottom() + 1 + Px(45);
    } else {
        lblListenFailure->hide();
        lblListenFailure->clear();
    }
    setFixedSize(Px(ClientWidthTwips), height);
}

void frmMain::Form_Load(const std::function<void()>& startRelay)
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_settings.Load();
    RefreshRepPort();
    RefreshLoginServer();
    m_tip = AppTitle.toString();
    m_tray->Prepare(QIcon(imgTray->pixmap()), m_tip);
    RefreshTip();
    startRelay();
    m_loaded = true;
    placeRows(); // with the first run's hint, if this is one
    // A first run leads the user to the one setting that today's services
    // need; the icon is there all the same, with its menu.
    if (m_settings.LoginServerNeedsChoosing() && m_tray->IsAvailable()) {
        m_tray->Add();
        show();
        activateWindow();
        lblLoginServer->setFocus(Qt::OtherFocusReason);
    } else {
        ToTray();
    }
    // Now that the icon is there to show it.
    notifyListenFailure();
}

platform::AutostartEntry frmMain::LogInEntry()
{
    return {ApplicationId.toString(), AppTitle.toString(), QCoreApplication::applicationFilePath()};
}

void frmMain::Quit()
{
    m_quitting = true;
    close();
}

void frmMain::ToTray()
{
    if (!m_tray->IsAvailable()) {
        if (!isVisible())
            show();
        return;
    }
    hide();
    m_tray->Add();
}

void frmMain::FromTray()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    activateWindow();
    m_tray->Delete();
}

void frmMain::ShowCannotListen(qint32 lngPort)
{
    if (!m_cannotListen.contains(lngPort))
        m_cannotListen.append(lngPort);
    showListenFailure();
    if (m_loaded)
        notifyListenFailure();
}

void frmMain::ShowListening(qint32 lngPort)
{
    if (!m_cannotListen.removeAll(lngPort))
        return;
    placeRows();
    RefreshTip();
}

void frmMain::notifyListenFailure()
{
    // Once per run: a port still unopened is not told again, it stays in
    // the row and the tip.
    if (m_cannotListen.isEmpty() || m_listenFailureNotified)
        return;
    m_listenFailureNotified = true;
    m_tray->Notify(AppTitle.toString(), ListenFailureText());
}

void frmMain::showListenFailure()
{
    placeRows();
    RefreshTip();
}

QString frmMain::ListenFailureText() const
{
    if (m_cannotListen.isEmpty())
        return {};
    QStringList ports;
    for (qint32 port : m_cannotListen)
        ports << QString::number(port);
    // Short enough for a tip of 127 characters with all five ports named.
    return (ports.size() == 1 ? QStringLiteral("Cannot listen on port ") : QStringLiteral("Cannot listen on ports "))
           + ports.join(QStringLiteral(", "))
           + (ports.size() == 1 ? QStringLiteral(": another program holds it.")
                                : QStringLiteral(": another program holds them."))
           + QStringLiteral(" Ostrel keeps trying.");
}

void frmMain::ShowStatus(const QString& strStatus)
{
    m_status = strStatus;
    RefreshTip();
}

void frmMain::RefreshTip()
{
    const QString addition = m_status.isEmpty() ? ListenFailureText() : m_status;
    const QString tip = addition.isEmpty() ? AppTitle.toString() : AppTitle.toString() + u'\n' + addition;
    // Told to the notification area only when it says something new.
    if (tip == m_tip)
        return;
    m_tip = tip;
    m_tray->SetTip(tip);
}

void frmMain::trayAvailabilityChanged(bool available)
{
    if (!available) {
        // Nothing would show the hidden window any more.
        if (!isVisible()) {
            m_iconLost = true;
            FromTray();
        }
        return;
    }
    if (m_iconLost || m_tray->IsPresent()) {
        m_iconLost = false;
        m_tray->Add();
    }
}

void frmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        ToTray();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Without a notification area a hidden window could not be had back.
    if (!m_quitting && m_settings.KeepRunning().Value() && m_tray->IsAvailable()) {
        event->ignore();
        ToTray();
        return;
    }
    m_tray->Delete();
    event->accept();
    emit Unloaded();
}

void frmMain::keyPressEvent(QKeyEvent* event)
{
    // A key that a control has passed on (Enter in the list, Escape on a
    // button) arrives here too; the window does not look at its controls'
    // keys, so only a key typed while no control has the focus counts.
    const QWidget* focus = QApplication::focusWidget();
    const bool fromControl = focus && isAncestorOf(focus);
    const QString strKey = event->text();
    if (!fromControl && !strKey.isEmpty()) {
        platform::MessageBox::Ask(this, {QString::number(characterCode(strKey.front())), AppTitle.toString(),
                                         QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok});
    }
    QWidget::keyPressEvent(event);
}

void frmMain::cmdClear_Click()
{
    const QMessageBox::StandardButton answer = platform::MessageBox::Ask(
        this, {QStringLiteral("Are you sure you want to clear the log?"), QStringLiteral("Clear Log"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::Yes});
    if (answer == QMessageBox::Yes)
        m_log.Clear();
}

void frmMain::cmdHelp_Click()
{
    if (!m_help)
        m_help = new frmHelp(m_listenBase, this);
    m_help->Form_Load();
    m_help->exec();
}

void frmMain::lblRepPort_Click()
{
    if (!m_port)
        m_port = new frmPort(m_settings.ReplacePort(), m_settings.ForwardPort(), this);
    m_port->Form_Load();
    CenterForm(*this, *m_port);
    RefreshRepPort();
}

void frmMain::lblLoginServer_Click()
{
    if (!m_login)
        m_login = new frmLogin(m_settings.LoginServer(), this);
    m_login->Form_Load();
    CenterForm(*this, *m_login);
    RefreshLoginServer();
}

void frmMain::lblUrl_Click()
{
    platform::ShellOpen::Open(QUrl(HomePage.toString()));
}

void frmMain::RefreshRepPort()
{
    lblRepPort->setText(QString::number(m_settings.ReplacePort().Value()));
}

void frmMain::RefreshLoginServer()
{
    // The box's width first: the caption before it may have pushed it.
    placeRows();
    // The server in force, an override included; a name too long for the
    // box loses its middle, so that the port stays in sight.
    const int room = lblLoginServer->contentsRect().width() - 4;
    lblLoginServer->setText(
        lblLoginServer->fontMetrics().elidedText(m_settings.LoginServerInForce().ToText(), Qt::ElideMiddle, room));
    markForAttention(*lblLoginServer, m_settings.LoginServerNeedsChoosing());
}

} // namespace ui
