#pragma once

#include <QObject>
#include <QStringView>

namespace ui {

// Where the router setting is kept: beside the Replace Port, key
// "ForwardPort", written as "1" (on) or "0" (off).
inline constexpr QStringView ForwardPortKey = u"ForwardPort";
inline constexpr bool DefaultForwardPort = true;

// The reading of a stored ForwardPort text: blanks around it ignored, "1",
// "true", "on" and "yes" are on, "0", "false", "off" and "no" off, in any
// case. Any other text, the empty one included, is off: the setting opens a
// port to the internet, so a text that says neither stays on the closed side.
bool StoredTextToForwardPort(QStringView strStored);

// Whether the Replace Port is forwarded on the router automatically, and its
// copy in the settings store.
class ForwardPortSetting : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool Value() const { return blnForwardPort; }

    // Start-up: reads the store (StoredTextToForwardPort); nothing stored
    // reads as on. Writes nothing.
    void Load();
    // Takes blnOn as the new value and writes it to the store.
    void Save(bool blnOn);

signals:
    // After Load and after Save: the value that holds from now on, whether
    // or not it changed.
    void Changed(bool blnForwardPort);

private:
    bool blnForwardPort = DefaultForwardPort;
};

} // namespace ui
