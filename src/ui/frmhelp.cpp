#include "frmhelp.h"

#include "centerform.h"
#include "instructions.h"
#include "designfont.h"
#include "twips.h"

#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace ui {

namespace {

// The document keeps its paragraphs without their CR LF; a copy gives them
// back, so that what is copied pastes as lines of text anywhere.
class InstructionsBox final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        QString text = textCursor().selection().toPlainText();
        text.replace(u'\n', QStringLiteral("\r\n"));
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }
};

} // namespace

frmHelp::frmHelp(qint32 lngListenBase, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Instructions"));
    setFont(DesignFont());
    setFixedSize(TwipSize(6495, 3735));

    txtHelp = new InstructionsBox(this);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    txtHelp->setGeometry(TwipRect(120, 120, 6255, 3495));
    txtHelp->setReadOnly(true);
    // Read-only still lets the user move, select and copy with the keyboard;
    // a blinking caret would say that the text can be changed.
    txtHelp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtHelp->setCursorWidth(0);
    txtHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtHelp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtHelp->setPlainText(InstructionsParagraphs(lngListenBase));
}

void frmHelp::Form_Load()
{
    // The cursor at the start, nothing selected; keeping the cursor in view
    // scrolls back to line 1.
    txtHelp->setTextCursor(QTextCursor(txtHelp->document()));
    txtHelp->setFocus();

    if (const QScreen* s = screen()) {
        QRect outer(QPoint(), parentWidget() ? OuterSize(*this, *parentWidget()) : frameGeometry().size());
        outer.moveCenter(s->availableGeometry().center());
        move(outer.topLeft());
    }
}

} // namespace ui
