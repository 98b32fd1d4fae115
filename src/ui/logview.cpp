#include "logview.h"

#include "app/activitylog.h"

namespace ui {

LogView::LogView(app::ActivityLog& log, QWidget* parent)
    : QListView(parent)
{
    setModel(&log);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(&log, &app::ActivityLog::LineAdded, this, [this] { setCurrentRow(count() - 1); });
}

int LogView::count() const
{
    return model()->rowCount();
}

QString LogView::line(int row) const
{
    return model()->index(row, 0).data().toString();
}

int LogView::currentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void LogView::setCurrentRow(int row)
{
    setCurrentIndex(model()->index(row, 0));
}

} // namespace ui
