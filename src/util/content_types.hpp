// The content types of the files the program serves (the LAN server's web folder, the window's
// application scheme), by file extension: one table for both.
#pragma once

#include <string_view>

namespace tolvex::content_types {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The Content-Type for a file extension without its dot, in any case ("CSS"): text types carry
// "; charset=utf-8" ("text/css; charset=utf-8"); an unknown extension is application/octet-stream.
std::string_view for_extension(std::string_view extension);

// The media type alone, without its parameters: "text/css; charset=utf-8" gives "text/css".
std::string_view media_type(std::string_view content_type);

}  // namespace tolvex::content_types
