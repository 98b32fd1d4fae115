#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// Where the controls of a single-field dialog stand, in twips. Both dialogs
// share the arrangement: the box at the top left with the hint below it,
// OK and Cancel in a column to the right; only the widths differ.
struct SingleFieldLayout {
    const char* dialogName; // the window's object name
    QString caption;
    int clientWidth;
    int clientHeight;
    const char* fieldName; // the box's object name
    int fieldWidth;
    int maxLength; // characters the box takes, typed or pasted
    int buttonLeft;
    QString hint;
    int hintWidth;
};

// A modal dialog that edits one setting in one text box, with OK and
// Cancel and a hint below the box. One instance serves the whole run; every
// opening starts with Form_Load, so the controls begin from their design
// values. A subclass says what the box starts with, which texts OK accepts
// and what OK stores; the dialog keeps OK enabled exactly while the text is
// accepted and stores only a text it would accept. Escape is Cancel.
class SingleFieldDialog : public QDialog {
    Q_OBJECT
public:
    // Load step: the subclass's current text in the box, wholly selected (the
    // first character typed replaces it), OK enabled as the change check
    // says, the focus in the box; then the subclass's own controls (LoadMore).
    void Form_Load();

protected:
    SingleFieldDialog(const SingleFieldLayout& layout, QWidget* parent);

    // What the box shows at every opening.
    virtual QString CurrentText() const = 0;
    // The change check: whether OK may store this text.
    virtual bool Accepts(const QString& text) const = 0;
    // What the row under the hint says of this text: why OK is greyed, or
    // how an accepted text is read where that is not plain to see; empty
    // for nothing to say, and the row is then not shown.
    virtual QString Reason(const QString& text) const = 0;
    // OK with an accepted text: stores what it stands for. Returns false,
    // storing nothing, for a text the check would refuse; the dialog then
    // stays open.
    virtual bool Store(const QString& text) = 0;
    // The rest of the load step, for controls a subclass adds.
    virtual void LoadMore() {}
    // Places the controls a subclass adds below the hint, from top down;
    // returns the lowest pixel row they take (0 for none).
    virtual int PlaceMore(int /*top*/) { return 0; }

    // The last control in the tab order; a subclass adding one puts it after.
    QWidget* LastInTabOrder() const;
    // The box; a subclass connects its change event to a handler named after
    // it (txtPort_Change, txtServer_Change), which calls RefreshOk.
    QLineEdit* Field() const;
    // The change check: OK enabled exactly while Accepts(the box's text),
    // and the row under the hint (lblReason) with the text's Reason; the
    // dialog grows to show the row while it has something to say.
    void RefreshOk();

private:
    void cmdOk_Click();
    // The rows under the box and the buttons, moved down where the font in
    // use wraps the hint onto more lines than the design's, and the dialog
    // sized to hold every control (never smaller than its design).
    void placeRows();

    QLineEdit* txtField;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;
    QLabel* Label1;
    QLabel* lblReason;
    int m_clientWidth;
    int m_clientHeight;
};

} // namespace ui
