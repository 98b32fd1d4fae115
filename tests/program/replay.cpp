#include "replay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <tuple>

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::RecordedFrame;
using testing_support::RecordedStream;
using testing_support::waitFor;

namespace replay {

namespace {

// The ports of the recordings: the relay listened on 51900 to 51904, the
// service on 5190.
constexpr quint16 RecordedBase = 51900;
constexpr quint16 RecordedService = 5190;

int num(const QByteArray& f, qsizetype at, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 256 + uchar(f.at(at + i));
    return v;
}

QByteArray be16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char((v >> 8) & 0xFF);
    b[1] = char(v & 0xFF);
    return b;
}

bool isSnac(const QByteArray& f, int family, int subtype)
{
    return f.size() >= 16 && uchar(f.at(0)) == 0x2A && f.at(1) == 2 && num(f, 6, 2) == family &&
           num(f, 8, 2) == subtype;
}

// "17/3", "1/5" for a SNAC (hex, as the listings write them), "ch4" else.
QString kindOf(const QByteArray& f)
{
    if (f.size() >= 16 && f.at(1) == 2)
        return QString::number(num(f, 6, 2), 16) + QLatin1Char('/') + QString::number(num(f, 8, 2), 16);
    return QStringLiteral("ch") + QString::number(f.size() > 1 ? int(uchar(f.at(1))) : -1);
}

struct Field {
    qsizetype at;
    int type;
    QByteArray value;
};

// The TLVs from offset from (0-based) on, as long as a whole header is left.
std::vector<Field> fields(const QByteArray& f, qsizetype from)
{
    std::vector<Field> out;
    while (from >= 0 && from + 4 <= f.size()) {
        const int length = num(f, from + 2, 2);
        out.push_back({from, num(f, from, 2), f.mid(from + 4, length)});
        from += 4 + length;
    }
    return out;
}

QByteArray valueOf(const std::vector<Field>& chain, int type)
{
    for (const Field& t : chain)
        if (t.type == type)
            return t.value;
    return {};
}

// Where the TLVs that may hold a server address begin (0-based), or -1:
// the sign-on reply of SNAC 17/3 and of FLAP channel 4, and the service
// redirect, whose TLVs follow the SNAC header unless the flags announce a
// block of their own in front of them.
qsizetype addressChain(const QByteArray& f)
{
    if (isSnac(f, 0x17, 3))
        return 16;
    if (isSnac(f, 1, 5))
        return (num(f, 10, 2) & 0x8000) ? 18 + num(f, 16, 2) : 16;
    if (f.size() > 6 && f.at(1) == 4)
        return 6;
    return -1;
}

// The frame with the value of its k-th type-5 TLV replaced by value(k), TLV
// and FLAP lengths to match.
QByteArray withAddresses(const QByteArray& f, qsizetype chain, const std::function<QByteArray(int)>& value)
{
    QByteArray out = f.left(chain);
    qsizetype end = chain;
    int k = 0;
    for (const Field& t : fields(f, chain)) {
        if (t.type == 5) {
            const QByteArray v = value(k++);
            out += be16(5) + be16(int(v.size())) + v;
        } else {
            out += f.mid(t.at, 4 + t.value.size());
        }
        end = t.at + 4 + t.value.size();
    }
    out += f.mid(end);
    out.replace(4, 2, be16(int(out.size()) - 6));
    return out;
}

// The cookie that a client's first frame (FLAP channel 1) presents.
QByteArray presentedCookie(const std::vector<RecordedFrame>& frames)
{
    if (frames.empty() || frames.front().bytes.size() < 10 || frames.front().bytes.at(1) != 1)
        return {};
    return valueOf(fields(frames.front().bytes, 10), 6);
}

QString loopback(qint32 port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

std::vector<QByteArray> cutFrames(const QByteArray& bytes)
{
    std::vector<QByteArray> out;
    qsizetype at = 0;
    while (bytes.size() - at >= 6) {
        const qsizetype size = 6 + num(bytes, at + 4, 2);
        if (bytes.size() - at < size)
            break;
        out.push_back(bytes.mid(at, size));
        at += size;
    }
    if (at < bytes.size())
        out.push_back(bytes.mid(at));
    return out;
}

// A fake service whose address is as long as the recorded one: a port of
// as many digits, so that the frame the fake plays differs from the
// recorded one in those digits only, and the program's rewrite changes the
// address's length as it did for the recorded service.
std::unique_ptr<FakeServer> fakeLike(const QByteArray& recorded)
{
    const qsizetype digits = recorded.size() - recorded.lastIndexOf(':') - 1;
    if (recorded.lastIndexOf(':') >= 0 && digits >= 4 && digits <= 5) {
        // Apart from the program's ports (20000 and up, see findListenBase)
        // and the system's ephemeral ones.
        const int low = digits == 4 ? 1024 : 10000;
        const int span = digits == 4 ? 9999 - 1024 : 19999 - 10000;
        static int turn = 0;
        const int start = int((QCoreApplication::applicationPid() * 7919 + 13 * turn++) % span);
        for (int i = 0; i < 400; ++i) {
            auto fake = std::make_unique<FakeServer>(quint16(low + (start + 61 * i) % span));
            if (fake->port() != 0)
                return fake;
        }
    }
    return std::make_unique<FakeServer>();
}

// The runs of bytes in which b differs from a, as "11 5b -> 15 be", when
// both are as long; else their lengths.
QString difference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return QStringLiteral("%1 bytes -> %2 bytes").arg(a.size()).arg(b.size());
    QStringList runs;
    for (qsizetype i = 0; i < a.size();) {
        if (a.at(i) == b.at(i)) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < a.size() && a.at(j) != b.at(j))
            ++j;
        runs << QString::fromLatin1(a.mid(i, j - i).toHex(' ') + " -> " + b.mid(i, j - i).toHex(' '));
        i = j;
    }
    return runs.join(QStringLiteral(", "));
}

