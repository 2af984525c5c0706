/*
 * Sorts what getenv returns into absent, invalid or present, copying valid text out of the
 * environment's own storage.
 */
#include "host/env.h"

#include <cstdlib>
#include <string>

#include "host/utf8.h"

namespace host {

EnvValue read_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return {};
  if (!utf8::is_valid(value)) return {EnvValue::State::kInvalid, {}};
  return {EnvValue::State::kPresent, value};
}

}  // namespace host
