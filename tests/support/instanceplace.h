#pragma once

// The places of the one instance as the tests make them: the variables
// that choose them, set for one case, and folders of another user's, as one
// could make them first in a shared place.

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace instance_testing {

constexpr uid_t Nobody = 65534;

inline bool connectedTo(QLocalSocket& socket, const QString& name)
{
    socket.connectToServer(name);
    return socket.waitForConnected(2000);
}

inline bool closed(const QLocalSocket& socket)
{
    return socket.state() == QLocalSocket::UnconnectedState;
}

// XDG_RUNTIME_DIR, TMPDIR and XDG_CACHE_HOME (by default "cache" in tmp)
// set for one case, put back afterwards.
class Environment {
public:
    Environment(const std::optional<QString>& runtime, const QString& tmp, const QString& cache = {})
    {
        save("XDG_RUNTIME_DIR");
        save("TMPDIR");
        save("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.isEmpty() ? tmp + QStringLiteral("/cache") : cache));
        if (runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*runtime));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
    }
    ~Environment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    void save(const char* name)
    {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

inline QString fallbackIn(const QString& tmp)
{
    return tmp + QStringLiteral("/ostrel-") + QString::number(::getuid());
}

// The place in the home's cache folder.
inline QString homePlaceIn(const QString& cache)
{
    return fallbackIn(cache);
}

// A directory shared as /tmp is: everyone may make folders in it, and only
// their maker may remove them.
inline void makeShared(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 01777), 0);
}

// A folder of another user's, as one could make it first in a shared place.
inline void takeForAnotherUser(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), Nobody, Nobody), 0);
}

} // namespace instance_testing