bool unforeseen(const QString& line)
{
    return line.startsWith(QStringLiteral("Direct Connect Requested on Port "));
}

} // namespace

QString capturesDir()
{
    const QString fromEnv = qEnvironmentVariable("OSTREL_CAPTURES");
    return fromEnv.isEmpty() ? QStringLiteral(OSTREL_CAPTURES_DIR) : fromEnv;
}

struct Replayer::Redirect {
    QByteArray cookie;
    QString name;
    bool monitored = false;
    int slot = 0;
    FakeServer* fake = nullptr;
    qint32 localPort = 0;  // from the reply as the client got it
    bool used = false;
};

struct Replayer::Session {
    QString name;
    bool login = false;
    bool monitored = false;
    QByteArray cookie;
    // What the client writes and what must reach the service for it, index
    // by index; what the service writes and what the client got then.
    std::vector<RecordedFrame> clientFrames, upFrames, serverFrames, downFrames;
    int openPacket = 0;
    int closePacket = 0;
    bool clientCloses = false;

    std::unique_ptr<Client> client;
    FakeServer* fake = nullptr;
    int conn = -1;
    int channel = 0;
    bool open = false;
    bool closed = false;
    std::size_t record = 0;  // its place in the result's connections
    QByteArray clientWrote, serviceWrote;
};

Replayer::Replayer(const QByteArray& settings)
    : m_program(std::make_unique<testing_support::Program>(m_login.port()))
{
    m_program->writeSettings(settings);
}

Replayer::~Replayer() = default;

bool Replayer::start()
{
    if (!m_program->start())
        return false;
    m_expectedLog << QStringLiteral("Sockets Listening");
    return true;
}

int Replayer::takeChannel()
{
    int n = 1;
    while (m_channels.count(n))
        ++n;
    m_channels.insert(n);
    return n;
}

QStringList Replayer::writtenLog() const
{
    QStringList out;
    for (const QString& line : m_program->logLines())
        if (!unforeseen(line))
            out << line;
    return out;
}

