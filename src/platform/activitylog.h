#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

namespace platform {

// The activity log: the newest MaxLines lines, oldest first. Every part of the
// program writes to it through AddLog; a window shows it as a list view, and
// anyone else (the copy on standard error) listens to LineAdded. Nothing of
// it is kept beyond the run.
class ActivityLog : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int MaxLines = 50;

    using QAbstractListModel::QAbstractListModel;

    // Appends strText as one line, empty text included; repeats are kept.
    // Once there are more than MaxLines, the oldest go.
    void AddLog(const QString& strText);
    // Removes every line.
    void Clear();

    const QStringList& Lines() const { return m_lines; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // After the line is in the log (and the oldest ones are gone).
    void LineAdded(const QString& strText);
    void Cleared();

private:
    QStringList m_lines;
};

// Writes every line added to log from now on to standard error as well, as
// it is added, in the local 8-bit encoding and followed by a line feed.
void EchoToStandardError(const ActivityLog& log);

} // namespace platform
