// Percent-encoding for the parts of a request address that carry values: a
// pull's watermark in the query, and the device id as a path segment.
#pragma once

#include <string>
#include <string_view>

namespace quellin {

// Copies A-Z, a-z, 0-9, '-', '.', '_', '~'; writes every other byte as '%'
// and two upper-case hex digits. 2024-05-01T10:00:00+00:00 becomes
// 2024-05-01T10%3A00%3A00%2B00%3A00. The result is safe both in a query and
// as one path segment: a '/' or '?' in the text cannot change the address.
std::string percent_encode(std::string_view text);

}  // namespace quellin
