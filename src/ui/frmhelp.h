#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace ui {

// The instructions window: one read-only text box holding the instructions.
// One instance serves the whole run.
class frmHelp : public QDialog {
    Q_OBJECT
public:
    explicit frmHelp(QWidget* parent = nullptr);

    // Load step, run at every opening: the window goes to the middle of the
    // screen and the text shows from its first line, nothing selected.
    void Form_Load();

private:
    QPlainTextEdit* txtHelp;
};

} // namespace ui
