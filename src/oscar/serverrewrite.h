#pragma once

#include "platform/logfn.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace oscar {

// What the server-side rewriter needs from the relay around it.
struct ServerHooks {
    // Assigns a redirect slot to the server address and returns the local
    // address to hand the client instead ("127.0.0.1:" and a five-digit port,
    // 15 characters; the 65535 check below counts on no more than that).
    // strAddr is the TLV value, one byte per Latin-1 character.
    std::function<QString(const QString& strAddr, bool blnMonitor)> NewListen;
    platform::LogFn AddLog;
    // The user's external address, 4 bytes once learned; written here.
    QByteArray* strMyIP = nullptr;
    // Called after each address learned (optional).
    std::function<void()> MyIPLearned;
};

// True when RewriteServerFrame would act on F as cut whole: a login reply, a
// service redirect, own user information longer than 17 bytes, or a FLAP
// channel 4 frame (marker 42) with at least one TLV header. Any other
// frame it leaves as it is and calls none of the hooks for, so such a
// frame may be forwarded without being cut out.
bool ServerRewriteApplies(QByteArrayView F);

// The log line of a learned external address: "Determined IP Address: "
// and the bytes of strAddress in decimal, joined by ".".
QString AddressLine(const QByteArray& strAddress);

// Examines one frame from the server, with N its length as cut, and rewrites
// it in place: a login reply (2, 0x17/3) has each type-5 TLV from position 17
// pointed at a new redirect slot with monitoring on ("Redirecting to BOS
// Server"); a service redirect (2, 1/5) the same from position 25 with
// monitoring off ("Incoming New Service Request"); own user information
// (2, 1/0x0F, longer than 17 bytes) sets *strMyIP from each type-10 TLV with a
// 4-byte value, logs "Determined IP Address: w.x.y.z" when that differs from
// what *strMyIP held, calls MyIPLearned either way, and is not changed. A
// frame on FLAP channel 4 (the sign-on reply of the FLAP-level login, whose
// TLVs follow the FLAP header) has each type-5 TLV from position 7 pointed at
// a new redirect slot with monitoring on ("Redirecting to BOS Server"), as a
// login reply has; one without a type-5 TLV is left as it is. A rewrite
// corrects the TLV length and the FLAP length. A walk ends when fewer than 4
// bytes remain at its position. A rewrite that would take the FLAP length past
// 65535 is skipped (no NewListen call, no log line) and the walk goes on.
// A type-5 TLV whose value runs past the frame's end is still rewritten, its
// old value being the rest of the frame.
void RewriteServerFrame(QByteArray& F, qint32 N, const ServerHooks& hooks);

} // namespace oscar
