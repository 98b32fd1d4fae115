#pragma once

// Properties of the readers of short outside texts: the login server as a
// person types it or the settings file holds it, the other stored settings
// (Replace Port, ForwardPort), and the one-instance request. Shared by the
// fuzz targets and by the test that replays saved inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

// Each takes the input as raw bytes (read as UTF-8 where a text is meant)
// and returns one line per violated property; empty when all hold.
std::vector<std::string> CheckLoginServerText(const std::uint8_t* data, std::size_t size);
std::vector<std::string> CheckSettingsText(const std::uint8_t* data, std::size_t size);
std::vector<std::string> CheckInstanceMessage(const std::uint8_t* data, std::size_t size);

} // namespace fuzzcheck
