/*
 * Decides whether a web view leaves its empty first document for the start address or for a place
 * the start-up hook chose. Once the hook is done, `decide` weighs the state after each event: it
 * holds on while evaluations are pending, yields to a navigation that has begun, loads the start
 * address if no script succeeded, and otherwise allows a limited time for a navigation.
 */
#include "host/startup_sequence.h"

#include <utility>

#include "host/log.h"

namespace host {

// Only one callback is kept: a second call while loading replaces the first.
void StartupSequence::when_ready(std::function<void()> ready) {
  if (phase_ == Phase::kLoading) {
    ready_ = std::move(ready);
    return;
  }
  ready();
}

void StartupSequence::document_ready() {
  if (phase_ != Phase::kLoading) return;
  log_startup_step("the empty document is loaded");
  become_ready();
}

void StartupSequence::become_ready() {
  if (phase_ != Phase::kLoading) return;
  // The phase changes before the callback runs, so a `when_ready` made from inside it runs at once
  // and is not stored for good.
  phase_ = Phase::kReady;
  if (auto ready = std::exchange(ready_, nullptr)) ready();
}

void StartupSequence::navigation_asked() {
  // The first document has no frames, so a navigation it asks for is the view's own.
  if (phase_ == Phase::kLoading || phase_ == Phase::kDone) return;
  if (!navigating_) log_startup_step("the start-up navigation begins");
  navigating_ = true;
  if (phase_ == Phase::kWaiting) decide();
}

void StartupSequence::evaluate(const std::string& script) {
  ++evaluations_pending_;
  orders_.evaluate(script);
}

void StartupSequence::script_evaluated(bool succeeded) {
  // A result that `evaluate` did not count must not take the number below zero.
  if (evaluations_pending_ > 0) --evaluations_pending_;
  if (succeeded) evaluated_ = true;
  if (phase_ == Phase::kWaiting) decide();
}

void StartupSequence::hook_done() {
  if (!collecting()) return;
  phase_ = Phase::kWaiting;
  decide();
}

void StartupSequence::decide() {
  if (evaluations_pending_ > 0) return;
  if (navigating_) {
    // The hook sent the view elsewhere; its navigation replaces the first document.
    phase_ = Phase::kDone;
    if (std::exchange(watching_, false)) orders_.stop_watchdog();
    return;
  }
  if (!evaluated_) {
    load_start_address();
    return;
  }
  // A script that succeeded may still navigate a moment later. The flag keeps further results from
  // starting the watchdog again.
  if (!watching_) {
    watching_ = true;
    orders_.start_watchdog(kNavigationWait);
  }
}

void StartupSequence::watchdog_fired() {
  // The flag is cleared first, so `load_start_address` does not stop a watchdog that has already
  // fired.
  if (!std::exchange(watching_, false) || phase_ != Phase::kWaiting) return;
  load_start_address();
}

void StartupSequence::load_start_address() {
  log_startup_step("the start address is loaded");
  phase_ = Phase::kDone;
  if (std::exchange(watching_, false)) orders_.stop_watchdog();
  orders_.load_start_address();
}

}  // namespace host
