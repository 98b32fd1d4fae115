#pragma once

#include "plainnumber.h"

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace platform {

// Four plain numbers 0-255 (PlainNumber, at most three digits) joined by dots ("192.168.1.20"), as a
// number with the first in the high byte; nothing for any other text
// (blanks, signs, shortened and hexadecimal forms included).
std::optional<quint32> ParseDottedIPv4(QStringView strText, LeadingZeros zeros);

} // namespace platform
