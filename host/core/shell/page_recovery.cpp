#include "host/page_recovery.h"

#include <utility>

#include "host/log.h"
#include "host/log_text.h"

namespace host {
namespace {

std::string_view cause_of(PageFailure failure) {
  switch (failure) {
    case PageFailure::kExceededMemory:
      return "used too much memory";
    case PageFailure::kUnresponsive:
      return "stopped responding";
    case PageFailure::kStopped:
      break;
  }
  return "stopped unexpectedly";
}

}  // namespace

PageRecovery::PageRecovery(std::string start_uri, PageRecoveryOrders& orders)
    : start_uri_(std::move(start_uri)), orders_(orders) {}

bool PageRecovery::is_page(std::string_view uri) {
  return !uri.empty() && uri != "about:blank" && !uri.starts_with("data:");
}

void PageRecovery::navigation_requested(std::string_view uri) {
  // Before the first page is committed, the view only has its own empty document, which has no
  // frames: the navigation it asks for is where the view is going.
  if (last_uri_.empty() && pending_uri_.empty() && is_page(uri)) pending_uri_ = uri;
}

void PageRecovery::page_committed(std::string_view uri) {
  unresponsive_reports_ = 0;
  if (is_page(uri)) last_uri_ = uri;
}

std::string PageRecovery::address_to_restore(std::string_view current_uri) const {
  if (is_page(current_uri)) return std::string(current_uri);
  if (!last_uri_.empty()) return last_uri_;
  if (!pending_uri_.empty()) return pending_uri_;
  return start_uri_;
}

void PageRecovery::page_gone(PageFailure failure, std::string_view current_uri,
                             Clock::time_point now) {
  recover(failure, current_uri, now);
}

void PageRecovery::page_unresponsive(std::string_view current_uri, Clock::time_point now) {
  if (++unresponsive_reports_ < kUnresponsiveReports) return;
  unresponsive_reports_ = 0;
  recover(PageFailure::kUnresponsive, current_uri, now);
}

void PageRecovery::recover(PageFailure failure, std::string_view current_uri,
                           Clock::time_point now) {
  // The program never ends a page's process itself, so every ending is recovered, the engine's
  // own included (it ends a process that misbehaves, and may end one that it started for a
  // navigation that was then replaced).
  const std::string uri = address_to_restore(current_uri);
  const std::string cause(cause_of(failure));
  // Whatever is shown next, the page or the notice that it was not, needs a process that answers.
  if (failure == PageFailure::kUnresponsive) orders_.renew_view();
  if (budget_.try_reload(now)) {
    log(LogLevel::kWarning, "the page " + cause + "; loading it again: " + clipped_for_log(uri));
    gave_up_on_.reset();
    orders_.show_notice(RecoveryNotice{RecoveryNotice::Kind::kReloaded,
                                       "The page " + cause + " and was loaded again.", uri,
                                       kReloadedNoticeTime});
    if (!uri.empty()) orders_.load(uri);
    return;
  }
  log(LogLevel::kWarning, "the page " + cause + " again; it is not loaded again automatically: " +
                              clipped_for_log(uri));
  gave_up_on_ = uri;
  orders_.show_notice(
      RecoveryNotice{RecoveryNotice::Kind::kGaveUp,
                     "The page " + cause + " several times in a row and was not loaded again.", uri,
                     std::nullopt});
}

void PageRecovery::try_again(TryAgain how) {
  if (!gave_up_on_) return;
  const std::string uri = *std::exchange(gave_up_on_, std::nullopt);
  // The user asked for it: the automatic reloads start afresh.
  budget_.reset();
  orders_.close_notice();
  if (how == TryAgain::kLoadIt && !uri.empty()) orders_.load(uri);
}

}  // namespace host
