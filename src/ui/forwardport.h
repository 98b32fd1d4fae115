#pragma once

#include <QObject>
#include <QStringView>

namespace ui {

// Where the router setting is kept: beside the Replace Port, key
// "ForwardPort", as "1" (on) or "0" (off).
inline constexpr QStringView ForwardPortKey = u"ForwardPort";
inline constexpr bool DefaultForwardPort = true;

// Whether the Replace Port is forwarded on the router automatically, and its
// copy in the settings store.
class ForwardPortSetting : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool Value() const { return blnForwardPort; }

    // Start-up: reads the store. "0" is off, "1" on; nothing stored, or any
    // other text, reads as on. Writes nothing.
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
