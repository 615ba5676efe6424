// The UI locale markers: "ui_locale" (the standing choice) and
// "ui_locale_pending" (the choice of the last installation, not yet taken
// over by the user interface), both in the settings folder and both written
// only by the installer. A marker holds a value when its whole content is
// valid UTF-8 and, trimmed of Unicode white space at both ends, is exactly
// "zh" or "en".
//
// Both commands run on the shell's event-loop thread; they never fail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlux {

inline constexpr std::string_view kUiLocaleFileName = "ui_locale";
inline constexpr std::string_view kUiLocalePendingFileName = "ui_locale_pending";

std::optional<std::filesystem::path> ui_locale_path();
std::optional<std::filesystem::path> ui_locale_pending_path();

// "zh" or "en" from a marker file's bytes; none for anything else.
std::optional<std::string> locale_marker_value(std::string_view bytes);
// "zh" when the user's locale name starts with "zh" (ASCII letters compared
// without case), "en" for any other name, the empty one included.
std::string locale_from_user_locale_name(std::string_view name);

// "ui_locale" when it holds a value, else from the user's locale name.
std::string get_preferred_locale();
// When "ui_locale_pending" exists: deletes it (ignoring a failure) and
// answers its value, else the value of "ui_locale", else none. When it does
// not exist: none, and nothing is read or deleted.
std::optional<std::string> take_pending_ui_locale();

}  // namespace vorlux