bool Replayer::waitForLog()
{
    return waitFor([&] { return writtenLog().size() >= m_expectedLog.size(); });
}

Result Replayer::play(const QString& name)
{
    Result result;
    result.capture = name;
    const QDir dir(capturesDir());
    const testing_support::Recording rec = testing_support::readRecording(dir.filePath(name + QStringLiteral(".pcap")));
    QString listingError;
    const auto listing = testing_support::readListing(dir.filePath(name + QStringLiteral(".frames.txt")), &listingError);
    if (!rec.error.isEmpty() || !listingError.isEmpty() || listing.empty()) {
        ADD_FAILURE() << name.toStdString() << ": " << rec.error.toStdString() << listingError.toStdString();
        return result;
    }

    // The side of each stream, as the listing names its legs: between the
    // client and the relay, between the relay and the service, or direct.
    std::map<int, QString> sideOf;
    for (const auto& line : listing) {
        if (line.leg == QStringLiteral("direct"))
            sideOf[line.stream] = line.leg;
        else if (line.leg.contains(QStringLiteral("client")))
            sideOf[line.stream] = QStringLiteral("client");
        else if (line.leg.contains(QStringLiteral("service")))
            sideOf[line.stream] = QStringLiteral("service");
    }
    std::vector<const RecordedStream*> toRelay, toService, direct;
    for (const RecordedStream& s : rec.streams) {
        const QString side = sideOf.count(s.index) ? sideOf[s.index] : QString();
        if (side == QStringLiteral("client") && s.out.toPort >= RecordedBase && s.out.toPort <= RecordedBase + 4)
            toRelay.push_back(&s);
        else if (side == QStringLiteral("service") && s.out.toPort == RecordedService)
            toService.push_back(&s);
        else if (side == QStringLiteral("direct") && s.out.toPort == RecordedService)
            direct.push_back(&s);
    }
    if (toRelay.size() != toService.size()) {
        ADD_FAILURE() << name.toStdString() << ": " << toRelay.size() << " client connections to the relay but "
                      << toService.size() << " from it";
        return result;
    }

    std::vector<std::unique_ptr<Session>> sessions;
    std::set<QByteArray> serviceCookies;
    // The client's connections through the relay: the k-th to the relay
    // went on as the k-th from it.
    for (std::size_t k = 0; k < toRelay.size(); ++k) {
        const RecordedStream& in = *toRelay[k];
        const RecordedStream& up = *toService[k];
        auto s = std::make_unique<Session>();
        s->login = in.out.toPort == RecordedBase;
        s->name = s->login ? QStringLiteral("login") : QStringLiteral("BOS");
        s->monitored = true;
        s->clientFrames = in.out.frames;
        s->upFrames = up.out.frames;
        s->serverFrames = up.back.frames;
        s->downFrames = in.back.frames;
        s->cookie = presentedCookie(s->clientFrames);
        s->openPacket = in.openPacket;
        const auto fin = [](const testing_support::RecordedFlow& f) { return f.finPacket ? f.finPacket : INT_MAX; };
        const int clientFin = fin(in.out);
        const int serverFin = fin(up.back);
        // The recorded relay ended its connections itself when it was quit:
        // what came after that never went through, and the replay leaves the
        // connection open until the recording ends.
        const int relayFin = std::min(fin(in.back), fin(up.out));
        const int firstFin = std::min(clientFin, serverFin);
        if (firstFin < relayFin) {
            s->closePacket = firstFin;
            s->clientCloses = clientFin < serverFin;
        }
        const auto before = [](std::vector<RecordedFrame>& frames, int packet) {
            frames.erase(std::remove_if(frames.begin(), frames.end(),
                                        [&](const RecordedFrame& f) { return f.packet > packet; }),
                         frames.end());
        };
        before(s->clientFrames, relayFin);
        before(s->serverFrames, relayFin);
        if (s->clientFrames.size() != s->upFrames.size() || s->serverFrames.size() != s->downFrames.size()) {
            ADD_FAILURE() << name.toStdString() << ": stream " << in.index << " and stream " << up.index
                          << " do not carry the same frames";
            return result;
        }
        for (const RecordedFrame& f : s->serverFrames)
            if (isSnac(f.bytes, 1, 5))
                serviceCookies.insert(valueOf(fields(f.bytes, addressChain(f.bytes)), 6));
        sessions.push_back(std::move(s));
    }
    // The client's connections that went to the service directly, each to
    // a service that a redirect on its own connection named.
    for (const RecordedStream* d : direct) {
        const QByteArray cookie = presentedCookie(d->out.frames);
        if (cookie.isEmpty() || !serviceCookies.count(cookie))
            continue;  // another user's connection
        auto s = std::make_unique<Session>();
        s->monitored = false;
        s->cookie = cookie;
        s->clientFrames = s->upFrames = d->out.frames;
        s->serverFrames = s->downFrames = d->back.frames;
        s->openPacket = d->openPacket;
        const int clientFin = d->out.finPacket ? d->out.finPacket : INT_MAX;
        const int serverFin = d->back.finPacket ? d->back.finPacket : INT_MAX;
        s->closePacket = std::min(clientFin, serverFin) == INT_MAX ? 0 : std::min(clientFin, serverFin);
        s->clientCloses = clientFin < serverFin;
        sessions.push_back(std::move(s));
    }

    // Everything in the recorded order.
    enum class Step { Open, ClientFrame, ServerFrame, Close };
    struct Event {
        int packet;
        int order;
        Step kind;
        Session* s;
        std::size_t i;
    };
    std::vector<Event> events;
    for (const auto& s : sessions) {
        events.push_back({s->openPacket, -1, Step::Open, s.get(), 0});
        for (std::size_t i = 0; i < s->clientFrames.size(); ++i)
            events.push_back({s->clientFrames[i].packet, s->clientFrames[i].order, Step::ClientFrame, s.get(), i});
        for (std::size_t i = 0; i < s->serverFrames.size(); ++i)
            events.push_back({s->serverFrames[i].packet, s->serverFrames[i].order, Step::ServerFrame, s.get(), i});
        if (s->closePacket)
            events.push_back({s->closePacket, INT_MAX, Step::Close, s.get(), 0});
    }
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return std::tie(a.packet, a.order) < std::tie(b.packet, b.order); });

    std::vector<Redirect> redirects;
    const qint32 base = m_program->base;

    const auto finish = [&](Session& s) {
        Connection& c = result.connections[s.record];
        c.toClient = s.client->data;
        c.toService = s.fake->received(s.conn);
        c.fromClient = s.clientWrote;
        c.fromService = s.serviceWrote;
        m_expectedLog << QStringLiteral("Channel #%1 Terminated").arg(s.channel);
        m_channels.erase(s.channel);
        s.closed = true;
    };
    const auto closeFromClient = [&](Session& s) {
        s.client->socket.disconnectFromHost();
        const bool gone = waitFor([&] { return s.fake->conn(s.conn)->state() == QAbstractSocket::UnconnectedState; });
        EXPECT_TRUE(gone) << s.name.toStdString() << ": the program kept the service's end open";
        finish(s);
        return gone;
    };

    for (const Event& ev : events) {
        Session& s = *ev.s;
        const std::string where = (name + QStringLiteral(", ") + s.name).toStdString();
        if (s.closed)
            continue;
        if (ev.kind == Step::Open) {
            qint32 port = base;
            s.fake = &m_login;
            if (!s.login) {
                auto r = std::find_if(redirects.begin(), redirects.end(),
                                      [&](const Redirect& x) { return !x.used && x.cookie == s.cookie; });
                if (r == redirects.end()) {
                    ADD_FAILURE() << where << ": the client connects (packet " << ev.packet
                                  << ") with a cookie that no reply gave it";
                    return result;
                }
                // The replies handed out after this one and before the client followed it.
                result.mostGivenSince = std::max(result.mostGivenSince, int(redirects.end() - r) - 1);
                r->used = true;
                s.name = r->name;
                port = r->localPort;
                s.fake = r->fake;
                s.monitored = r->monitored;
            }
            const int before = s.fake->count();
            s.client = std::make_unique<Client>(quint16(port));
            if (!waitFor([&] {
                    return s.fake->count() > before && s.client->socket.state() == QAbstractSocket::ConnectedState;
                })) {
                ADD_FAILURE() << name.toStdString() << ", " << s.name.toStdString() << ": the connection to port "
                              << port << " did not reach the server its reply named";
                return result;
            }
            s.conn = before;
            s.open = true;
            s.channel = takeChannel();
            m_expectedLog << QStringLiteral("Channel #%1 Created").arg(s.channel);
            Connection c;
            c.name = s.name;
            c.localPort = port;
            c.monitored = s.monitored;
            c.cookie = s.cookie;
            s.record = result.connections.size();
            result.connections.push_back(c);
        } else if (ev.kind == Step::ClientFrame) {
            const QByteArray& written = s.clientFrames[ev.i].bytes;
            const QByteArray& want = s.upFrames[ev.i].bytes;
            QByteArray& got = s.fake->received(s.conn);
            const qsizetype before = got.size();
            s.client->socket.write(written);
            s.clientWrote += written;
            if (!waitFor([&] { return got.size() >= before + want.size(); })) {
                ADD_FAILURE() << where << ": client frame " << ev.i << " (" << kindOf(written).toStdString()
                              << ", packet " << ev.packet << ") did not reach the service whole";
                return result;
            }
            if (got.mid(before) != want) {
                ADD_FAILURE() << where << ": client frame " << ev.i << " (" << kindOf(written).toStdString()
                              << ", packet " << ev.packet << ") reached the service as "
                              << got.mid(before).toHex(' ').toStdString() << "\n  recorded "
                              << want.toHex(' ').toStdString();
                return result;
            }
            ++result.clientFrames;
            ++result.connections[s.record].clientFrames;
            if (ev.i == 0 && !s.cookie.isEmpty())
                result.connections[s.record].cookieArrived = presentedCookie({{0, 0, got.mid(before)}}) == s.cookie;
            if (want != written) {
                ++result.clientFramesChanged;
                ++result.changes[QStringLiteral("client %1: %2").arg(kindOf(written), difference(written, want))];
                // The relay of the recording put the Replace Port in place
                // of 4443 (bytes 11 5B of a port TLV, 15 BE for 5566).
                if (isSnac(written, 4, 6) && written.contains(QByteArray::fromHex("00050002115b")))
                    m_expectedLog << QStringLiteral("DC Requested on Port 4443 (Changed to 5566)");
            }
        } else if (ev.kind == Step::ServerFrame) {
            QByteArray played = s.serverFrames[ev.i].bytes;
            QByteArray want = s.downFrames[ev.i].bytes;
            std::vector<std::size_t> made;
            const qsizetype chain = s.monitored ? addressChain(played) : -1;
            if (chain >= 0) {
                const std::vector<Field> chainFields = fields(played, chain);
                const QByteArray cookie = valueOf(chainFields, 6);
                const bool service = isSnac(played, 1, 5);
                std::vector<QByteArray> towardsFakes;
                std::vector<QByteArray> local;
                for (const Field& t : chainFields) {
                    if (t.type != 5)
                        continue;
                    Redirect r;
                    r.cookie = cookie;
                    r.monitored = !service;
                    // TLV 0x0D of a redirect names the service's family.
                    const QByteArray family = valueOf(chainFields, 0x0D);
                    r.name = !service ? QStringLiteral("BOS")
                             : family.size() == 2
                                 ? QStringLiteral("service 0x%1").arg(num(family, 0, 2), 4, 16, QLatin1Char('0'))
                                 : QStringLiteral("service");
                    r.slot = m_nextSlot;
                    m_nextSlot = m_nextSlot % 4 + 1;
                    m_fakes.push_back(fakeLike(t.value));
                    r.fake = m_fakes.back().get();
                    towardsFakes.push_back(r.fake->address().toLatin1());
                    local.push_back(loopback(base + r.slot).toLatin1());
                    result.slotsTaken.push_back(r.slot);
                    ++result.changes[QStringLiteral("%1: TLV 5 %2 -> 127.0.0.1:%3 (slot %4)")
                                         .arg(kindOf(played), QString::fromLatin1(t.value))
                                         .arg(RecordedBase + r.slot)
                                         .arg(r.slot)];
                    m_expectedLog << (service ? QStringLiteral("Incoming New Service Request")
                                              : QStringLiteral("Redirecting to BOS Server"));
                    made.push_back(redirects.size());
                    redirects.push_back(r);
                }
                if (!made.empty()) {
                    played = withAddresses(played, chain, [&](int k) { return towardsFakes.at(std::size_t(k)); });
                    want = withAddresses(want, addressChain(want), [&](int k) { return local.at(std::size_t(k)); });
                }
            }
            if (s.monitored && isSnac(played, 1, 0x0F) && played.size() > 17) {
                for (const Field& t : fields(played, 21 + uchar(played.at(16))))
                    if (t.type == 0x0A && t.value.size() == 4)
                        m_expectedLog << QStringLiteral("Determined IP Address: %1.%2.%3.%4")
                                             .arg(uchar(t.value[0]))
                                             .arg(uchar(t.value[1]))
                                             .arg(uchar(t.value[2]))
                                             .arg(uchar(t.value[3]));
            }
            const qsizetype before = s.client->data.size();
            s.fake->conn(s.conn)->write(played);
            s.serviceWrote += played;
            if (!waitFor([&] { return s.client->data.size() >= before + want.size(); })) {
                ADD_FAILURE() << where << ": server frame " << ev.i << " (" << kindOf(played).toStdString()
                              << ", packet " << ev.packet << ") did not reach the client whole";
                return result;
            }
            const QByteArray got = s.client->data.mid(before);
            if (got != want) {
                ADD_FAILURE() << where << ": server frame " << ev.i << " (" << kindOf(played).toStdString()
                              << ", packet " << ev.packet << ") reached the client as " << got.toHex(' ').toStdString()
                              << "\n  owed " << want.toHex(' ').toStdString();
                return result;
            }
            ++result.serverFrames;
            ++result.connections[s.record].serverFrames;
            // The client goes where the reply it got says.
            int k = 0;
            for (const Field& t : fields(got, addressChain(got))) {
                if (t.type != 5 || k >= int(made.size()))
                    continue;
                redirects[made[std::size_t(k++)]].localPort = QString::fromLatin1(t.value).section(QLatin1Char(':'), 1).toInt();
            }
        } else {
            if (s.clientCloses) {
                if (!closeFromClient(s))
                    return result;
            } else {
                s.fake->conn(s.conn)->disconnectFromHost();
                if (!waitFor([&] { return s.client->closed; })) {
                    ADD_FAILURE() << where << ": the program kept the client's end open after the service hung up";
                    return result;
                }
                finish(s);
            }
        }
    }
    // The connections still open when the recording ended: the client hangs up.
    for (const auto& s : sessions)
        if (s->open && !s->closed && !closeFromClient(*s))
            return result;
    return result;
}

