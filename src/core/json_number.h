// The JSON text of floating-point numbers: the shortest decimal that reads
// back to the same value at the number's own width, in the usual JSON
// writer's form: 30.0 (never 30), 0.3, 1e20 and 1.5e-7 (no '+', no leading
// zeros in the exponent). Magnitudes from 1e-5 up to below 1e16 (doubles),
// or from 1e-6 up to below 1e13 (floats), are written in plain digits,
// others in the exponent form. Not finite: null.
#pragma once

#include <string>

namespace vorlux {

void append_json_number(std::string& out, double v);
void append_json_number(std::string& out, float v);

}  // namespace vorlux
