#include "fixtures.h"

#include "oscar/clientstart.h"

#include <gtest/gtest.h>

using fixtures::Hex;
using fixtures::Latin1;
using oscar::ClassifyClientStart;
using oscar::ClientStart;

namespace {

const char* Name(ClientStart s)
{
    switch (s) {
    case ClientStart::Undecided:
        return "Undecided";
    case ClientStart::Flap:
        return "Flap";
    case ClientStart::Tls:
        return "Tls";
    case ClientStart::Http:
        return "Http";
    case ClientStart::Other:
        return "Other";
    }
    return "?";
}

// The start of a TLS 1.2 ClientHello record as a client that encrypts sends it.
QByteArray ClientHello() { return Hex("16 03 01 00 F8 01 00 00 F4 03 03") + QByteArray(32, '\x11'); }

// Every beginning of start shorter than decidedAt is Undecided, and from
// decidedAt bytes on the answer is expected: no more bytes are asked for than
// it takes, and more bytes change nothing.
void ExpectDecidedAt(const QByteArray& start, qsizetype decidedAt, ClientStart expected)
{
    for (qsizetype n = 0; n <= start.size(); ++n) {
        SCOPED_TRACE(n);
        const ClientStart got = ClassifyClientStart(QByteArrayView(start).first(n));
        EXPECT_STREQ(Name(got), Name(n < decidedAt ? ClientStart::Undecided : expected));
    }
}

} // namespace

TEST(ClientStart, DecidesFromAsFewBytesAsItTakes)
{
    const struct {
        const char* name;
        QByteArray start;
        qsizetype decidedAt;
        ClientStart expected;
    } rows[] = {
        {"FLAP sign-on, by its marker", fixtures::Flap(1, Hex("00 00 00 01")), 1, ClientStart::Flap},
        {"FLAP marker alone", Hex("2A"), 1, ClientStart::Flap},
        {"TLS ClientHello", ClientHello(), 2, ClientStart::Tls},
        {"TLS record of another version byte 3", Hex("16 03 03 00 05"), 2, ClientStart::Tls},
        {"0x16 without version 3 goes on", Hex("16 02 00 00 00 00"), 2, ClientStart::Other},
        {"GET", Latin1("GET / HTTP/1.1\r\nHost: 127.0.0.1:51900\r\n\r\n"), 4, ClientStart::Http},
        {"POST of a clientLogin", Latin1("POST /auth/clientLogin HTTP/1.1\r\n"), 5, ClientStart::Http},
        {"HEAD", Latin1("HEAD / HTTP/1.0\r\n"), 5, ClientStart::Http},
        {"PUT", Latin1("PUT /x HTTP/1.1\r\n"), 4, ClientStart::Http},
        {"PATCH beside POST and PUT", Latin1("PATCH /x HTTP/1.1\r\n"), 6, ClientStart::Http},
        {"CONNECT of a proxy setting", Latin1("CONNECT login.example.net:5190 HTTP/1.1\r\n"), 8, ClientStart::Http},
        {"OPTIONS", Latin1("OPTIONS * HTTP/1.1\r\n"), 8, ClientStart::Http},
        {"DELETE", Latin1("DELETE /x HTTP/1.1\r\n"), 7, ClientStart::Http},
        {"TRACE", Latin1("TRACE / HTTP/1.1\r\n"), 6, ClientStart::Http},
        {"a method's letters then no blank go on", Latin1("GETX / HTTP/1.1"), 4, ClientStart::Other},
        {"lower-case method goes on", Latin1("get / HTTP/1.1"), 1, ClientStart::Other},
        {"P then no method", Latin1("PX"), 2, ClientStart::Other},
        {"zero byte goes on", Hex("00 00 00 00 00 00"), 1, ClientStart::Other},
        {"0x2B, one past the marker, goes on", Hex("2B 02 00 00 00 00"), 1, ClientStart::Other},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectDecidedAt(row.start, row.decidedAt, row.expected);
    }
}
