#include "hostlookup.h"

#include <QHostInfo>

namespace platform {

HostLookup::HostLookup(const QString& host, QObject* parent)
    : QObject(parent)
{
    // QHostInfo would turn a literal address into a reverse look-up.
    QHostAddress literal;
    if (literal.setAddress(host)) {
        m_addresses = {literal};
        m_answered = true;
        return;
    }
    m_id = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        m_id = -1;
        m_addresses = info.addresses();
        if (m_addresses.isEmpty())
            m_errorText = info.error() == QHostInfo::NoError ? QStringLiteral("Host not found") : info.errorString();
        m_answered = true;
    });
}

HostLookup::~HostLookup()
{
    if (m_id >= 0)
        QHostInfo::abortHostLookup(m_id);
}

} // namespace platform
