#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/reload_budget.h"

namespace host {

// Why a page is to be brought back.
enum class PageFailure {
  // Its web content process ended: it crashed, was killed, or the engine ended it.
  kStopped,
  // The engine ended its process for using too much memory.
  kExceededMemory,
  // Its process stopped responding, as the engine reported twice in a row.
  kUnresponsive,
};

// A notice about a failed page, for the backend to show in its own way. A newer notice replaces
// the one shown before.
struct RecoveryNotice {
  enum class Kind {
    // The page was loaded again; the notice goes away by itself after `close_after`.
    kReloaded,
    // The page failed too often and was not loaded again; the notice stays and offers to try
    // again, which the backend reports with PageRecovery::try_again.
    kGaveUp,
  };
  Kind kind = Kind::kReloaded;
  // The sentence the user reads.
  std::string text;
  // The page the notice is about.
  std::string uri;
  // How long a notice that goes away by itself stays.
  std::optional<std::chrono::seconds> close_after;
};

// What a backend carries out for the page recovery of one web view.
class PageRecoveryOrders {
 public:
  virtual ~PageRecoveryOrders() = default;
  // Loads `uri` afresh in the web view (not a reload: a page that was the answer to a form is not
  // sent again).
  virtual void load(const std::string& uri) = 0;
  // Shows `notice`, replacing the one shown before, if any.
  virtual void show_notice(const RecoveryNotice& notice) = 0;
  // Takes the notice shown away, if any.
  virtual void close_notice() = 0;
  // Gives the web view a new web content process before the orders that follow (the notice, the
  // load): its process stopped responding, and a process that does not respond takes no
  // navigation, not even to a notice. An engine that replaces a page's process on any load needs
  // nothing more, hence the default.
  virtual void renew_view() {}
};

// Brings a web view's page back when its process fails: a short notice, then the page that was
// shown is loaded again; when no page had been shown yet, the address the view was on its way to,
// or else its start address. When that keeps happening (more than three times within a minute)
// it stops, says so and leaves the user a way to try again, which alone gives the automatic
// reloads back: nothing but the user's own request shows that the page is worth loading again.
class PageRecovery {
 public:
  using Clock = ReloadBudget::Clock;

  // The most automatic reloads within kReloadWindow.
  static constexpr std::size_t kMaxReloads = 3;
  static constexpr Clock::duration kReloadWindow = std::chrono::minutes(1);
  // How long the notice of an automatic reload stays.
  static constexpr std::chrono::seconds kReloadedNoticeTime{10};
  // How many reports in a row of a process that stopped responding it takes to restore its page:
  // the engine repeats the report while the process stays unresponsive.
  static constexpr int kUnresponsiveReports = 2;

  // `start_uri` is the web view's first address; `orders` must outlive the recovery.
  PageRecovery(std::string start_uri, PageRecoveryOrders& orders);
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // Whether `uri` names a page worth restoring: the empty document a view starts with, a page
  // written into the view (the program's own notices) and nothing at all are not.
  [[nodiscard]] static bool is_page(std::string_view uri);

  // The backend's reports. The top-level document asked to navigate to `uri`.
  void navigation_requested(std::string_view uri);
  // A document of the top-level frame was committed or finished loading at `uri`, and its
  // process answers. The address is taken while the process is alive: after a failure the view
  // may no longer report the page it showed.
  void page_committed(std::string_view uri);
  // The page's process ended for `failure`. `current_uri` is the address the view reports now,
  // if any.
  void page_gone(PageFailure failure, std::string_view current_uri, Clock::time_point now);
  // The engine reported once more that the page's process does not respond. When that restores
  // the page, the view is renewed first (PageRecoveryOrders::renew_view).
  void page_unresponsive(std::string_view current_uri, Clock::time_point now);
  // Who loads the page when the user tries again.
  enum class TryAgain {
    // The recovery orders the load (a button of the notice).
    kLoadIt,
    // The user's own navigation loads it already (a link of the notice).
    kAlreadyLoading,
  };
  // The user asked to try again from the notice that the page was not loaded again: the
  // automatic reloads start afresh.
  void try_again(TryAgain how = TryAgain::kLoadIt);
  // The page that the notice offering to try again is about, while it is shown.
  [[nodiscard]] const std::optional<std::string>& gave_up_on() const { return gave_up_on_; }

  // The address the view would be brought back to, given what it reports now.
  [[nodiscard]] std::string address_to_restore(std::string_view current_uri) const;

 private:
  void recover(PageFailure failure, std::string_view current_uri, Clock::time_point now);

  std::string start_uri_;
  PageRecoveryOrders& orders_;
  ReloadBudget budget_{kMaxReloads, kReloadWindow};
  std::string last_uri_;     // The last page that was committed.
  std::string pending_uri_;  // The first navigation asked for before any page was committed.
  std::optional<std::string> gave_up_on_;  // The page of the notice that offers to try again.
  int unresponsive_reports_ = 0;
};

}  // namespace host
