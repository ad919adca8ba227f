// Reading a command's named arguments from the object the page sent, with
// the one set of texts the page gets for a missing or ill-typed argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::desktop {

template <class T>
using Argument = Result<T, std::string>;

// "missing required argument `{key}` for command {command}"
std::string missing_argument_text(std::string_view command, std::string_view key);
// "invalid argument `{key}` for command {command}: expected {expected}"
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected);

// A required text.
Argument<std::string> text_argument(const json::Value& args, std::string_view command, std::string_view key);
// A required true or false.
Argument<bool> bool_argument(const json::Value& args, std::string_view command, std::string_view key);
// A text, or null; absent counts as null.
Argument<std::optional<std::string>> optional_text_argument(const json::Value& args, std::string_view command,
                                                            std::string_view key);

}  // namespace quellin::desktop
