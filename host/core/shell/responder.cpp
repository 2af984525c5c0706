#include "host/plugin.h"

namespace host {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // An answer still owed by the replaced responder is given before it goes.
    answer(Error{"the command ended without an answer"});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() { answer(Error{"the command ended without an answer"}); }

void Responder::answer(Result<nlohmann::json> result) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(std::move(result));
}

}  // namespace host
