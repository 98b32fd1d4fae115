#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace oscar {

// The one question the server-side rewriter asks while it rewrites: it
// assigns a redirect slot to the server address and returns the local
// address to hand the client instead ("127.0.0.1:" and a five-digit port,
// 15 characters; the 65535 check below counts on no more than that).
// strAddr is the TLV value, one byte per Latin-1 character. The answer goes
// into the frame, so it cannot wait until the rewrite is done.
using NewListenFn = std::function<QString(const QString& strAddr, bool blnMonitor)>;

// What the server-side rewriter did with one frame, for the relay to log and
// report.
struct ServerRewrite {
    // The log lines of the redirects, in the order of the TLVs that made them.
    QStringList logLines;
    // Own user information: the value (4 bytes) of every type-10 TLV with a
    // 4-byte value, in frame order, repeats included; empty for any other
    // frame. Whoever keeps strMyIP logs the ones that are new to it.
    QList<QByteArray> reportedAddresses;
};

// True when RewriteServerFrame would act on F as cut whole: a login reply, a
// service redirect, own user information longer than 17 bytes, or a FLAP
// channel 4 frame (marker 42) with at least one TLV header. Any other
// frame it leaves as it is, asks NewListen nothing for and reports nothing of, so such a
// frame may be forwarded without being cut out.
bool ServerRewriteApplies(QByteArrayView F);

// The log line of a learned external address: "Determined IP Address: "
// and the bytes of strAddress in decimal, joined by ".". The keeper of
// strMyIP writes it for each reported address that differs from strMyIP
// as it stands at that moment, before it stores the address.
QString AddressLine(const QByteArray& strAddress);

// Examines one frame from the server, with N its length as cut, and rewrites
// it in place: a login reply (2, 0x17/3) has each type-5 TLV from position 17
// pointed at a new redirect slot with monitoring on ("Redirecting to BOS
// Server"); a service redirect (2, 1/5) the same with monitoring off
// ("Incoming New Service Request"), from position 25 when its SNAC flags
// have bit 0x8000 set (8 bytes of optional data come first) and from 17,
// right after the SNAC header, when they do not; own user information
// (2, 1/0x0F, longer than 17 bytes) reports the address of each type-10 TLV
// with a 4-byte value in reportedAddresses, logs nothing and is not changed. A
// frame on FLAP channel 4 (the sign-on reply of the FLAP-level login, whose
// TLVs follow the FLAP header) has each type-5 TLV from position 7 pointed at
// a new redirect slot with monitoring on ("Redirecting to BOS Server"), as a
// login reply has; one without a type-5 TLV is left as it is. A rewrite
// corrects the TLV length and the FLAP length. A walk ends when fewer than 4
// bytes remain at its position. A rewrite that would take the FLAP length past
// 65535 is skipped (no NewListen call, no log line) and the walk goes on.
// A type-5 TLV whose value runs past the frame's end is still rewritten, its
// old value being the rest of the frame.
ServerRewrite RewriteServerFrame(QByteArray& F, qint32 N, const NewListenFn& NewListen);

} // namespace oscar
