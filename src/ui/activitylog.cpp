#include "activitylog.h"

#include <QListWidget>

namespace ui {

ActivityLog::ActivityLog(QListWidget& lstLog)
    : m_lstLog(lstLog)
{
}

void ActivityLog::Add(const QString& strText)
{
    m_lstLog.addItem(strText);
    while (m_lstLog.count() > MaxLines)
        delete m_lstLog.takeItem(0);
    // Also scrolls the new line into view; a hidden list (the window in the
    // tray) does so when it is shown again.
    m_lstLog.setCurrentRow(m_lstLog.count() - 1);
}

void ActivityLog::Clear()
{
    m_lstLog.clear();
}

} // namespace ui
