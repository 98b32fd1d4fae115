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

// The credit line and the link are set in Arial 9.75 point.
QFont creditFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    return font;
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

    Label4 = new QLabel(QStringLiteral("Replace Port:  4443 ->"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(TwipRect(1830, 2550, 1935, 255));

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

    // The home page shown in full; it is short enough to stay clear of the
    // credit line at the label's font.
    lblUrl = new ClickLabel(HomePage.toString(), this);
    lblUrl->setObjectName(QStringLiteral("lblUrl"));
    QFont linkFont = creditFont();
    linkFont.setUnderline(true);
    lblUrl->setFont(linkFont);
    // The style's link colour, which stays readable on its window colour.
    lblUrl->setForegroundRole(QPalette::Link);
    lblUrl->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblUrl->setCursor(Qt::PointingHandCursor);
    lblUrl->adjustSize();
    // Sized to its text with the right edge kept at 4095, level with the log.
    lblUrl->move(Px(4095) - lblUrl->width(), Px(3360)); // left 2685, 1410 x 240

    Label3 = new QLabel(QStringLiteral("Created by Tesmarin"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(creditFont());
    Label3->move(Px(120), Px(3360)); // 1995 x 240
    Label3->adjustSize();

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

    // The setting boxes come after the buttons, the Replace Port first as
    // it stands higher.
    setTabOrder(lstLog, cmdClear);
    setTabOrder(cmdClear, cmdHelp);
    setTabOrder(cmdHelp, lblRepPort);
    setTabOrder(lblRepPort, lblLoginServer);
}

void frmMain::Form_Load(const std::function<void()>& startRelay)
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_settings.Load();
    RefreshRepPort();
    RefreshLoginServer();
    RefreshTip();
    startRelay();
    m_loaded = true;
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
    if (!m_cannotListen.isEmpty()) {
        showListenFailure();
        return;
    }
    lblListenFailure->hide();
    lblListenFailure->clear();
    setFixedSize(TwipSize(ClientWidthTwips, ClientHeightTwips));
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
    lblListenFailure->setText(ListenFailureText());
    // Two lines of the design font; more where the font in use is wider
    // (a system without Arial) or more ports are named.
    const int rowHeight = std::max(TwipSize(0, ListenFailureRowTwips).height(),
                                   lblListenFailure->heightForWidth(lblListenFailure->width()));
    lblListenFailure->resize(lblListenFailure->width(), rowHeight);
    lblListenFailure->show();
    // The window ends 45 twips below the row, as it ends below the link.
    setFixedSize(TwipSize(ClientWidthTwips, 0).width(),
                 lblListenFailure->geometry().bottom() + 1 + TwipSize(0, 45).height());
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
    m_tray->Prepare(QIcon(imgTray->pixmap()),
                    addition.isEmpty() ? AppTitle.toString() : AppTitle.toString() + u'\n' + addition);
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
    // The server in force, an override included; a name too long for the
    // box loses its middle, so that the port stays in sight.
    const int room = lblLoginServer->contentsRect().width() - 4;
    lblLoginServer->setText(
        lblLoginServer->fontMetrics().elidedText(m_settings.LoginServerInForce().ToText(), Qt::ElideMiddle, room));
    markForAttention(*lblLoginServer, m_settings.LoginServerNeedsChoosing());
}

} // namespace ui
