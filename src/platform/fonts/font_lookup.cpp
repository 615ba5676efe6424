/*
 * Picks font files for a piece of text by asking fontconfig, in two independent steps. A freshly
 * loaded configuration goes first to a search for one scalable font that covers the whole text,
 * then to a lookup of one fixed fallback family. An empty path means that a step found nothing,
 * and such results are left out of the list. The paths are copied out of fontconfig's memory, so
 * they outlive the configuration released on return.
 */
#include "platform/fonts/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <string>

namespace vorlux::platform {
namespace {

constexpr const char* kSansSerif = "sans-serif";
constexpr const char* kFallbackFamily = "DejaVu Sans";

// Releases fontconfig objects at scope end.
struct ConfigGuard {
  FcConfig* config;
  ~ConfigGuard() {
    if (config != nullptr) FcConfigDestroy(config);
  }
};
struct PatternGuard {
  FcPattern* pattern;
  ~PatternGuard() {
    if (pattern != nullptr) FcPatternDestroy(pattern);
  }
};

// A font that doesn't state whether it is scalable counts as not scalable.
bool is_scalable(FcPattern* font) {
  FcBool outline = FcFalse;
  return FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline == FcTrue;
}

// The string belongs to the pattern, so it is copied into a path before the pattern can be
// destroyed.
std::filesystem::path file_of(FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return {};
  return std::filesystem::path(reinterpret_cast<const char*>(file));
}

std::filesystem::path covering_font(FcConfig* config, std::u32string_view text) {
  PatternGuard pattern{FcPatternCreate()};
  FcCharSet* wanted = FcCharSetCreate();
  if (pattern.pattern == nullptr || wanted == nullptr) {
    if (wanted != nullptr) FcCharSetDestroy(wanted);
    return {};
  }
  for (char32_t c : text) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
  FcPatternAddString(pattern.pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kSansSerif));
  FcPatternAddCharSet(pattern.pattern, FC_CHARSET, wanted);
  FcPatternAddBool(pattern.pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the sort: they apply the user's rules and fill in the
  // properties that matching relies on.
  FcConfigSubstitute(config, pattern.pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern.pattern);

  std::filesystem::path found;
  FcResult result = FcResultNoMatch;
  // Trimming stays off. It would drop a font that adds nothing to those before it: with one font
  // covering only "a" and the next only "b", a later font covering both would vanish, though it is
  // the one wanted here.
  FcFontSet* sorted = FcFontSort(config, pattern.pattern, FcFalse, nullptr, &result);
  if (sorted != nullptr) {
    for (int i = 0; i < sorted->nfont && found.empty(); ++i) {
      FcPattern* font = sorted->fonts[i];
      FcCharSet* has = nullptr;
      if (!is_scalable(font) || FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch) continue;
      // The first match in fontconfig's order wins. For empty text the wanted set is empty, a
      // subset of every set, so the first scalable font with a character set is taken.
      if (FcCharSetIsSubset(wanted, has) == FcTrue) found = file_of(font);
    }
    FcFontSetDestroy(sorted);
  }
  FcCharSetDestroy(wanted);
  return found;
}

std::filesystem::path fallback_font(FcConfig* config) {
  PatternGuard pattern{FcNameParse(reinterpret_cast<const FcChar8*>(kFallbackFamily))};
  if (pattern.pattern == nullptr) return {};
  FcConfigSubstitute(config, pattern.pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern.pattern);
  FcResult result = FcResultNoMatch;
  PatternGuard match{FcFontMatch(config, pattern.pattern, &result)};
  if (match.pattern == nullptr) return {};
  FcChar8* family = nullptr;
  // fontconfig always answers with something; only DejaVu Sans itself counts.
  if (FcPatternGetString(match.pattern, FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr ||
      std::string(reinterpret_cast<const char*>(family)) != kFallbackFamily)
    return {};
  return file_of(match.pattern);
}

}  // namespace

std::vector<std::filesystem::path> font_files_for_text(std::u32string_view text) {
  std::vector<std::filesystem::path> files;
  ConfigGuard config{FcInitLoadConfigAndFonts()};
  if (config.config == nullptr) return files;
  if (auto f = covering_font(config.config, text); !f.empty()) files.push_back(std::move(f));
  // When the covering font is the fallback itself, the file is listed once.
  if (auto f = fallback_font(config.config); !f.empty() && (files.empty() || files.front() != f))
    files.push_back(std::move(f));
  return files;
}

}  // namespace vorlux::platform
