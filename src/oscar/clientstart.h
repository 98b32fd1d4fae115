#pragma once

#include <QByteArrayView>

namespace oscar {

// What the first bytes a client sends on the login port say about the
// protocol it speaks. An AIM client's first byte is the FLAP marker 42; a
// client that encrypts opens with a TLS handshake record (0x16, then major
// version 3), one that signs on over the web with an HTTP request line.
enum class ClientStart {
    Undecided, // the bytes so far could still begin either TLS or HTTP: wait for more
    Flap,      // first byte 42
    Tls,       // 0x16 0x03
    Http,      // an HTTP method and a blank: "GET ", "POST ", "CONNECT ", ...
    Other,     // anything else; it goes on as any stream does
};

// Decides from as few bytes as it can: the first byte alone for FLAP and for
// any byte that begins neither a TLS record nor an HTTP method, two bytes for
// TLS, at most 8 ("OPTIONS ", "CONNECT ") for HTTP. Undecided only while
// strStart (the connection's bytes from its first on) is a proper beginning
// of a TLS record header or of a method and its blank; an empty view is
// Undecided.
ClientStart ClassifyClientStart(QByteArrayView strStart);

} // namespace oscar
