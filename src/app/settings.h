#pragma once

#include "serveraddress.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <optional>

namespace app {

// Where the settings are kept: application "Tesmarin", section "Ostrel" of
// the per-user settings store (platform/settingsstore.h), one text value per
// key.
inline constexpr QStringView StoreApp = u"Tesmarin";
inline constexpr QStringView StoreSection = u"Ostrel";

// What one stored setting is: its key, the value that holds while the store
// has none, how its stored text reads (nullopt: the text does not read, and
// the default holds) and how a value is written.
template <typename T>
struct SettingKind {
    QStringView key;
    T fallback;
    std::optional<T> (*parse)(QStringView strStored);
    QString (*format)(const T& value);
};

// One key of the store: its text, nullopt when it holds none; and writing it
// out at once (a failed write is not reported).
std::optional<QString> ReadStoredText(QStringView key);
void WriteStoredText(QStringView key, const QString& strValue);

// The signal of a stored setting, apart from its value's type (Qt's signals
// cannot be declared in a template).
class SettingSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // After Load and after Save: the value that holds from now on, whether or
    // not it changed.
    void Changed();
    // After Save, following Changed: blnChanged tells whether the value
    // saved differs from the one before.
    void Saved(bool blnChanged);
};

// A setting of the run and its copy in the settings store.
template <typename T>
class Setting final : public SettingSignals {
public:
    explicit Setting(const SettingKind<T>& kind, QObject* parent = nullptr)
        : SettingSignals(parent)
        , m_kind(kind)
        , m_value(kind.fallback)
    {
    }

    const T& Value() const { return m_value; }
    // Whether the store held a value that reads, at Load; true from the
    // first Save on.
    bool IsStored() const { return m_stored; }

    // Start-up: reads the store. Writes nothing.
    void Load()
    {
        const std::optional<QString> strStored = ReadStoredText(m_kind.key);
        const std::optional<T> value = strStored ? m_kind.parse(*strStored) : std::nullopt;
        m_stored = value.has_value();
        m_value = value.value_or(m_kind.fallback);
        emit Changed();
    }

    // Takes value as the setting and writes it to the store.
    void Save(const T& value)
    {
        const bool blnChanged = !(value == m_value);
        m_value = value;
        m_stored = true;
        WriteStoredText(m_kind.key, m_kind.format(value));
        emit Changed();
        emit Saved(blnChanged);
    }

private:
    const SettingKind<T>& m_kind;
    T m_value;
    bool m_stored = false;
};

// The start-up reading of a stored Replace Port: the text as a decimal number
// (platform::DecimalTextValue). A text that is no such number, or whose value
// is no port (1 to 65535), gives 4443: the invitation carries the port in 16
// bits, and the router would be asked to forward what those bits made of it.
qint32 StoredTextToPort(QStringView strStored);
// The reading of a port typed into the Replace Port dialog: its
// leading-number value (platform::LeadingNumber) when that is a port (1 to
// 65535), nullopt otherwise. The dialog's change check and its OK both ask
// this, so the value stored is the one that was accepted.
std::optional<qint32> TypedTextToPort(QStringView strTyped);
// What a user who typed strTyped is told when TypedTextToPort refuses it:
// what the text reads as, and that a port runs from 1 to 65535. Empty for a
// text that gives a port.
QString TypedPortProblem(QStringView strTyped);
// The reading of a stored on/off text: blanks around it ignored, "1",
// "true", "on" and "yes" are on, "0", "false", "off" and "no" off, in any
// case. Any other text, the empty one included, is off: ForwardPort opens a
// port to the internet, so a text that says neither stays on the closed
// side; KeepRunning then keeps the specified end of the run.
bool StoredTextToSwitch(QStringView strStored);
// ForwardPort's reading: StoredTextToSwitch.
inline bool StoredTextToForwardPort(QStringView strStored)
{
    return StoredTextToSwitch(strStored);
}

// The settings, as kept:
// - ReplacePort: `lngReplacePort`, decimal text; 4443 while none reads.
// - ForwardPort: whether the router forwards the Replace Port, "1" or "0";
//   on while nothing is stored.
// - LoginServer: the login server, "host:port"; the default login server
//   while none reads (an empty text does not read either).
// - KeepRunning: whether closing the window only hides it to the tray, "1"
//   or "0"; off while nothing is stored, so that closing ends the run.
extern const SettingKind<qint32> ReplacePortKind;
extern const SettingKind<bool> ForwardPortKind;
extern const SettingKind<ServerAddress> LoginServerKind;
extern const SettingKind<bool> KeepRunningKind;

using ReplacePortSetting = Setting<qint32>;
using ForwardPortSetting = Setting<bool>;
using LoginServerSetting = Setting<ServerAddress>;
using KeepRunningSetting = Setting<bool>;

// The settings of the program, read the same way with a window and without:
// the stored ones, and the login server the environment may set for
// the run over the stored one.
class Settings {
public:
    explicit Settings(LoginOverride loginOverride = {});

    ReplacePortSetting& ReplacePort() { return m_replacePort; }
    ForwardPortSetting& ForwardPort() { return m_forwardPort; }
    LoginServerSetting& LoginServer() { return m_loginServer; }
    KeepRunningSetting& KeepRunning() { return m_keepRunning; }
    const ReplacePortSetting& ReplacePort() const { return m_replacePort; }
    const ForwardPortSetting& ForwardPort() const { return m_forwardPort; }
    const LoginServerSetting& LoginServer() const { return m_loginServer; }
    const KeepRunningSetting& KeepRunning() const { return m_keepRunning; }

    // What OSTREL_LOGIN_HOST and OSTREL_LOGIN_PORT set (the application hands
    // it in from the environment; a test may set another).
    void SetLoginOverride(const LoginOverride& loginOverride) { m_loginOverride = loginOverride; }
    // Whether OSTREL_LOGIN_HOST or OSTREL_LOGIN_PORT set the login server.
    bool LoginServerOverridden() const { return m_loginOverride.IsSet(); }
    // What the relay uses: the stored login server with the override applied.
    ServerAddress LoginServerInForce() const { return WithOverride(m_loginServer.Value(), m_loginOverride); }
    // Whether the user still has to choose the login server: the store holds
    // none that reads and the environment overrides nothing. False from the
    // first Save on.
    bool LoginServerNeedsChoosing() const { return !m_loginServer.IsStored() && !LoginServerOverridden(); }

    // Start-up: reads every setting from the store, each telling Changed.
    void Load();

private:
    LoginOverride m_loginOverride;
    ReplacePortSetting m_replacePort{ReplacePortKind};
    ForwardPortSetting m_forwardPort{ForwardPortKind};
    LoginServerSetting m_loginServer{LoginServerKind};
    KeepRunningSetting m_keepRunning{KeepRunningKind};
};

} // namespace app
