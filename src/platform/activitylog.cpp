#include "activitylog.h"

#include <cstdio>

namespace platform {

void ActivityLog::AddLog(const QString& strText)
{
    const int row = int(m_lines.size());
    beginInsertRows(QModelIndex(), row, row);
    m_lines.append(strText);
    endInsertRows();
    if (m_lines.size() > MaxLines) {
        const int excess = int(m_lines.size()) - MaxLines;
        beginRemoveRows(QModelIndex(), 0, excess - 1);
        m_lines.remove(0, excess);
        endRemoveRows();
    }
    emit LineAdded(strText);
}

void ActivityLog::Clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
    emit Cleared();
}

int ActivityLog::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant ActivityLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_lines.at(index.row());
}

void EchoToStandardError(const ActivityLog& log)
{
    QObject::connect(&log, &ActivityLog::LineAdded, &log, [](const QString& strText) {
        const QByteArray line = strText.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    });
}

} // namespace platform
