#pragma once

#include <windows.h>

#include <memory>

#include "WebView2.h"
#include "com.h"
#include "host/app_origin.h"
#include "host/result.h"
#include "webview2_events.h"

namespace host::win32 {

// The requests of one web view for the application origin: every one of them, from any frame,
// goes to the core's answers, so none of them reaches the network, and each answer goes back as
// the runtime's response.
class AppOriginRequests : public std::enable_shared_from_this<AppOriginRequests> {
 public:
  // Starts handing the requests of `webview` for the application origin to `answers`, which
  // outlives this object, with responses made by `environment`.
  [[nodiscard]] static Result<std::shared_ptr<AppOriginRequests>> serve(
      ICoreWebView2* webview, ComPtr<ICoreWebView2Environment> environment,
      AppOriginServer& answers);

  AppOriginRequests(ComPtr<ICoreWebView2Environment> environment, AppOriginServer& answers)
      : environment_(std::move(environment)), answers_(answers) {}

 private:
  HRESULT on_resource_requested(ICoreWebView2* sender,
                                ICoreWebView2WebResourceRequestedEventArgs* args);

  ComPtr<ICoreWebView2Environment> environment_;
  AppOriginServer& answers_;
  EventRegistration requested_;
};

}  // namespace host::win32
