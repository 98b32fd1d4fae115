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
    m_lstLog.setCurrentRow(m_lstLog.count() - 1);
    // A list view scrolls to its current row only while it is visible; the
    // log fills mostly while the window is in the tray.
    m_lstLog.scrollToItem(m_lstLog.currentItem());
}

void ActivityLog::Clear()
{
    m_lstLog.clear();
}

} // namespace ui
