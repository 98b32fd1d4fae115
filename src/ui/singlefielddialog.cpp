#include "singlefielddialog.h"

#include "designfont.h"
#include "twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace ui {

namespace {

// The box, the buttons and the hint stand on the same rows in both dialogs.
constexpr int Margin = 120;
constexpr int FieldHeight = 405;
constexpr int SecondRowTop = 600;
constexpr int ButtonWidth = 1095;
constexpr int ButtonHeight = 375;
constexpr int HintHeight = 495;
constexpr int ReasonRowTwips = 255; // one line of the design font
constexpr int BottomMargin = 60;

} // namespace

SingleFieldDialog::SingleFieldDialog(const SingleFieldLayout& layout, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_clientWidth(layout.clientWidth)
    , m_clientHeight(layout.clientHeight)
{
    setObjectName(QString::fromLatin1(layout.dialogName));
    setWindowTitle(layout.caption);
    setFont(DesignFont());
    setFixedSize(TwipSize(layout.clientWidth, layout.clientHeight));

    txtField = new QLineEdit(this);
    txtField->setObjectName(QString::fromLatin1(layout.fieldName));
    txtField->setGeometry(TwipRect(Margin, Margin, layout.fieldWidth, FieldHeight));
    // The limit holds for typing and pasting alike: a paste is cut to fit.
    txtField->setMaxLength(layout.maxLength);
    txtField->setFont(BoxFont());

    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(TwipRect(layout.buttonLeft, Margin, ButtonWidth, ButtonHeight));
    cmdOk->setDefault(true);

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipRect(layout.buttonLeft, SecondRowTop, ButtonWidth, ButtonHeight));

    Label1 = new QLabel(layout.hint, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipRect(Margin, SecondRowTop, layout.hintWidth, HintHeight));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Below everything else; the dialog grows to show it.
    lblReason = new QLabel(this);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setGeometry(
        TwipRect(Margin, layout.clientHeight, layout.clientWidth - 2 * Margin, ReasonRowTwips));
    lblReason->setWordWrap(true);
    lblReason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblReason->hide();

    setTabOrder(txtField, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    connect(cmdOk, &QPushButton::clicked, this, &SingleFieldDialog::cmdOk_Click);
    // Once the subclass's own controls are there (the first load).
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SingleFieldDialog::Form_Load()
{
    // Design values first, so that setting the value is always a change and
    // runs the change check, whatever the last opening left in the box.
    txtField->clear();
    cmdOk->setEnabled(true);

    txtField->setText(CurrentText());
    txtField->selectAll();
    txtField->setFocus();
    LoadMore();
    placeRows();
}

QWidget* SingleFieldDialog::LastInTabOrder() const
{
    return cmdCancel;
}

QLineEdit* SingleFieldDialog::Field() const
{
    return txtField;
}

void SingleFieldDialog::RefreshOk()
{
    const QString text = txtField->text();
    cmdOk->setEnabled(Accepts(text));
    lblReason->setText(Reason(text));
    placeRows();
}

void SingleFieldDialog::placeRows()
{
    constexpr int Gap = 4;
    Label1->resize(Label1->width(), std::max(Px(HintHeight), Label1->heightForWidth(Label1->width())));
    const int belowHint = std::max(Label1->geometry().bottom(), cmdCancel->geometry().bottom()) + 1 + Gap;
    int lowest = PlaceMore(belowHint);
    lowest = std::max({lowest, Label1->geometry().bottom(), cmdCancel->geometry().bottom()});
    int right = Px(m_clientWidth) - 1;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != lblReason && !child->isHidden())
            right = std::max(right, child->geometry().right() + Px(Margin));
    const int width = right + 1;
    const int plainHeight = std::max(Px(m_clientHeight), lowest + 2);
    if (lblReason->text().isEmpty()) {
        lblReason->hide();
        setFixedSize(width, plainHeight);
        return;
    }
    const int reasonWidth = width - 2 * Px(Margin);
    const int rowHeight = std::max(Px(ReasonRowTwips), lblReason->heightForWidth(reasonWidth));
    lblReason->setGeometry(Px(Margin), plainHeight, reasonWidth, rowHeight);
    lblReason->show();
    setFixedSize(width, lblReason->geometry().bottom() + 1 + Px(BottomMargin));
}

void SingleFieldDialog::cmdOk_Click()
{
    if (Store(txtField->text()))
        accept();
}

} // namespace ui
