#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace host {

// What a backend carries out for the start-up sequence of one web view.
class StartupOrders {
 public:
  virtual ~StartupOrders() = default;
  // Evaluates one of the start-up hook's scripts in the first document; the backend reports its
  // outcome with StartupSequence::script_evaluated.
  virtual void evaluate(const std::string& script) = 0;
  // Loads the web view's start address.
  virtual void load_start_address() = 0;
  // Calls StartupSequence::watchdog_fired after `delay`, unless stop_watchdog comes first.
  virtual void start_watchdog(std::chrono::seconds delay) = 0;
  virtual void stop_watchdog() = 0;
};

// The first load of a web view created at start-up. The backend first shows a first document of
// its own, so that the start-up hook's scripts run in a document that is already there: a
// navigation they ask for is then the view's only one (it does not race a first navigation still
// in flight), and an address's query is encoded as UTF-8, as a browser sends it. After the hook,
// the view loads its start address, unless a script of the hook sent it elsewhere.
class StartupSequence {
 public:
  // How long the first document may take to begin the navigation a script of the hook asked for
  // before the start address is loaded instead. The engine begins it right after the script (a
  // location change waits for nothing), so this only matters for a script that turned out not to
  // navigate after all, such as one that only moves to a fragment.
  static constexpr std::chrono::seconds kNavigationWait{5};
  // The first document: empty, and declaring UTF-8, which is the encoding a script's addresses
  // are written in when they leave it.
  static constexpr const char* kFirstDocument = "<!DOCTYPE html><meta charset=\"utf-8\">";

  // `orders` must outlive the sequence.
  explicit StartupSequence(StartupOrders& orders) : orders_(orders) {}
  StartupSequence(const StartupSequence&) = delete;
  StartupSequence& operator=(const StartupSequence&) = delete;

  // Calls `ready` once the first document is there, or the page's process ended before it was;
  // at once when that has happened already.
  void when_ready(std::function<void()> ready);
  // Whether scripts for the view go through `evaluate`: from the start until the decision after
  // the hook.
  [[nodiscard]] bool collecting() const {
    return phase_ == Phase::kLoading || phase_ == Phase::kReady;
  }
  // Whether the first page after the first document has been asked for (by the hook or as the
  // start address).
  [[nodiscard]] bool done() const { return phase_ == Phase::kDone; }
  // Evaluates one of the hook's scripts in the first document.
  void evaluate(const std::string& script);
  // The hook has returned: loads the start address now when no script of the hook was evaluated
  // without error, else when the navigation such a script asked for does not begin in time.
  void hook_done();

  // The backend's reports. The first document finished loading.
  void document_ready();
  // The page's process ended: there is no document to wait for (the page recovery brings the
  // view back), and the hook goes on.
  void process_gone() { become_ready(); }
  // The top-level document asked to navigate (whether the navigation is allowed is decided
  // elsewhere).
  void navigation_asked();
  // A script given to StartupOrders::evaluate came back, with an error or without.
  void script_evaluated(bool succeeded);
  // The watchdog started with StartupOrders::start_watchdog ran out.
  void watchdog_fired();

 private:
  enum class Phase { kLoading, kReady, kWaiting, kDone };

  void become_ready();
  // Loads the start address or waits for the hook's navigation, once every evaluation is back.
  void decide();
  void load_start_address();

  StartupOrders& orders_;
  Phase phase_ = Phase::kLoading;
  std::function<void()> ready_;
  int evaluations_pending_ = 0;
  bool evaluated_ = false;   // A script of the hook ran without error.
  bool navigating_ = false;  // The first document was asked to navigate.
  bool watching_ = false;    // The watchdog runs.
};

}  // namespace host
