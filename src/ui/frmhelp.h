#pragma once

#include "app/environment.h"

#include <QDialog>

class QPlainTextEdit;

namespace ui {

// The instructions window: one read-only text box holding the instructions,
// their paragraphs wrapped at the box's width, without a caret. One
// instance serves the whole run.
class frmHelp : public QDialog {
    Q_OBJECT
public:
    // lngListenBase: the port the instructions tell the client to use.
    explicit frmHelp(qint32 lngListenBase = app::DefaultListenBase, QWidget* parent = nullptr);

    // Load step, run at every opening: the window goes to the middle of the
    // screen and the text shows from its first line, nothing selected.
    void Form_Load();

private:
    QPlainTextEdit* txtHelp;
};

} // namespace ui
