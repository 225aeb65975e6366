#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding), used for blob and stream parameters and for
// HTTP Basic credentials.

#include <optional>
#include <string>
#include <string_view>

namespace tarvento::server {

std::string base64Encode(std::string_view bytes);

// Decodes base64 text; blanks and line breaks are ignored, padding is optional. nullopt when the
// text holds any other character outside the alphabet or ends in a partial group of one.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace tarvento::server
