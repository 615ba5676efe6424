// Rules the shell applies to what the page asks for: which links may be
// handed to the desktop's opener, which files the preview listener may
// serve, and the content-security policy of every page asset.
// Pure functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlux::platform::shell {

// The page's own origin; every navigation elsewhere is refused.
inline constexpr std::string_view kPageScheme = "vorlux";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "vorlux://localhost";

// A link the opener may open: "http://", "https://", "mailto:" or "tel:",
// then a letter, digit or underscore, then at least one more character.
// Control characters and blanks anywhere refuse the link.
bool is_openable_link(std::string_view url);

// Whether `uri` lies on the page's origin (vorlux://localhost/...).
bool is_page_origin(std::string_view uri);

// The real, symlink-free path of `requested` when it names a regular file
// strictly inside `root` (both resolved, compared component by component);
// none otherwise, also when either does not exist.
std::optional<std::filesystem::path> file_in_scope(const std::filesystem::path& root,
                                                   const std::filesystem::path& requested);

// The content-security policy of the page: nothing remote; script from the
// origin only (no inline script); style from the origin and inline; media
// from `media_origin` (the preview listener, "http://127.0.0.1:<port>"); no
// frames, objects, forms or base.
std::string content_security_policy(std::string_view media_origin);

// The MIME type served for a file name, by its extension (case-insensitive);
// "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view file_name);

}  // namespace vorlux::platform::shell
