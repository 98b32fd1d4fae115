#pragma once

// Properties of the readers of short outside texts: the login server as a
// person types it or the settings file holds it, the other stored settings
// (Replace Port, ForwardPort), and the one-instance request; and of the
// activity log's writing of outside text. Shared by the fuzz targets and by
// the test that replays saved inputs.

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
// The input, read byte for byte as a server's address is and also as
// UTF-8, as a log line and as a failure's detail: no control character
// reaches the log's lines, details, tool tips or standard error text; a text
// without one stays as it is; escaping is undone by reading the escapes back.
std::vector<std::string> CheckLogText(const std::uint8_t* data, std::size_t size);

} // namespace fuzzcheck
