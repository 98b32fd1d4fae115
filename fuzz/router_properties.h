#pragma once

// Properties that the readers of router answers must keep on any input.
// Shared by the fuzz targets and by the test that replays saved inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

// NAT-PMP answers. Input: byte 0 even asks the address, odd a TCP
// mapping; bytes 1-2 the request's private port (big-endian, also the
// seconds between two answers for the epoch rule); the rest is the
// datagram. A mapping answer is judged for the public port it names (byte
// 0 bit 1) or another: only one granted as asked, with a lease long enough,
// is taken (and so ever removed), and its renewal is never sooner than the
// bound. A public-address answer is also read as the gateway's announcement:
// with a steady epoch and the same address it never tells of a restart.
std::vector<std::string> CheckNatPmpInput(const std::uint8_t* data, std::size_t size);

// The router address rules. Input: up to four texts separated by NUL
// bytes: a router's address or entry client, the entry's port, its enabled
// field, this computer's address; the last two bytes of the input (when
// there are more than two) are the internal port, big-endian.
std::vector<std::string> CheckAddressRulesInput(const std::uint8_t* data, std::size_t size);

// The answer that carries an IGD's root description. Input: byte 0 bit 0:
// the connection closes after the bytes; bytes 1-2 a cut point (big-endian,
// modulo the length); the rest is the HTTP answer, whose body, when it is
// whole, goes on to the description reader. The same rest, split at NUL
// bytes, is also a table entry (client, port, enabled, lease) read back
// after an AddPortMapping result that byte 0 bits 1-3 pick (bit 4: the
// table cannot be read): nothing is taken as ours, to be renewed and
// removed, unless the table shows it leading to this computer's port.
std::vector<std::string> CheckUpnpInput(const std::uint8_t* data, std::size_t size);

} // namespace fuzzcheck
