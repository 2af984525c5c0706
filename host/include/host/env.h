#pragma once

#include <string>
#include <string_view>

namespace host {

// One variable of the process environment, as the program may use it.
struct EnvValue {
  enum class State { kAbsent, kInvalid, kPresent };
  State state = State::kAbsent;
  std::string utf8;  // The value as UTF-8 when present; empty otherwise.
};

// Reads the variable `name`. A value that is not valid Unicode text (ill-formed UTF-8 on Linux,
// an unpaired surrogate on Windows) is reported as invalid and its bytes are not kept.
EnvValue read_env(std::string_view name);

}  // namespace host
