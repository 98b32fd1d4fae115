#pragma once

#include <QString>

#include <functional>

namespace platform {

// How every part of the program writes one line to the activity log.
using LogFn = std::function<void(const QString& strText)>;
// How a failure's line is written with the reason behind it (kept beside
// the line, not in its text).
using LogDetailFn = std::function<void(const QString& strText, const QString& strDetail)>;

} // namespace platform
