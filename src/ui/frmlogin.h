#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class LoginServerSetting;

// The login server dialog, laid out like the Replace Port dialog: one box,
// OK and Cancel, a hint. One instance serves the whole run; every opening
// starts with Form_Load.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(LoginServerSetting& loginServer, QWidget* parent = nullptr);

    // Load step: the stored setting (not an override from the environment)
    // in the box as host:port, wholly selected, OK enabled as the change
    // check says, and the focus in the box.
    void Form_Load();

protected:
    // QDialog binds Escape to reject(); in this dialog Escape does nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void txtServer_Change();
    void cmdOk_Click();

    LoginServerSetting& m_loginServer;
    QLineEdit* txtServer;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;
    QLabel* Label1;
};

} // namespace ui
