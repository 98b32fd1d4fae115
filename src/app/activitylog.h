#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// The activity log: the newest MaxLines lines, oldest first. Every part of the
// program writes to it through AddLog; a window shows it as a list view, and
// anyone else (the copy on standard error) listens to LineAdded. Nothing of
// it is kept beyond the run. Each line keeps the time it was added and, for
// a failure, the reason behind it; neither is part of the line's text.
class ActivityLog : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int MaxLines = 50;
    // The data role of a line's time (a QDateTime) and of its detail (a
    // QString, empty when the line has none). Qt::ToolTipRole gives both as
    // one text: the time, then the detail on a line of its own.
    static constexpr int TimeRole = Qt::UserRole + 1;
    static constexpr int DetailRole = Qt::UserRole + 2;

    using Clock = std::function<QDateTime()>;

    // The clock stamps every line; the local time unless a test sets another.
    explicit ActivityLog(QObject* parent = nullptr);
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Appends strText as one line, empty text included; repeats are kept.
    // Once there are more than MaxLines, the oldest go. strDetail says why a
    // failure happened; it is kept with the line and not shown in its text.
    // Both are kept, shown and announced with their control characters
    // escaped (platform::EscapeControls).
    void AddLog(const QString& strText, const QString& strDetail = {});
    // Removes every line.
    void Clear();

    const QStringList& Lines() const { return m_lines; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // After the line is in the log (and the oldest ones are gone).
    void LineAdded(const QString& strText);
    // Right after LineAdded, with the same line's time and detail.
    void LineStamped(const QString& strText, const QDateTime& when, const QString& strDetail);
    void Cleared();

private:
    struct Stamp {
        QDateTime when;
        QString strDetail;
    };
    QStringList m_lines;
    QList<Stamp> m_stamps; // beside m_lines, row for row
    Clock m_clock;
};

// How a line's time is written: on standard error in front of the line, in
// the window as the line's tool tip.
QString LogTimeText(const QDateTime& when);

// A line as standard error shows it, in the local 8-bit encoding: its time
// and a blank in front, a line feed after, and a detail, when there is one,
// on the next line, indented by four blanks.
QByteArray EchoText(const QString& strText, const QDateTime& when, const QString& strDetail);

} // namespace app
