#include "frmmain.h"

#include "centerform.h"
#include "clicklabel.h"
#include "designfont.h"
#include "frmhelp.h"
#include "frmport.h"
#include "logview.h"
#include "twips.h"

#include "platform/activitylog.h"
#include "platform/messagebox.h"
#include "platform/shellopen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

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

void setTextColour(QWidget& widget, const QColor& colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

// The code of a typed character in a single-byte character set. Latin-1 is
// the one that covers the first 256 code points unchanged; anything beyond
// it has no single-byte code and reads as "?".
int characterCode(QChar c)
{
    return c.unicode() < 256 ? c.unicode() : '?';
}

} // namespace

frmMain::frmMain(platform::ActivityLog& log, ReplacePortSetting& replacePort, std::unique_ptr<platform::TrayIcon> tray,
                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_tray(std::move(tray))
    , m_replacePort(replacePort)
    , m_log(log)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Ostrel v1.3"));
    setWindowIcon(programIcon());
    setFont(DesignFont());
    setFixedSize(TwipSize(4245, 3375));
    buildControls();

    connect(m_tray.get(), &platform::TrayIcon::RestoreRequested, this, &frmMain::FromTray);
    connect(cmdClear, &QPushButton::clicked, this, &frmMain::cmdClear_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmMain::cmdHelp_Click);
    connect(lblRepPort, &ClickLabel::Clicked, this, &frmMain::lblRepPort_Click);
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
    lblRepPort->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblRepPort->setLineWidth(1);
    lblRepPort->setAlignment(Qt::AlignCenter);
    lblRepPort->setToolTip(QStringLiteral("Click to Change"));

    // The home page shown in full; it is short enough to stay clear of the
    // credit line at the label's font.
    lblUrl = new ClickLabel(HomePage.toString(), this);
    lblUrl->setObjectName(QStringLiteral("lblUrl"));
    QFont linkFont = creditFont();
    linkFont.setUnderline(true);
    lblUrl->setFont(linkFont);
    setTextColour(*lblUrl, QColor(0, 0, 255));
    lblUrl->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblUrl->setCursor(Qt::PointingHandCursor);
    lblUrl->adjustSize();
    // Sized to its text with the right edge kept at 4095, level with the log.
    lblUrl->move(Px(4095) - lblUrl->width(), Px(3000)); // left 2685, 1410 x 240

    Label3 = new QLabel(QStringLiteral("Created by Tesmarin"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(creditFont());
    setTextColour(*Label3, Qt::black);
    Label3->move(Px(120), Px(3000)); // 1995 x 240
    Label3->adjustSize();

    imgTray = new QLabel(this);
    imgTray->setObjectName(QStringLiteral("imgTray"));
    imgTray->setGeometry(TwipRect(120, 2520, 240, 240));
    imgTray->setPixmap(QPixmap(QStringLiteral(":/icons/ostrel-16.png")));
    imgTray->hide();

    setTabOrder(lstLog, cmdClear);
    setTabOrder(cmdClear, cmdHelp);
}

void frmMain::Form_Load(const std::function<void()>& startRelay)
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_replacePort.Load();
    RefreshRepPort();
    m_tray->Prepare(QIcon(imgTray->pixmap()), AppTitle.toString());
    startRelay();
    ToTray();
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

void frmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        ToTray();
}

void frmMain::closeEvent(QCloseEvent* event)
{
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
        m_help = new frmHelp(this);
    m_help->Form_Load();
    m_help->exec();
}

void frmMain::lblRepPort_Click()
{
    if (!m_port)
        m_port = new frmPort(m_replacePort, this);
    m_port->Form_Load();
    CenterForm(*this, *m_port);
    RefreshRepPort();
}

void frmMain::lblUrl_Click()
{
    platform::ShellOpen::Open(QUrl(HomePage.toString()));
}

void frmMain::RefreshRepPort()
{
    lblRepPort->setText(QString::number(m_replacePort.Value()));
}

} // namespace ui
