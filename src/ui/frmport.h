#pragma once

#include "singlefielddialog.h"

#include "app/settings.h"

class QCheckBox;

namespace ui {


// The Replace Port dialog: the box txtPort with the current value, and
// below the single-field arrangement the check box for the router setting.
// OK applies both; Cancel neither.
class frmPort : public SingleFieldDialog {
    Q_OBJECT
public:
    frmPort(app::ReplacePortSetting& replacePort, app::ForwardPortSetting& forwardPort, QWidget* parent = nullptr);

private:
    QString CurrentText() const override;
    // The box's change event.
    void txtPort_Change();
    // A text is accepted when its leading-number value is a port (1 to 65535).
    bool Accepts(const QString& text) const override;
    // Why a text is refused (app::TypedPortProblem); for an accepted text
    // other than the number in plain decimal, the number OK stores.
    QString Reason(const QString& text) const override;
    // cmdOk_Click: stores that value and the check box.
    bool Store(const QString& text) override;
    // The check box shows the router setting at every opening.
    void LoadMore() override;
    // The check box on a row of its own under the hint, as wide as its text.
    int PlaceMore(int top) override;

    app::ReplacePortSetting& m_replacePort;
    app::ForwardPortSetting& m_forwardPort;
    QCheckBox* chkForward;
};

} // namespace ui
