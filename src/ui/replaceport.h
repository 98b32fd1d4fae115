#pragma once

#include "oscar/clientrewrite.h"

#include <QObject>
#include <QStringView>

namespace ui {

// Where the Replace Port is kept: application "Tesmarin", section "Ostrel",
// key "ReplacePort", as decimal text.
inline constexpr QStringView StoreApp = u"Tesmarin";
inline constexpr QStringView StoreSection = u"Ostrel";
inline constexpr QStringView StoreKey = u"ReplacePort";

// Whether a value is a port: 1 to 65535 (what the dialog accepts).
constexpr bool IsValidPort(qint32 lngPort)
{
    return lngPort > 0 && lngPort < 65536;
}

// The start-up reading of a stored Replace Port: the text as a decimal
// number (platform::DecimalTextValue). A text that is no such number, or
// whose value is no port (IsValidPort), gives 4443: the invitation carries
// the port in 16 bits, and the router would be asked to forward what those
// bits made of it.
qint32 StoredTextToPort(QStringView strStored);

// lngReplacePort: the value of the run, and its copy in the settings store.
class ReplacePortSetting : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    qint32 Value() const { return lngReplacePort; }

    // Start-up: reads the store (4443 when nothing is stored). Writes nothing.
    void Load();
    // Takes lngPort as the new value and writes it to the store in decimal.
    void Save(qint32 lngPort);

signals:
    // After Load and after Save: the value that holds from now on.
    void Changed(qint32 lngReplacePort);

private:
    qint32 lngReplacePort = oscar::DirectConnectPort;
};

} // namespace ui
