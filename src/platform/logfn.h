#pragma once

#include <QString>

#include <functional>

namespace platform {

// How every part of the program writes one line to the activity log.
using LogFn = std::function<void(const QString& strText)>;

} // namespace platform
