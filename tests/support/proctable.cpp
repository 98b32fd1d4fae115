#include "proctable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>

namespace testing_support {

namespace {

QString proc(qint64 pid, const char* entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

int entries(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return -1;
    return int(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace

int ThreadsOf(qint64 pid)
{
    return entries(proc(pid, "task"));
}

int DescriptorsOf(qint64 pid)
{
    return entries(proc(pid, "fd"));
}

int SocketsTo(qint64 pid, quint16 port)
{
    // The socket inodes among the descriptors: links read "socket:[12345]".
    QSet<QByteArray> inodes;
    const QDir fds(proc(pid, "fd"));
    if (!fds.exists())
        return -1;
    for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString name = QFileInfo(fd.symLinkTarget()).fileName();
        if (name.startsWith(QLatin1String("socket:[")))
            inodes.insert(name.mid(8, name.size() - 9).toLatin1());
    }
    // Lines of "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...",
    // addresses as hex "0100007F:1F90".
    QFile table(proc(pid, "net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    table.readLine();
    const QByteArray farEnd = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() > 9 && fields[2].endsWith(farEnd) && inodes.contains(fields[9]))
            ++count;
    }
    return count;
}

} // namespace testing_support
