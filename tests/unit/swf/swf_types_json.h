// Test helper: our parsed tags in the JSON form that the open-flash-db
// samples use (swf-types), for the fields this reader parses. Fields the
// reader does not keep are left out, so a comparison of this JSON as a
// subset of the expected JSON checks exactly what we parse.
#pragma once

#include <nlohmann/json.hpp>

#include "swf/decompress.h"
#include "swf/tags.h"

namespace vorlux::swf::test {

nlohmann::json to_json(const Rect& r);
nlohmann::json to_json(const Matrix& m);
nlohmann::json to_json(const ColorTransform& c);
// One tag; End tags give null (the samples leave them out).
nlohmann::json to_json(const Tag& tag);
nlohmann::json tags_to_json(const std::vector<Tag>& tags);
nlohmann::json header_to_json(const SwfBuffer& swf);

// Empty when `ours` is a subset of `expected` (objects: every key of ours
// present and matching; arrays: same length, element-wise; floats within a
// small tolerance); else the path and values of the first difference.
std::string subset_mismatch(const nlohmann::json& ours, const nlohmann::json& expected,
                            const std::string& path = "$");

}  // namespace vorlux::swf::test
