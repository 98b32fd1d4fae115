#pragma once

// Properties that the framing and both rewriters must keep on any input.
// Shared by the fuzz targets and by the test that replays saved inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

// Layout of a fuzz input, both targets alike:
//   byte 0      flags; bit 0: the external address is known at the start
//   bytes 1-4   the external address (strMyIP)
//   bytes 5-8   lngReplacePort, big-endian, signed (client target only)
//   byte 9      number k of arrival sizes, modulo 8
//   2k bytes    arrival sizes, big-endian, used in turn
//   the rest    the byte stream, cut into arrivals of those sizes
// Missing header bytes count as 0.
inline constexpr std::size_t HeaderSize = 10;

// Each returns one line per violated property; empty when all hold.
std::vector<std::string> CheckClientInput(const std::uint8_t* data, std::size_t size);
std::vector<std::string> CheckServerInput(const std::uint8_t* data, std::size_t size);

// Builds an input in the layout above from a stream and its arrival sizes.
std::vector<std::uint8_t> EncodeInput(bool blnKnowsIp, const std::uint8_t (&ip)[4], std::int32_t lngReplacePort,
                                      const std::vector<std::uint16_t>& arrivals, const std::vector<std::uint8_t>& stream);

} // namespace fuzzcheck
