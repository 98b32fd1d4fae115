#include "clientstart.h"

#include <algorithm>
#include <string_view>

namespace oscar {

namespace {

constexpr char FlapMarker = 0x2A;
constexpr char TlsHandshake = 0x16;
constexpr char TlsMajorVersion = 0x03;

// The request methods of RFC 9110 and PATCH, each with the blank that ends it.
constexpr std::string_view HttpMethods[] = {
    "GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "CONNECT ", "OPTIONS ", "TRACE ", "PATCH ",
};

} // namespace

ClientStart ClassifyClientStart(QByteArrayView strStart)
{
    if (strStart.isEmpty())
        return ClientStart::Undecided;
    if (strStart[0] == FlapMarker)
        return ClientStart::Flap;
    if (strStart[0] == TlsHandshake) {
        if (strStart.size() < 2)
            return ClientStart::Undecided;
        return strStart[1] == TlsMajorVersion ? ClientStart::Tls : ClientStart::Other;
    }
    bool blnMayFollow = false;
    const std::string_view start(strStart.data(), std::size_t(strStart.size()));
    for (const std::string_view method : HttpMethods) {
        const std::size_t n = std::min(method.size(), start.size());
        if (start.substr(0, n) != method.substr(0, n))
            continue;
        if (n == method.size())
            return ClientStart::Http;
        blnMayFollow = true;
    }
    return blnMayFollow ? ClientStart::Undecided : ClientStart::Other;
}

} // namespace oscar
