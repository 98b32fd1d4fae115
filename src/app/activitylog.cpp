#include "activitylog.h"

#include "text/escapecontrols.h"

namespace app {

ActivityLog::ActivityLog(QObject* parent)
    : QAbstractListModel(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

void ActivityLog::AddLog(const QString& strText, const QString& strDetail)
{
    // Lines and details repeat what servers and routers sent (a server's
    // host name, the system's words about it). Escaped here, once, they
    // reach the window, its tool tips and standard error alike without a
    // control character; the program's own texts have none and stay as
    // they are.
    const QString strLine = platform::EscapeControls(strText);
    const QString strReason = platform::EscapeControls(strDetail);
    const QDateTime when = m_clock();
    const int row = int(m_lines.size());
    beginInsertRows(QModelIndex(), row, row);
    m_lines.append(strLine);
    m_stamps.append(Stamp{when, strReason});
    endInsertRows();
    if (m_lines.size() > MaxLines) {
        const int excess = int(m_lines.size()) - MaxLines;
        beginRemoveRows(QModelIndex(), 0, excess - 1);
        m_lines.remove(0, excess);
        m_stamps.remove(0, excess);
        endRemoveRows();
    }
    emit LineAdded(strLine);
    emit LineStamped(strLine, when, strReason);
}

void ActivityLog::Clear()
{
    beginResetModel();
    m_lines.clear();
    m_stamps.clear();
    endResetModel();
    emit Cleared();
}

int ActivityLog::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant ActivityLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const Stamp& stamp = m_stamps.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_lines.at(index.row());
    case TimeRole:
        return stamp.when;
    case DetailRole:
        return stamp.strDetail;
    case Qt::ToolTipRole:
        return stamp.strDetail.isEmpty() ? LogTimeText(stamp.when)
                                         : LogTimeText(stamp.when) + u'\n' + stamp.strDetail;
    default:
        return {};
    }
}

QString LogTimeText(const QDateTime& when)
{
    // Fixed digits, whatever the locale, so that the lines line up and a
    // script can take the time off.
    return when.toString(QStringLiteral("HH:mm:ss"));
}

QByteArray EchoText(const QString& strText, const QDateTime& when, const QString& strDetail)
{
    QByteArray line = (LogTimeText(when) + u' ' + strText).toLocal8Bit() + '\n';
    if (!strDetail.isEmpty())
        line += "    " + strDetail.toLocal8Bit() + '\n';
    return line;
}

} // namespace app
