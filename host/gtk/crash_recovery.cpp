#include "crash_recovery.h"

namespace host::gtk {
namespace {

constexpr int kReloadResponse = 1;

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

}  // namespace

CrashRecovery::CrashRecovery(WebKitWebView* view, NoticeArea& notices, std::string start_uri)
    : view_(view),
      notices_(notices),
      recovery_(std::move(start_uri), *this),
      terminated_(connect(view, "web-process-terminated", &on_terminated, this)),
      load_changed_(connect(view, "load-changed", &on_load_changed, this)) {}

void CrashRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    static_cast<CrashRecovery*>(self)->recovery_.page_committed(current_uri(view));
  }
}

void CrashRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  const PageFailure failure = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? PageFailure::kExceededMemory
                                  : PageFailure::kStopped;
  static_cast<CrashRecovery*>(self)->recovery_.page_gone(failure, current_uri(view),
                                                         PageRecovery::Clock::now());
}

void CrashRecovery::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

void CrashRecovery::show_notice(const RecoveryNotice& notice) {
  const bool gave_up = notice.kind == RecoveryNotice::Kind::kGaveUp;
  GtkWidget* widget = make_notice(gave_up ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING, notice.text);
  if (gave_up) {
    gtk_info_bar_add_button(GTK_INFO_BAR(widget), "_Try Again", kReloadResponse);
    on_response(GTK_INFO_BAR(widget), [this](int response) {
      if (response == kReloadResponse) recovery_.try_again();
    });
  }
  // One notice about crashes at a time: a newer one replaces the last.
  close_notice();
  notice_ = GObjectPtr<GtkWidget>::retain(widget);
  notices_.add(widget);
  if (notice.close_after) {
    close_notice_later(widget, static_cast<guint>(notice.close_after->count()));
  }
}

void CrashRecovery::close_notice() {
  if (notice_) host::gtk::close_notice(std::exchange(notice_, {}).get());
}

}  // namespace host::gtk
