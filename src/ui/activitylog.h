#pragma once

#include <QString>

class QListWidget;

namespace ui {

// The activity log's rule over its list box: lines are added at the end,
// the oldest go once there are more than MaxLines, and the newest line is
// selected (which scrolls it into view) after every addition.
class ActivityLog {
public:
    static constexpr int MaxLines = 50;

    explicit ActivityLog(QListWidget& lstLog);

    // Appends strText as one line, empty text included; repeats are kept.
    void Add(const QString& strText);
    // Removes every line.
    void Clear();

private:
    QListWidget& m_lstLog;
};

} // namespace ui
