#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace platform {

// The notification-area icon of the main window. The window fills the
// icon's record once (Prepare), then adds and deletes the icon as it goes
// to and comes back from the tray. The events on the icon that ask for the
// window back arrive as RestoreRequested: a left double-click, and, where
// the notification area is a StatusNotifierItem host, the item's activation.
// Such a host sends a left click as its only event and never a
// double-click, so there the activation alone is the way back.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop has a notification area at all. Without one an
    // added icon is never seen.
    virtual bool IsAvailable() const = 0;
    // Sets the picture and the tip used by every later Add.
    virtual void Prepare(const QIcon& icon, const QString& strTip) = 0;
    // Changes the tip alone, at once where the icon is present; the
    // picture stays as it is.
    virtual void SetTip(const QString& strTip) = 0;
    // Puts the icon into the notification area. A second Add while the icon
    // is present leaves one icon.
    virtual void Add() = 0;
    // Takes the icon out; does nothing while it is absent.
    virtual void Delete() = 0;
    // Whether the icon is in the notification area now.
    virtual bool IsPresent() const = 0;
    // Whether the icon is shown as a StatusNotifierItem; false on an xembed
    // tray and on Windows.
    virtual bool IsStatusNotifierItem() const = 0;
    // Gives the icon its menu: two entries, strShow asking for the window
    // back (RestoreRequested) and strQuit asking for the end of the run
    // (QuitRequested). Call once, before the first Add.
    virtual void SetMenu(const QString& strShow, const QString& strQuit) = 0;
    // Adds a checkable entry strText to the menu, before strQuit (after
    // SetMenu). Every time the menu opens its check is set to what isOn
    // says then; choosing it calls turn with the state asked for (the
    // opposite of the check shown).
    virtual void AddToggle(const QString& strText, std::function<bool()> isOn, std::function<void(bool)> turn) = 0;
    // A message from the icon, strTitle over strText, as the notification
    // area shows one (a balloon, a desktop notification). Shown only while
    // the icon is present.
    virtual void Notify(const QString& strTitle, const QString& strText) = 0;

signals:
    void RestoreRequested();
    void QuitRequested();
    // The notification area went away (false) or came (back) (true). An icon
    // added while there is none is shown once one comes, if Add is called
    // again then.
    void AvailabilityChanged(bool available);

protected:
    // Passes on one event on the icon with Qt's reason: RestoreRequested
    // when the event asks for the window back, nothing otherwise.
    void Report(QSystemTrayIcon::ActivationReason reason);
};

// The real icon, over QSystemTrayIcon, with its menu as Qt shows one on each
// kind of tray (a pop-up menu on xembed and Windows, an exported D-Bus menu
// on a StatusNotifierItem host). The icon is removed when the object is
// destroyed. Whether Qt shows it as a StatusNotifierItem is asked of the
// session bus once, when it is made. The notification area is watched from
// then on: a StatusNotifierWatcher by its bus name, other trays by asking Qt
// once a second.
std::unique_ptr<TrayIcon> MakeSystemTrayIcon(QObject* parent = nullptr);

} // namespace platform
