// The router adapters' readers of outside bytes: NAT-PMP answers, the
// HTTP answer that carries an IGD's description, Linux's route table.

#include "platform/httpfetch.h"
#include "platform/natpmpclient.h"
#include "platform/routetable.h"

#include <gtest/gtest.h>

namespace {

using platform::HttpReply;
namespace natpmp = platform::natpmp;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TEST(NatPmpWire, RequestsAreVersionZeroInNetworkOrder)
{
    EXPECT_EQ(natpmp::EncodeRequest({natpmp::OpPublicAddress, 0, 0, 0}), hex("00 00"));
    EXPECT_EQ(natpmp::EncodeRequest({natpmp::OpMapTcp, 4443, 44431, 3600}), hex("00 02 0000 115B AD8F 00000E10"));
}

TEST(NatPmpWire, OnlyTheAnswerToTheRequestIsTaken)
{
    const natpmp::Request address{natpmp::OpPublicAddress, 0, 0, 0};
    const natpmp::Request mapping{natpmp::OpMapTcp, 4443, 44431, 3600};
    struct Row {
        const char* name;
        natpmp::Request request;
        const char* datagram;
        bool taken;
        quint16 resultCode;
    };
    const Row rows[] = {
        {"address answer", address, "00 80 0000 000004D2 CB007109", true, 0},
        {"address refusal", address, "00 80 0003 000004D2 00000000", true, 3},
        {"address refusal, header alone", address, "00 80 0003 000004D2", true, 3},
        {"address success, header alone", address, "00 80 0000 000004D2", false, 0},
        {"address answer of version 1", address, "01 80 0000 000004D2 CB007109", false, 0},
        {"address request", address, "00 00", false, 0},
        {"mapping answer to an address request", address, "00 82 0000 000004D2 115B AD8F 00000E10", false, 0},
        {"address answer one byte short", address, "00 80 0000 000004D2 CB0071", false, 0},
        {"address answer one byte long", address, "00 80 0000 000004D2 CB007109 00", false, 0},
        {"mapping answer", mapping, "00 82 0000 000004D2 115B AD8F 00000E10", true, 0},
        {"mapping refusal", mapping, "00 82 0002 000004D2 115B AD8F 00000000", true, 2},
        {"mapping answer for another private port", mapping, "00 82 0000 000004D2 115C AD8F 00000E10", false, 0},
        {"UDP mapping answer", mapping, "00 81 0000 000004D2 115B AD8F 00000E10", false, 0},
        {"address answer to a mapping request", mapping, "00 80 0000 000004D2 CB007109", false, 0},
        {"mapping request", mapping, "00 02 0000 115B AD8F 00000E10", false, 0},
        {"empty", mapping, "", false, 0},
        {"one byte", mapping, "00", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = natpmp::ParseAnswer(row.request, hex(row.datagram));
        ASSERT_EQ(answer.has_value(), row.taken);
        if (!answer)
            continue;
        EXPECT_EQ(answer->resultCode, row.resultCode);
        EXPECT_EQ(answer->epoch, 1234u);
    }
    const auto granted = natpmp::ParseAnswer(mapping, hex("00 82 0000 000004D2 115B AD90 FFFFFFFF"));
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->mappedPublicPort, 44432);
    EXPECT_EQ(granted->lifetime, 0xFFFFFFFFu);
    EXPECT_EQ(natpmp::ParseAnswer(address, hex("00 80 0000 000004D2 CB007109"))->publicAddress, 0xCB007109u);
}

TEST(RouteTable, TheDefaultRoutesGatewayIsFound)
{
    const QByteArray head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Row {
        const char* name;
        QByteArray table;
        const char* gateway; // "": none
    };
    // The kernel writes each address as the 32-bit number of this machine's
    // byte order: on x86 192.168.1.1 reads 0101A8C0.
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const QByteArray gw = little ? "0101A8C0" : "C0A80101";
    const QByteArray net = little ? "0001A8C0" : "C0A80100";
    const QByteArray mask24 = little ? "00FFFFFF" : "FFFFFF00";
    const Row rows[] = {
        {"default route", head + "eth0\t00000000\t" + gw + "\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "192.168.1.1"},
        {"after the LAN route", head + "eth0\t" + net + "\t00000000\t0001\t0\t0\t0\t" + mask24 + "\t0\t0\t0\n"
                                    + "eth0\t00000000\t" + gw + "\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "192.168.1.1"},
        {"default route down", head + "eth0\t00000000\t" + gw + "\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", ""},
        {"default route without a gateway", head + "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
         ""},
        {"no default route", head + "eth0\t" + net + "\t00000000\t0001\t0\t0\t0\t" + mask24 + "\t0\t0\t0\n", ""},
        {"a line that does not read, then the route", head + "eth0\t0000000G\t" + gw + "\t0003\t0\n"
                                                          + "eth1\t00000000\t" + gw + "\t0003\t0\t0\t0\t00000000\n",
         "192.168.1.1"},
        {"header alone", head, ""},
        {"empty", "", ""},
        {"the header line is not a route", "x\t00000000\t" + gw + "\t0003\t0\t0\t0\t00000000\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QHostAddress found = platform::DefaultGatewayFromRouteTable(row.table);
        if (*row.gateway == '\0')
            EXPECT_TRUE(found.isNull()) << found.toString().toStdString();
        else
            EXPECT_EQ(found, QHostAddress(QString::fromLatin1(row.gateway)));
    }
}

TEST(HttpReply, DescriptionsAreReadWithinTheirBound)
{
    constexpr qsizetype Bound = 32;
    using Status = HttpReply::Status;
    struct Row {
        const char* name;
        QByteArray bytes;
        bool closedAfter; // the connection ends after the bytes
        Status status;
        int code;
        QByteArray body;
    };
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const Row rows[] = {
        {"content length", ok + "Content-Length: 5\r\n\r\nhello", false, Status::Complete, 200, "hello"},
        {"content length, more bytes after", ok + "Content-Length: 5\r\n\r\nhello world", false, Status::Complete,
         200, "hello"},
        {"content length, cut short by the close", ok + "Content-Length: 9\r\n\r\nhello", true, Status::Malformed, 0,
         ""},
        {"up to the close", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\nhello", true, Status::Complete, 200,
         "hello"},
        {"up to the close, still open", "HTTP/1.0 200 OK\r\n\r\nhello", false, Status::NeedMore, 0, ""},
        {"chunks", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;x=y\r\n!\r\n0\r\n\r\n", false,
         Status::Complete, 200, "hello!"},
        {"chunks with bare line feeds", ok + "Transfer-Encoding: chunked\r\n\r\n5\nhello\n0\n", false,
         Status::Complete, 200, "hello"},
        {"chunks cut short by the close", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, Status::Malformed,
         0, ""},
        {"a chunk size that is no number", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n", false,
         Status::Malformed, 0, ""},
        {"a chunk without its end of line", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n", false,
         Status::Malformed, 0, ""},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, Status::Complete, 404, ""},
        {"body at the bound", ok + "Content-Length: 32\r\n\r\n" + QByteArray(32, 'x'), false, Status::Complete, 200,
         QByteArray(32, 'x')},
        {"content length past the bound", ok + "Content-Length: 33\r\n\r\n", false, Status::TooLarge, 0, ""},
        {"huge content length", ok + "Content-Length: 99999999999999999999\r\n\r\n", false, Status::Malformed, 0, ""},
        {"up to the close, past the bound", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(33, 'x'), false, Status::TooLarge,
         0, ""},
        {"chunks past the bound", ok + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'x') + "\r\n1\r\n",
         false, Status::TooLarge, 0, ""},
        {"a chunk size too large to hold", ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n", false,
         Status::TooLarge, 0, ""},
        {"a head past its bound", ok + "X: " + QByteArray(platform::MaxHttpHeadBytes, 'a'), false, Status::TooLarge,
         0, ""},
        {"two lengths", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false, Status::Malformed, 0, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, Status::Malformed, 0, ""},
        {"a head line without a colon", ok + "Content-Length 5\r\n\r\nhello", false, Status::Malformed, 0, ""},
        {"another transfer encoding", ok + "Transfer-Encoding: gzip\r\n\r\nhello", true, Status::Malformed, 0, ""},
        {"nothing before the close", "", true, Status::Malformed, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HttpReply whole = platform::ReadHttpReply(row.bytes, row.closedAfter, Bound);
        EXPECT_EQ(whole.status, row.status);
        if (whole.status == Status::Complete) {
            EXPECT_EQ(whole.code, row.code);
            EXPECT_EQ(whole.body, row.body);
        }
        // Byte by byte: no verdict before its time, and none that a later
        // byte would change.
        for (qsizetype n = 0; n < row.bytes.size(); ++n) {
            const HttpReply part = platform::ReadHttpReply(row.bytes.left(n), false, Bound);
            if (part.status == Status::NeedMore)
                continue;
            EXPECT_EQ(part.status, whole.status) << "after " << n << " bytes";
            EXPECT_EQ(part.body, whole.body) << "after " << n << " bytes";
        }
    }
}

} // namespace
