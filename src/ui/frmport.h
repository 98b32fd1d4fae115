#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class ForwardPortSetting;
class ReplacePortSetting;

// The Replace Port dialog. One instance serves the whole run; every opening
// starts with Form_Load, so the controls begin from their design values.
class frmPort : public QDialog {
    Q_OBJECT
public:
    frmPort(ReplacePortSetting& replacePort, ForwardPortSetting& forwardPort, QWidget* parent = nullptr);

    // Load step: the current value in the box, wholly selected (the first
    // character typed replaces it), OK enabled as the change check says, the
    // focus in the box, and the check box showing the router setting. OK
    // applies both; Cancel neither.
    void Form_Load();

protected:
    // QDialog binds Escape to reject(); in this dialog Escape does nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void txtPort_Change();
    void cmdOk_Click();

    ReplacePortSetting& m_replacePort;
    ForwardPortSetting& m_forwardPort;
    QLineEdit* txtPort;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;
    QLabel* Label1;
    QCheckBox* chkForward;
};

} // namespace ui
