#include "router_properties.h"

#include "platform/httpfetch.h"
#include "platform/natpmpclient.h"
#include "platform/upnpclient.h"
#include "router/addressrules.h"
#include "router/maprules.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace fuzzcheck {

namespace {

using Failures = std::vector<std::string>;

// The checks read the bytes with their own helpers, not the code under test.
unsigned byteAt(const QByteArray& s, qsizetype i) { return static_cast<unsigned char>(s[i]); }
unsigned be16(const QByteArray& s, qsizetype i) { return byteAt(s, i) << 8 | byteAt(s, i + 1); }
quint32 be32(const QByteArray& s, qsizetype i) { return quint32(be16(s, i)) << 16 | be16(s, i + 2); }

void expect(Failures& failures, bool holds, const std::string& what)
{
    if (!holds)
        failures.push_back(what);
}

// Every range in the rule, by its first bytes, written apart from the code.
bool publicByOctets(quint32 a)
{
    const unsigned o1 = a >> 24, o2 = (a >> 16) & 0xFF;
    if (o1 == 0 || o1 == 10 || o1 == 127 || o1 >= 224)
        return false;
    if (o1 == 100 && o2 >= 64 && o2 <= 127)
        return false;
    if ((o1 == 169 && o2 == 254) || (o1 == 172 && o2 >= 16 && o2 <= 31) || (o1 == 192 && o2 == 168))
        return false;
    return true;
}

// Four groups of 1-3 ASCII digits, each at most 255, and nothing else.
std::optional<quint32> dottedByHand(const QString& text)
{
    quint32 value = 0;
    int groups = 0;
    int digits = 0;
    unsigned group = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const QChar c = end ? QChar(u'.') : text[i];
        if (c == u'.') {
            if (digits == 0 || group > 255)
                return std::nullopt;
            value = (value << 8) | group;
            ++groups;
            digits = 0;
            group = 0;
        } else if (c >= u'0' && c <= u'9' && digits < 3) {
            group = group * 10 + unsigned(c.unicode() - u'0');
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    return groups == 4 ? std::optional(value) : std::nullopt;
}

// What an AddPortMapping result and the table's entry come to. flags bits
// 1-3 pick the result, bit 4 makes the table unreadable; the entry's fields
// are the bytes split at NUL: client, port, enabled, lease.
void checkUpnpMapping(Failures& failures, std::uint8_t flags, const QByteArray& bytes)
{
    static constexpr int Results[] = {0, 718, 725, 606, 714, 0, 718, -3};
    const int result = Results[(flags >> 1) & 7];
    const bool unreadable = flags & 16;
    const QList<QByteArray> parts = bytes.split('\0');
    platform::UpnpClient::MappingEntry entry;
    entry.internalClient = QString::fromLatin1(parts.value(0));
    entry.internalPort = QString::fromLatin1(parts.value(1));
    entry.enabled = QString::fromLatin1(parts.value(2));
    entry.leaseDuration = QString::fromLatin1(parts.value(3));
    const QString lan = QStringLiteral("192.168.1.20");
    int reads = 0;
    const auto readBack = [&]() -> std::optional<platform::UpnpClient::MappingEntry> {
        ++reads;
        return unreadable ? std::nullopt : std::optional(entry);
    };
    const router::MapAnswer judged = router::JudgeUpnpMapping(result, 3600, readBack, lan, 4443);
    const bool ours = !unreadable && router::EntryIsOurs(entry, lan, 4443);
    using router::MapOutcome;
    expect(failures, reads == ((result == 0 || result == 718) ? 1 : 0),
           "a success or a conflict believed without reading the table, or another read");
    expect(failures, (judged.outcome == MapOutcome::Forwarded) == ((result == 0 || result == 718) && ours),
           "an entry taken as ours that the table does not show leading here, or ours refused");
    if (result == 718 && !ours)
        expect(failures, judged.outcome == MapOutcome::InUse, "another computer's entry was not left to it");
    if (result < 0)
        expect(failures, judged.outcome == MapOutcome::NoRouter, "no answer was taken for an answer");
    if (result > 0 && result != 718)
        expect(failures, judged.outcome == MapOutcome::Refused, "an error code was taken for something else");
    if (judged.outcome == MapOutcome::Forwarded) {
        if (const auto renewal = router::RenewAfter(judged.lease, 3600))
            expect(failures, *renewal >= std::chrono::milliseconds(router::ShortestRenewal)
                                 && *renewal <= std::chrono::milliseconds(std::chrono::seconds(1800)),
                   "a renewal sooner than the bound or later than half the lease asked");
    }
}

} // namespace

std::vector<std::string> CheckNatPmpInput(const std::uint8_t* data, std::size_t size)
{
    Failures failures;
    if (size < 3)
        return failures;
    namespace natpmp = platform::natpmp;
    natpmp::Request request;
    request.opcode = (data[0] & 1) ? natpmp::OpMapTcp : natpmp::OpPublicAddress;
    request.privatePort = quint16(data[1] << 8 | data[2]);
    const QByteArray datagram(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    const auto answer = natpmp::ParseAnswer(request, datagram);
    if (!answer)
        return failures;
    const qsizetype whole = request.opcode == natpmp::OpPublicAddress ? 12 : 16;
    const qsizetype n = datagram.size();
    expect(failures, n == whole || n == 8, "an answer of " + std::to_string(n) + " bytes was taken");
    if (n < 8)
        return failures;
    expect(failures, byteAt(datagram, 0) == 0, "an answer of another version was taken");
    expect(failures, byteAt(datagram, 1) == 128u + request.opcode, "an answer to another opcode was taken");
    expect(failures, answer->resultCode == be16(datagram, 2), "the result code is not the datagram's");
    expect(failures, answer->epoch == be32(datagram, 4), "the epoch is not the datagram's");
    if (n == 8) {
        expect(failures, answer->resultCode != 0, "a success without its fields was taken");
        return failures;
    }
    if (request.opcode == natpmp::OpPublicAddress) {
        expect(failures, answer->publicAddress == be32(datagram, 8), "the address is not the datagram's");
    } else {
        expect(failures, be16(datagram, 8) == request.privatePort, "an answer for another private port was taken");
        expect(failures, answer->mappedPublicPort == be16(datagram, 10), "the public port is not the datagram's");
        expect(failures, answer->lifetime == be32(datagram, 12), "the lifetime is not the datagram's");
    }
    // The same bytes asked as the other request are never its answer too.
    natpmp::Request other = request;
    other.opcode = request.opcode == natpmp::OpMapTcp ? natpmp::OpPublicAddress : natpmp::OpMapTcp;
    expect(failures, !natpmp::ParseAnswer(other, datagram), "one datagram answers two opcodes");

    // The restart rule: an epoch that kept pace never says restart; one
    // that went back by more than 2 s always does.
    const quint32 epoch = answer->epoch;
    const std::chrono::seconds elapsed{request.privatePort};
    expect(failures, !router::EpochShowsRestart(epoch, epoch, std::chrono::seconds(0)), "an unchanged epoch says restart");
    if (epoch <= 0xFFFFFFFFu - 0x10000u)
        expect(failures, !router::EpochShowsRestart(epoch, epoch + quint32(elapsed.count()), elapsed),
               "an epoch that kept pace says restart");
    if (epoch >= 3)
        expect(failures, router::EpochShowsRestart(epoch, epoch - 3, elapsed), "an epoch that went back says nothing");

    if (request.opcode != natpmp::OpMapTcp) {
        if (answer->resultCode != 0)
            return failures;
        // The same datagram as the gateway's announcement, elapsed after its
        // last word with this epoch and address: one that keeps pace and
        // names the same address never tells of a change, whether it is a
        // repeat (the same epoch, within 2 s) or later; one whose epoch went
        // back, or whose address moved, always does.
        const quint32 address = answer->publicAddress;
        for (const std::chrono::seconds repeat : {std::chrono::seconds(0), std::chrono::seconds(2)}) {
            expect(failures, !router::AnnouncementShowsChange(epoch, repeat, address, epoch, address),
                   "a repeated announcement tells of a change");
            expect(failures, !router::AnnouncementShowsChange(epoch, repeat, std::nullopt, epoch, address),
                   "a repeated announcement tells of a change before any address was known");
        }
        if (epoch <= 0xFFFFFFFFu - 0x10000u) {
            const quint32 later = epoch + quint32(elapsed.count());
            expect(failures, !router::AnnouncementShowsChange(epoch, elapsed, address, later, address),
                   "an announcement with a steady epoch tells of a restart");
            expect(failures, router::AnnouncementShowsChange(epoch, elapsed, address, later, ~address),
                   "an announcement of another address tells of nothing");
        }
        if (epoch >= 3)
            expect(failures, router::AnnouncementShowsChange(epoch, elapsed, address, epoch - 3, address),
                   "an announcement whose epoch went back tells of nothing");
        return failures;
    }
    // What the mapping answer comes to, for the port asked: the public port
    // the answer names (byte 0 bit 1) or another.
    platform::NatPmpClient::Answer reply;
    reply.status = answer->resultCode == 0 ? platform::NatPmpClient::Status::Answered
                                           : platform::NatPmpClient::Status::ResultCode;
    reply.resultCode = answer->resultCode;
    reply.epoch = answer->epoch;
    reply.mappedPublicPort = answer->mappedPublicPort;
    reply.lifetime = answer->lifetime;
    const quint16 asked = (data[0] & 2) ? answer->mappedPublicPort : quint16(answer->mappedPublicPort + 1);
    const router::MapAnswer judged = router::JudgeNatPmpMapping(asked, reply);
    using router::MapOutcome;
    if (judged.outcome == MapOutcome::Forwarded) {
        // Only a mapping granted as asked is held, and so ever removed.
        expect(failures, answer->resultCode == 0 && answer->mappedPublicPort == asked,
               "a mapping not granted as asked was taken as ours");
        expect(failures, answer->lifetime >= router::ShortestLeaseSeconds && judged.lease == answer->lifetime,
               "a lease too short to renew was taken");
        const auto renewal = router::RenewAfter(judged.lease, 3600);
        expect(failures, renewal && *renewal >= std::chrono::milliseconds(router::ShortestRenewal)
                             && *renewal <= std::chrono::milliseconds(std::chrono::seconds(1800)),
               "a renewal sooner than the bound or later than half the lease asked");
    } else if (answer->resultCode == 3 || answer->resultCode == 4) {
        expect(failures, judged.outcome == MapOutcome::NoRouter, "a passing failure of the gateway ended forwarding");
    } else {
        expect(failures, judged.outcome == MapOutcome::Refused, "a refusal was taken for something else");
    }
    return failures;
}

std::vector<std::string> CheckAddressRulesInput(const std::uint8_t* data, std::size_t size)
{
    Failures failures;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    quint16 port = 4443;
    if (bytes.size() > 2) {
        port = quint16(be16(bytes, bytes.size() - 2));
        bytes.chop(2);
    }
    const QList<QByteArray> parts = bytes.split('\0');
    const auto field = [&](qsizetype i) { return QString::fromLatin1(parts.value(i)); };
    const QString client = field(0);

    const std::optional<quint32> parsed = router::ParseRouterIPv4(client);
    const std::optional<quint32> byHand = dottedByHand(client);
    expect(failures, parsed == byHand, "the dotted reading disagrees with four groups of digits");
    if (parsed) {
        const quint32 a = *parsed;
        expect(failures, router::IsPublicUnicast(a) == publicByOctets(a), "the public rule disagrees by octets");
        const QByteArray four = router::AddressBytes(a);
        expect(failures, four.size() == 4 && be32(four, 0) == a, "the address bytes are not the address");
        const QString canonical = QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
        expect(failures, router::ParseRouterIPv4(canonical) == a, "the address does not read back");
        expect(failures, router::EntryForwardsTo(client, QString::number(port), QStringLiteral("1"), canonical, port),
               "an entry for this address and port is not taken as ours");
    }

    const bool ours = router::EntryForwardsTo(client, field(1), field(2), field(3), port);
    if (ours) {
        const auto lan = router::ParseRouterIPv4(field(3));
        expect(failures, parsed && lan && *parsed == *lan, "an entry for another client was taken as ours");
        bool digits = !field(1).isEmpty();
        for (QChar c : field(1))
            digits = digits && c >= u'0' && c <= u'9';
        expect(failures, digits && field(1).toUInt() == port, "an entry for another port was taken as ours");
        expect(failures, field(2).trimmed() != QStringLiteral("0"), "a switched-off entry was taken as ours");
    }
    return failures;
}

std::vector<std::string> CheckUpnpInput(const std::uint8_t* data, std::size_t size)
{
    Failures failures;
    if (size < 3)
        return failures;
    constexpr qsizetype Bound = 4096; // small, so that inputs reach it
    using Status = platform::HttpReply::Status;
    const bool closed = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    const platform::HttpReply whole = platform::ReadHttpReply(bytes, closed, Bound);
    expect(failures, whole.body.size() <= Bound, "a body past the bound was kept");
    expect(failures, whole.status == Status::Complete || whole.body.isEmpty(), "a body without a whole answer");
    if (!bytes.isEmpty()) {
        const qsizetype cut = qsizetype(data[1] << 8 | data[2]) % bytes.size();
        const platform::HttpReply part = platform::ReadHttpReply(bytes.left(cut), false, Bound);
        if (part.status != Status::NeedMore) {
            expect(failures, part.status == whole.status, "a verdict changed with more bytes");
            expect(failures, part.body == whole.body && part.code == whole.code, "a whole answer changed with more bytes");
        }
    }
    checkUpnpMapping(failures, data[0], bytes);
    if (whole.status != Status::Complete)
        return failures;
    expect(failures, whole.code >= 0 && whole.code <= 999, "a status code of more than three digits");
    const QByteArray url = "http://127.0.0.1:5000/rootDesc.xml";
    const auto service = platform::UpnpClient::ReadDescription(whole.body, url);
    const auto again = platform::UpnpClient::ReadDescription(whole.body, url);
    expect(failures, service.has_value() == again.has_value()
                         && (!service || (service->serviceType == again->serviceType
                                          && service->controlUrl == again->controlUrl)),
           "the same description read twice reads differently");
    if (service) {
        expect(failures, !service->serviceType.isEmpty() && service->serviceType.size() < 128,
               "a service type outside its field");
        expect(failures, service->serviceType.contains(QStringLiteral("WANIPConnection"))
                             || service->serviceType.contains(QStringLiteral("WANPPPConnection")),
               "a service that is no WAN connection was taken");
        expect(failures, !service->controlUrl.isEmpty() && service->controlUrl.size() < 3 * 128 + url.size(),
               "a control URL outside its bounds");
    }
    return failures;
}

} // namespace fuzzcheck
