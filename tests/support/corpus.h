// Where the shared SWF corpus lies. Tests that read it skip when it is absent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace vorlux::test {

inline std::optional<std::filesystem::path> corpus_dir() {
  const char* d = std::getenv("VORLUX_CORPUS_DIR");
  if (d == nullptr || *d == '\0') return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(d, ec)) return std::nullopt;
  return std::filesystem::path(d);
}

}  // namespace vorlux::test

// Skips the current test with a message when the corpus is missing.
#define VX_REQUIRE_CORPUS(var)                                                  \
  auto var##_opt = ::vorlux::test::corpus_dir();                                \
  if (!var##_opt) GTEST_SKIP() << "SWF corpus not found (../shared/corpus)";    \
  const std::filesystem::path var = *var##_opt
