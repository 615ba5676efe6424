// Random (version 4) UUIDs from the kernel's cryptographic source.
#pragma once

#include <string>

namespace vorlux {

// The 36-character hyphenated lower-case form.
std::string new_uuid_v4();

}  // namespace vorlux
