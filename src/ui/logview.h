#pragma once

#include <QListView>

namespace app {
class ActivityLog;
}

namespace ui {

// lstLog: the activity log shown as a list, unsorted, single selection. After
// every line added the newest line is selected, which also scrolls it into
// view; a hidden list (the window in the tray) does so when it is shown.
class LogView : public QListView {
    Q_OBJECT
public:
    explicit LogView(app::ActivityLog& log, QWidget* parent = nullptr);

    int count() const;
    QString line(int row) const;
    int currentRow() const;
    void setCurrentRow(int row);
};

} // namespace ui
