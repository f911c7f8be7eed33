#pragma once
#include <string>
#include <string_view>

namespace quor::assets {

// MIME type of a served asset: signature sniffing first (not for .svg), then the path's extension.
std::string mime_type(std::string_view bytes, std::string_view path);

// Type identified from the bytes alone; "text/plain" when nothing matches.
std::string sniff(std::string_view bytes);

}  // namespace quor::assets
