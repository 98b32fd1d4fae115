#pragma once

// Properties that the readers of router answers must keep on any input.
// Shared by the fuzz targets and by the test that replays saved inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

// NAT-PMP answers. Input: byte 0 even asks the address, odd a TCP
// mapping; bytes 1-2 the request's private port (big-endian); the rest is
// the datagram.
std::vector<std::string> CheckNatPmpInput(const std::uint8_t* data, std::size_t size);

// The router address rules. Input: up to four texts separated by NUL
// bytes: a router's address or entry client, the entry's port, its enabled
// field, this computer's address; the last two bytes of the input (when
// there are more than two) are the internal port, big-endian.
std::vector<std::string> CheckAddressRulesInput(const std::uint8_t* data, std::size_t size);

// The answer that carries an IGD's root description. Input: byte 0 bit 0:
// the connection closes after the bytes; bytes 1-2 a cut point (big-endian,
// modulo the length); the rest is the HTTP answer, whose body, when it is
// whole, goes on to the description reader.
std::vector<std::string> CheckUpnpInput(const std::uint8_t* data, std::size_t size);

} // namespace fuzzcheck