namespace {

// The packets of a pcap file that tshark reads as AIM, and those it calls
// malformed or marks with an expert error, with its message.
struct Verdict {
    QString error;
    int dissected = 0;
    std::vector<std::pair<int, QString>> flagged;
};

Verdict askTshark(const QString& tshark, const QString& pcapPath)
{
    Verdict v;
    const auto run = [&](const QString& filter, const QStringList& fields, QByteArray& out) {
        QStringList args = {QStringLiteral("-n"), QStringLiteral("-r"), pcapPath,
                            QStringLiteral("-d"), QStringLiteral("tcp.port==51900-51904,aim"),
                            QStringLiteral("-d"), QStringLiteral("tcp.port==5190,aim"),
                            QStringLiteral("-Y"), filter, QStringLiteral("-T"), QStringLiteral("fields"),
                            QStringLiteral("-E"), QStringLiteral("occurrence=f")};
        for (const QString& f : fields)
            args << QStringLiteral("-e") << f;
        QProcess p;
        p.start(tshark, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            v.error = QStringLiteral("tshark failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        out = p.readAllStandardOutput();
        return true;
    };
    QByteArray dissected;
    if (!run(QStringLiteral("aim"), {QStringLiteral("frame.number")}, dissected))
        return v;
    v.dissected = int(dissected.count('\n'));
    QByteArray flagged;
    // Severity 0x00800000 is an error; a malformed packet is one too.
    if (!run(QStringLiteral("_ws.malformed || _ws.expert.severity >= 0x00800000"),
             {QStringLiteral("frame.number"), QStringLiteral("_ws.expert.message")}, flagged))
        return v;
    for (const QByteArray& line : flagged.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QString text = QString::fromUtf8(line);
        v.flagged.emplace_back(text.section(QLatin1Char('\t'), 0, 0).toInt(), text.section(QLatin1Char('\t'), 1));
    }
    return v;
}

} // namespace

DissectorReport dissect(const std::vector<Result>& results, qint32 base, const QString& pcapPath)
{
    DissectorReport report;
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty()) {
        report.error = QStringLiteral("tshark is not installed");
        return report;
    }
    // What the program wrote, and beside it what it was given: the client's
    // and the service's own frames, for the dissector's view of them.
    testing_support::SegmentWriter written, given;
    std::map<int, QByteArray> writtenFrames, givenFrames;
    quint16 nextPort = 40000;
    for (const Result& r : results) {
        for (const Connection& c : r.connections) {
            const quint16 clientPort = nextPort++;
            const quint16 relayPort = nextPort++;
            const quint16 local = quint16(RecordedBase + (c.localPort - base));
            const int toClient = written.open(clientPort, local);
            for (const QByteArray& f : cutFrames(c.toClient))
                writtenFrames[written.send(toClient, f, true)] = f;
            const int toService = written.open(relayPort, RecordedService);
            for (const QByteArray& f : cutFrames(c.toService))
                writtenFrames[written.send(toService, f)] = f;
            const int fromClient = given.open(clientPort, local);
            for (const QByteArray& f : cutFrames(c.fromClient))
                givenFrames[given.send(fromClient, f)] = f;
            const int fromService = given.open(relayPort, RecordedService);
            for (const QByteArray& f : cutFrames(c.fromService))
                givenFrames[given.send(fromService, f, true)] = f;
        }
    }
    report.frames = int(writtenFrames.size());
    const QString givenPath = pcapPath + QStringLiteral(".given.pcap");
    if (!written.save(pcapPath) || !given.save(givenPath)) {
        report.error = QStringLiteral("cannot write ") + pcapPath;
        return report;
    }
    const Verdict onWritten = askTshark(tshark, pcapPath);
    const Verdict onGiven = askTshark(tshark, givenPath);
    if (!onWritten.error.isEmpty() || !onGiven.error.isEmpty()) {
        report.error = onWritten.error + onGiven.error;
        return report;
    }
    report.dissected = onWritten.dissected;
    std::set<std::pair<QByteArray, QString>> givenFlagged;
    for (const auto& [packet, what] : onGiven.flagged)
        givenFlagged.insert({givenFrames[packet], what});
    for (const auto& [packet, what] : onWritten.flagged) {
        DissectorComplaint c;
        c.packet = packet;
        c.what = what;
        const QByteArray f = writtenFrames.count(packet) ? writtenFrames[packet] : QByteArray();
        c.channel = f.size() > 1 ? uchar(f.at(1)) : -1;
        if (f.size() >= 10 && c.channel == 2) {
            c.family = num(f, 6, 2);
            c.subtype = num(f, 8, 2);
        }
        c.asGiven = givenFlagged.count({f, what}) > 0;
        report.complaints.push_back(c);
    }
    return report;
}

} // namespace replay
