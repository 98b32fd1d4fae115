#pragma once

// Private to the single instance: where one user's lock and socket live,
// one form per system (singleinstance_unix.cpp, singleinstance_win.cpp).

#include <QDir>
#include <QString>

namespace platform::instance_place {

// The folder of this user's lock, made when needed; empty when the system
// offers none that other users cannot reach, and then why in whyNone.
QString UserDirectory(QString* whyNone = nullptr);

// The name that the local server listens under for the lock in directory.
QString ServerName(const QDir& directory);

} // namespace platform::instance_place
