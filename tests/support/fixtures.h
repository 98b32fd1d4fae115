#pragma once

// Frames used by the oscar tests, the benchmark and the fuzz seed corpus.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable test output: byte strings in hex, texts as UTF-8. Declared where
// argument-dependent lookup finds them for Qt's types.
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '[' << b.toHex(' ').toStdString() << ']'; }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fixtures {

// "2A 02 00 01" -> those bytes; blanks are ignored.
inline QByteArray Hex(const char* strHex) { return QByteArray::fromHex(QByteArray(strHex)); }

inline QByteArray Latin1(const char* strText) { return QByteArray(strText); }

inline QByteArray Be16(int v)
{
    QByteArray s(2, '\0');
    s[0] = char((v >> 8) & 0xFF);
    s[1] = char(v & 0xFF);
    return s;
}

// A whole FLAP frame: marker, channel, sequence 0, data length, data.
inline QByteArray Flap(int lngChannel, const QByteArray& strData, int lngSequence = 0)
{
    QByteArray f;
    f += char(0x2A);
    f += char(lngChannel);
    f += Be16(lngSequence);
    f += Be16(int(strData.size()));
    return f + strData;
}

// A SNAC header (flags 0 unless given, request id 1) followed by its body.
inline QByteArray Snac(int lngFamily, int lngSubtype, const QByteArray& strBody, int lngFlags = 0)
{
    return Be16(lngFamily) + Be16(lngSubtype) + Be16(lngFlags) + Hex("00 00 00 01") + strBody;
}

inline QByteArray Tlv(int lngType, const QByteArray& strValue)
{
    return Be16(lngType) + Be16(int(strValue.size())) + strValue;
}

// Writes the FLAP length of a frame that a test has cut or spliced by hand.
inline QByteArray FixFlapLength(QByteArray f)
{
    f.replace(4, 2, Be16(int(f.size()) - 6));
    return f;
}

// Overwrites bytes from the 1-based position lngPos.
inline QByteArray Patch(QByteArray f, int lngPos, const char* strHex)
{
    const QByteArray b = Hex(strHex);
    f.replace(lngPos - 1, b.size(), b);
    return f;
}

// The rendezvous invitation R: 88 bytes to the three-letter name "bob",
// announcing 192.168.0.1 and port 4443. Its walk starts at 61.
inline QByteArray ReferenceInvitation()
{
    return Hex("2A 02 00 01 00 52"
               "00 04 00 06 00 00 00 00 00 01"
               "01 02 03 04 05 06 07 08"
               "00 02"
               "03 62 6F 62"
               "00 05 00 32"
               "00 00"
               "01 02 03 04 05 06 07 08"
               "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"
               "00 0A 00 02 00 01"
               "00 0F 00 00"
               "00 03 00 04 C0 A8 00 01"
               "00 05 00 02 11 5B"
               "00 03 00 00");
}

// An invitation laid out like R: any screen name, the rendezvous block's own
// TLVs, and TLVs that follow the block; the walk covers both.
inline QByteArray Invitation(const QByteArray& strName, const QByteArray& strBlockTlvs,
                             const QByteArray& strAfter = QByteArray(), int lngIcbmChannel = 2)
{
    const QByteArray strBlock = Hex("00 00 01 02 03 04 05 06 07 08"
                                    "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF")
        + strBlockTlvs;
    QByteArray body = Hex("01 02 03 04 05 06 07 08") + Be16(lngIcbmChannel);
    body += char(strName.size());
    body += strName;
    body += Tlv(5, strBlock);
    body += strAfter;
    return Flap(2, Snac(4, 6, body), 1);
}

// The 16 capability bytes of R (they do not end in 00 00) and of a direct IM
// offer (they do, as every standard capability does).
inline QByteArray ReferenceCapability() { return Hex("A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"); }
inline QByteArray DirectImCapability() { return Hex("09 46 13 45 4C 7F 11 D1 82 22 44 45 53 54 00 00"); }

inline QByteArray Complement(QByteArray b)
{
    for (char& c : b)
        c = char(~c);
    return b;
}

// An invitation with strBefore (the message's TLVs) between the screen name
// and the rendezvous block, and the capability given.
inline QByteArray InvitationAfter(const QByteArray& strBefore, const QByteArray& strCapability,
                                  const QByteArray& strBlockTlvs, const QByteArray& strAfter = QByteArray())
{
    const QByteArray strBlock = Hex("00 00 01 02 03 04 05 06 07 08") + strCapability + strBlockTlvs;
    QByteArray body = Hex("01 02 03 04 05 06 07 08 00 02 03") + Latin1("bob");
    return Flap(2, Snac(4, 6, body + strBefore + Tlv(5, strBlock) + strAfter), 1);
}

// A direct IM offer to "bob" as libpurple sends it: an empty type-3 TLV before
// the rendezvous block, whose TLVs carry the address in TLV 2 and TLV 3 with
// the check field 0x16 beside it, and the port in TLV 5 with 0x17 after it.
inline QByteArray PurpleInvitation(const QByteArray& strCapability, const QByteArray& strAddress,
                                   const QByteArray& strAddressCheck, const QByteArray& strPort,
                                   const QByteArray& strPortCheck)
{
    return InvitationAfter(Hex("00 03 00 00"), strCapability,
                           Tlv(0x0A, Hex("00 01")) + Tlv(0x0F, {}) + Tlv(2, Hex("C0 A8 00 01")) + Tlv(0x16, strAddressCheck)
                               + Tlv(3, strAddress) + Tlv(5, strPort) + Tlv(0x17, strPortCheck));
}

// The capability of a file transfer.
inline QByteArray SendFileCapability() { return Hex("09 46 13 43 4C 7F 11 D1 82 22 44 45 53 54 00 00"); }

// A file offer through a proxy server as libpurple sends it (request number
// 1, a one-file transfer of "a.txt", 5 bytes), its TLVs in libpurple's
// order: an empty type-3 TLV before the rendezvous block; in the block the
// proxy's address in TLV 2 and in TLV 3, the port the proxy gave in TLV 5,
// the request number in 0x0A, an empty 0x0F, the use-proxy flag 0x10 (left
// out without blnProxyFlag), the check fields 0x16 and 0x17, and the file's
// description in 0x2711 (kind, count, size, the name and a zero byte).
inline QByteArray PurpleProxiedFileOffer(const QByteArray& strProxy, const QByteArray& strAddress,
                                         const QByteArray& strAddressCheck, const QByteArray& strPort,
                                         const QByteArray& strPortCheck, bool blnProxyFlag = true)
{
    return InvitationAfter(Hex("00 03 00 00"), SendFileCapability(),
                           Tlv(2, strProxy) + Tlv(3, strAddress) + Tlv(5, strPort) + Tlv(0x0A, Hex("00 01"))
                               + Tlv(0x0F, {}) + (blnProxyFlag ? Tlv(0x10, {}) : QByteArray())
                               + Tlv(0x16, strAddressCheck) + Tlv(0x17, strPortCheck)
                               + Tlv(0x2711, Hex("00 01 00 01 00 00 00 05") + Latin1("a.txt") + Hex("00")));
}

// The sign-on reply of the FLAP-level login as today's servers send it: FLAP
// channel 4, TLV 1 the screen name, TLV 5 the BOS address, TLV 6 the cookie.
inline QByteArray SignOnReply(const QByteArray& strBos, const QByteArray& strCookie = QByteArray(64, 'k'))
{
    return Flap(4, Tlv(1, Latin1("bob")) + Tlv(5, strBos) + Tlv(6, strCookie));
}

// R's walked TLVs, positions 61-84, and the one after its block, 85-88.
inline QByteArray ReferenceBlockTlvs()
{
    return Hex("00 0A 00 02 00 01  00 0F 00 00  00 03 00 04 C0 A8 00 01  00 05 00 02 11 5B");
}
inline QByteArray ReferenceAfterTlvs() { return Hex("00 03 00 00"); }

inline QByteArray LoginReply(const QByteArray& strTlvs) { return Flap(2, Snac(0x17, 3, strTlvs)); }

// A service redirect in the older layout: SNAC flags 0x8000 and 8 bytes of
// optional data that are not TLVs, then the TLV chain.
inline QByteArray ServiceRedirect(const QByteArray& strFirst8, const QByteArray& strTlvs)
{
    return Flap(2, Snac(1, 5, strFirst8 + strTlvs, 0x8000));
}

// A service redirect as today's servers send it: SNAC flags 0 (or the ones
// given) and the TLV chain right after the SNAC header.
inline QByteArray PlainServiceRedirect(const QByteArray& strTlvs, int lngFlags = 0)
{
    return Flap(2, Snac(1, 5, strTlvs, lngFlags));
}

// The TLVs of a service redirect as Open OSCAR Server writes them: the
// server's address, a 256-byte cookie, the family and TLV 0x8E.
inline QByteArray TodaysRedirectTlvs(const QByteArray& strServer, int lngFamily)
{
    return Tlv(5, strServer) + Tlv(6, QByteArray(256, 'k')) + Tlv(0x0D, Be16(lngFamily)) + Tlv(0x8E, Hex("00"));
}

// Own user information: screen-name length, name, warning level and TLV count, TLVs.
inline QByteArray OwnUserInfo(const QByteArray& strName, const QByteArray& strTlvs)
{
    QByteArray body;
    body += char(strName.size());
    body += strName;
    body += Hex("00 00 00 02");
    return Flap(2, Snac(1, 0x0F, body + strTlvs));
}

// Bob's own user information with nothing in it but his external address
// (TLV 10), given as hex ("CB 00 71 07").
inline QByteArray OwnInfo(const char* address)
{
    return OwnUserInfo("bob", Tlv(0x0A, Hex(address)));
}

// Identifier-safe test name for TEST_P rows: "R, port kept" -> "R__port_kept".
inline std::string RowName(const std::string& strName)
{
    std::string s = strName;
    for (char& c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return s;
}

} // namespace fixtures
