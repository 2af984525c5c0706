/*
 * Writes a trace of the program's dealings with the WebView2 runtime, one JSON object a line, by
 * standing between the two. RuntimeTrace::wrap is the way in: it wraps the handler that receives
 * the environment, which then arrives as a proxy, and the controller, web view, settings and
 * frames reached from that proxy are proxied in turn. A call on a proxy lands either in a function
 * here, which records it and then calls the runtime, or in a forwarder that only swaps `this`.
 * Events travel the other way through TracedHandler, which writes its entry before or after the
 * program's own handler. Proxies and handlers share ownership of the RuntimeTrace, so the log file
 * stays open while one of them lives.
 */
#include "webview2_trace.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/env.h"
#include "host/log.h"
#include "text.h"
#include "webview2_events.h"

// The forwarders: entry i, at korvane_trace_forwarders + 16 * i, calls method slot i of the
// runtime's own object behind a proxy. A proxy's `this` is replaced by the runtime's pointer
// (the proxy's second word) and the call goes on with every other argument as it was, whatever
// the method's signature (the x64 calling convention passes `this` first, in RCX). So a proxy
// needs code of its own only for the methods the trace looks at.
extern "C" __attribute__((naked, aligned(16))) void korvane_trace_forwarders() {
  // The entry jumps instead of calling, and the naked function adds no prologue, so the stack
  // arguments and the return address are where the runtime's method expects them. RAX is free to
  // use because it carries no argument in this convention. The three instructions take at most 13
  // bytes, so the alignment puts each entry exactly 16 bytes after the last: slot 5 starts at byte
  // 80 and jumps through table offset 40.
  asm(R"(
    .set korvane_trace_slot, 0
    .rept 512
    .set korvane_trace_offset, korvane_trace_slot * 8
    movq 8(%rcx), %rcx
    movq (%rcx), %rax
    jmpq *korvane_trace_offset(%rax)
    .p2align 4
    .set korvane_trace_slot, korvane_trace_slot + 1
    .endr
  )");
}

namespace host::win32 {
namespace {

using Json = nlohmann::ordered_json;

// Has to equal the .rept count in the assembly. A table slot beyond that count would point past
// the last forwarder.
constexpr std::size_t kSlots = 512;
// Has to equal the alignment set by .p2align 4, since the address of a forwarder is computed from
// it.
constexpr std::size_t kForwarderSize = 16;
// Messages from pages may be tens of megabytes; the trace keeps their head.
constexpr std::size_t kMessageHead = 512;

// A pointer to a runtime object as the program sees it while traced: the method table first,
// as COM has it, then the runtime's own pointer, which the forwarders read.
struct Proxy {
  // Points into the table of a Kind, which the proxies of that kind share, so a Kind must stay
  // where it is once a proxy has been made from it.
  const void* const* table;
  // One reference is owned through this pointer and given back in proxy_release. It is the pointer
  // of the very interface the proxy stands for, which real_of relies on.
  IUnknown* real;
  // The proxy's own count, separate from the runtime's: however many references the program takes,
  // the proxy holds a single one on the real object.
  std::atomic<ULONG> references;
  std::shared_ptr<RuntimeTrace> trace;
};
// The assembly has the offset written out as 8(%rcx), so a member put before `real` would send
// each forwarded call through the wrong pointer.
static_assert(offsetof(Proxy, real) == sizeof(void*), "the forwarders read the second word");

// The method table of one kind of proxy, and the interfaces answered with it.
struct Kind {
  // Indexed by method slot. One table serves successive versions of an interface, because each
  // version keeps the slots of the one before and adds its own after them.
  std::array<const void*, kSlots> table{};
  std::vector<const IID*> interfaces;

  // The slot of a virtual method in its interface's table (the Itanium C++ ABI, which mingw-w64
  // follows, stores one plus the slot's byte offset in a pointer to a virtual member function).
  template <class Method>
  static std::size_t slot_of(Method method) {
    // A pointer to a member function is two words in this ABI: the function or slot, then an
    // adjustment of `this`. Only the first is read below.
    static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &method, sizeof words);
    // Slot 3 lies at byte 24 and is stored as 25, so (25 - 1) / 8 gives 3 again. This holds for
    // virtual methods only; for another one the word is a plain address.
    return static_cast<std::size_t>(words[0] - 1) / sizeof(void*);
  }

  // The cast drops the type, so the compiler does not compare the two signatures. `function` must
  // take a Proxy* where the method has `this`, then the method's own parameters in the same order,
  // and return the same type.
  template <class Method, class Function>
  void on(Method method, Function* function) {
    table[slot_of(method)] = reinterpret_cast<const void*>(function);
  }
};

// The downcast is right only when the proxy was made for `Interface` or a later version of it. A
// replaced method keeps to that by naming the interface that declares its slot, which a caller can
// reach only through a pointer of that version or a later one.
template <class Interface>
Interface* real_of(Proxy* self) {
  return static_cast<Interface*>(self->real);
}

// A new proxy of `kind` for `real`, holding one reference to it (taken over from the caller),
// with one reference of its own, which the caller owns.
void* new_proxy(const Kind& kind, IUnknown* real, std::shared_ptr<RuntimeTrace> trace) {
  // Deleted by its last Release, as every COM object is.
  return new Proxy{kind.table.data(), real, 1, std::move(trace)};
}

const Kind* kind_for(REFIID iid);

// The runtime decides which interfaces exist, and its result is returned unchanged. The reference
// that QueryInterface adds passes to the new proxy, so no AddRef is needed here. Each successful
// query for a followed interface makes another proxy, so two such pointers to one object can
// differ; comparing objects takes their IUnknown, as COM prescribes.
HRESULT STDMETHODCALLTYPE proxy_query(Proxy* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  void* found = nullptr;
  const HRESULT result = self->real->QueryInterface(iid, &found);
  const Kind* kind = SUCCEEDED(result) && found ? kind_for(iid) : nullptr;
  // IUnknown, which names the object, and interfaces the trace does not follow stay the
  // runtime's own pointers.
  *out = kind ? new_proxy(*kind, static_cast<IUnknown*>(found), self->trace) : found;
  return result;
}

ULONG STDMETHODCALLTYPE proxy_add_ref(Proxy* self) { return ++self->references; }

// The count is copied to `left` first, because `self` must not be touched after the delete. The
// decrement is atomic, so with releases on several threads just one of them sees zero and frees
// the proxy together with its reference on the runtime's object.
ULONG STDMETHODCALLTYPE proxy_release(Proxy* self) {
  const ULONG left = --self->references;
  if (left == 0) {
    self->real->Release();
    delete self;
  }
  return left;
}

// A kind whose every method goes straight to the runtime, but for IUnknown's.
Kind forwarding_kind(std::vector<const IID*> interfaces) {
  Kind kind;
  kind.interfaces = std::move(interfaces);
  // The whole table is filled, so a method without code of its own here still reaches the runtime.
  // Slot 3, for example, gets the address 48 bytes after the first forwarder.
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    kind.table[slot] =
        reinterpret_cast<const char*>(&korvane_trace_forwarders) + slot * kForwarderSize;
  }
  // These three must replace the forwarders. A forwarded Release would drop the runtime's
  // reference that the proxy counts on and never free the proxy, and a forwarded QueryInterface
  // would lead the program out of the trace.
  kind.table[0] = reinterpret_cast<const void*>(&proxy_query);
  kind.table[1] = reinterpret_cast<const void*>(&proxy_add_ref);
  kind.table[2] = reinterpret_cast<const void*>(&proxy_release);
  return kind;
}

// `real` seen through a proxy of `kind`; null stays null. The caller owns one reference.
template <class Interface>
Interface* wrap(const Kind& kind, Interface* real, const std::shared_ptr<RuntimeTrace>& trace) {
  if (!real) return nullptr;
  // new_proxy takes over a reference, while the caller keeps the one it came with, so the proxy
  // needs one of its own.
  real->AddRef();
  // The result is no real `Interface`, only an object whose first word is a table laid out like
  // one. It is good for calling virtual methods and nothing else.
  return static_cast<Interface*>(new_proxy(kind, real, trace));
}

// Called before the call goes on to the runtime, so the entry comes ahead of whatever that call
// sets off, and is there even when the call fails.
void record(Proxy* self, const char* event, const Json& fields = Json::object()) {
  self->trace->write(event, fields);
}

// A null string is written as an empty one, so in the trace the two look alike.
std::string text(LPCWSTR value) { return value ? narrow(value) : std::string(); }

std::string taken(CoTaskString& value) { return narrow(value.view()); }

// Declared ahead because the kinds and the event code refer to each other. Each table is built
// once, on the first call of its function. Building one does not ask for another: those calls
// stand inside the replaced methods, which run later, so the initialisation of the statics cannot
// go round in a circle.
const Kind& environment_kind();
const Kind& controller_kind();
const Kind& webview_kind();
const Kind& settings_kind();
const Kind& frame_kind();
const Kind& frame_created_args_kind();

// --- Events ---------------------------------------------------------------------------------

// An argument of an event as the program's handler gets it: runtime objects the program calls
// come through a proxy.
template <class T>
struct Seen {
  T value;
  // Keeps the proxy alive while the handler runs; empty for an argument that is passed on as it
  // is.
  ComPtr<IUnknown> owned;
};

// The fallback for results, plain values and event arguments without a proxy. The overloads below
// are not templates and therefore win when the argument has exactly their type.
template <class T>
Seen<T> seen(const std::shared_ptr<RuntimeTrace>&, T value) {
  return {value, nullptr};
}

template <class Interface>
Seen<Interface*> seen_through(const Kind& kind, Interface* real,
                              const std::shared_ptr<RuntimeTrace>& trace) {
  Interface* wrapped = wrap(kind, real, trace);
  ComPtr<IUnknown> owned;
  // Attach takes over the single reference that wrap returned, so the proxy goes when the Seen
  // goes, unless the handler has added a reference to keep it. A null object gives a null value
  // and nothing to release.
  owned.Attach(reinterpret_cast<IUnknown*>(wrapped));
  return {wrapped, std::move(owned)};
}

// The overloads from here on choose the proxy's kind by the static type of the argument. A new
// interface that events hand to the program needs one here, or it falls to the template and stays
// outside the trace.
Seen<ICoreWebView2Environment*> seen(const std::shared_ptr<RuntimeTrace>& trace,
                                     ICoreWebView2Environment* value) {
  return seen_through(environment_kind(), value, trace);
}
Seen<ICoreWebView2Controller*> seen(const std::shared_ptr<RuntimeTrace>& trace,
                                    ICoreWebView2Controller* value) {
  return seen_through(controller_kind(), value, trace);
}
Seen<ICoreWebView2*> seen(const std::shared_ptr<RuntimeTrace>& trace, ICoreWebView2* value) {
  return seen_through(webview_kind(), value, trace);
}
Seen<ICoreWebView2Frame*> seen(const std::shared_ptr<RuntimeTrace>& trace,
                               ICoreWebView2Frame* value) {
  return seen_through(frame_kind(), value, trace);
}
Seen<ICoreWebView2FrameCreatedEventArgs*> seen(const std::shared_ptr<RuntimeTrace>& trace,
                                               ICoreWebView2FrameCreatedEventArgs* value) {
  return seen_through(frame_created_args_kind(), value, trace);
}

// What the trace writes before the program's handler runs and after it returned, by the types
// of the event's arguments; events not named here are written by their handler's name only.
template <class A, class B>
void before(RuntimeTrace&, A, B) {}
// Overload resolution prefers the more specific versions below to these two empty ones, so an
// event with nothing to write compiles without code of its own.
template <class A, class B>
void after(RuntimeTrace&, A, B) {}

// The sender is a template parameter because only the arguments matter for the choice. Being
// written before the handler runs, the entry precedes the calls the handler makes in response.
template <class Sender>
void before(RuntimeTrace& trace, Sender, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind))) {
    trace.write("process_failed", {{"kind", static_cast<int>(kind)}});
  }
}

// A message that is not a string makes TryGetWebMessageAsString fail; then `text` stays null and
// there is no `length`. For a string, `length` counts the UTF-16 units of the whole message: one
// of 2000 units is written with its first 512 and a length of 2000.
template <class Sender>
void before(RuntimeTrace& trace, Sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!args) return;
  CoTaskString source;
  CoTaskString message;
  Json fields{{"source", nullptr}, {"text", nullptr}};
  if (SUCCEEDED(args->get_Source(source.put()))) fields["source"] = taken(source);
  if (SUCCEEDED(args->TryGetWebMessageAsString(message.put())) && message) {
    const std::wstring_view whole = message.view();
    fields["text"] = narrow(whole.substr(0, kMessageHead));
    fields["length"] = whole.size();
  }
  trace.write("web_message", fields);
}

// Read after the handler, since `cancelled` is the handler's decision. Events of the web view and
// of frames share this argument type, so their entries have the same name. If a value cannot be
// read, nothing is written.
template <class Sender>
void after(RuntimeTrace& trace, Sender, ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  BOOL cancel = FALSE;
  if (!args || FAILED(args->get_Uri(uri.put())) || FAILED(args->get_Cancel(&cancel))) return;
  trace.write("navigation_starting", {{"uri", taken(uri)}, {"cancelled", cancel != FALSE}});
}

template <class Sender>
void after(RuntimeTrace& trace, Sender, ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  if (!args || FAILED(args->get_IsSuccess(&success)) || FAILED(args->get_WebErrorStatus(&status))) {
    return;
  }
  trace.write("navigation_completed",
              {{"success", success != FALSE}, {"status", static_cast<int>(status)}});
}

// Shows the state the handler left behind. `saves_in_profile` appears only when the runtime offers
// the third version of the arguments and the value can be read, so its absence does not mean
// false.
template <class Sender>
void after(RuntimeTrace& trace, Sender, ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  COREWEBVIEW2_PERMISSION_STATE state{};
  if (!args || FAILED(args->get_PermissionKind(&kind)) || FAILED(args->get_State(&state))) return;
  Json fields{{"kind", static_cast<int>(kind)}, {"state", static_cast<int>(state)}};
  ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
  BOOL saves = TRUE;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                     reinterpret_cast<void**>(args3.GetAddressOf()))) &&
      SUCCEEDED(args3->get_SavesInProfile(&saves))) {
    fields["saves_in_profile"] = saves != FALSE;
  }
  trace.write("permission", fields);
}

// `window_given` tells whether a web view for the new window is set once the handler has returned.
// It is left out when that cannot be read.
template <class Sender>
void after(RuntimeTrace& trace, Sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
  CoTaskString uri;
  BOOL handled = FALSE;
  if (!args || FAILED(args->get_Uri(uri.put())) || FAILED(args->get_Handled(&handled))) return;
  Json fields{{"uri", taken(uri)}, {"handled", handled != FALSE}};
  ComPtr<ICoreWebView2> window;
  if (SUCCEEDED(args->get_NewWindow(&window))) fields["window_given"] = window != nullptr;
  trace.write("new_window", fields);
}

// The path is read after the handler, so it is the one the handler chose if it changed the
// proposed one.
template <class Sender>
void after(RuntimeTrace& trace, Sender, ICoreWebView2DownloadStartingEventArgs* args) {
  CoTaskString path;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  if (!args || FAILED(args->get_ResultFilePath(path.put())) || FAILED(args->get_Cancel(&cancel)) ||
      FAILED(args->get_Handled(&handled))) {
    return;
  }
  trace.write("download",
              {{"path", taken(path)}, {"cancel", cancel != FALSE}, {"handled", handled != FALSE}});
}

// Describes the request along with the answer as it stands when the handler returns. `status` is
// there only if a response is set by then, so an entry without it is a request with no answer from
// the handler yet.
template <class Sender>
void after(RuntimeTrace& trace, Sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
  if (!args || FAILED(args->get_Request(&request)) || !request ||
      FAILED(request->get_Uri(uri.put())) || FAILED(args->get_ResourceContext(&context))) {
    return;
  }
  // Which of the headers the page's own network stack may add are there; never their values,
  // which may be cookies.
  Json fields{{"uri", taken(uri)}, {"context", static_cast<int>(context)}};
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(&headers)) && headers) {
    // Gives fields such as `has_Cookie`. A header that cannot be asked about gets no field, unlike
    // one that is absent, which gets false.
    for (const wchar_t* name : {L"Origin", L"Referer", L"Cookie"}) {
      BOOL contains = FALSE;
      if (SUCCEEDED(headers->Contains(name, &contains))) {
        fields["has_" + narrow(name)] = contains != FALSE;
      }
    }
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  int status = 0;
  if (SUCCEEDED(args->get_Response(&response)) && response &&
      SUCCEEDED(response->get_StatusCode(&status))) {
    fields["status"] = status;
  }
  trace.write("resource", fields);
}

template <class Sender>
void before(RuntimeTrace& trace, Sender, ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  CoTaskString name;
  if (!args || FAILED(args->get_Frame(&frame)) || !frame || FAILED(frame->get_Name(name.put()))) {
    return;
  }
  trace.write("frame_created", {{"name", taken(name)}});
}

// Written for failures too, when the object is null. The result is a signed decimal, so E_FAIL,
// 0x80004005, shows as -2147467259.
void before(RuntimeTrace& trace, HRESULT result, ICoreWebView2Environment*) {
  trace.write("environment_created", {{"result", static_cast<long>(result)}});
}

void before(RuntimeTrace& trace, HRESULT result, ICoreWebView2Controller*) {
  trace.write("controller_created", {{"result", static_cast<long>(result)}});
}

// Chosen only when the second argument is exactly an IUnknown*, as for a frame's Destroyed event.
// Other frame events have argument types of their own and go to the templates.
void before(RuntimeTrace& trace, ICoreWebView2Frame* frame, IUnknown*) {
  CoTaskString name;
  if (frame && SUCCEEDED(frame->get_Name(name.put()))) {
    trace.write("frame_destroyed", {{"name", taken(name)}});
  }
}

// The program's handler of one event, seen through the trace.
template <class Handler, class... Args>
class TracedHandler final : public ComObject<TracedHandler<Handler, Args...>, Handler> {
 public:
  TracedHandler(ComPtr<Handler> inner, std::shared_ptr<RuntimeTrace> trace)
      : inner_(std::move(inner)), trace_(std::move(trace)) {}

  // The parameters are spelled as a pack to override Invoke of whatever handler type is given, but
  // deliver takes two, so only handlers with two arguments fit.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return deliver(args...); }

 private:
  friend ComObject<TracedHandler, Handler>;
  // Private, so such an object can be neither a local variable nor deleted by a holder; the
  // befriended base class is what can destroy it.
  ~TracedHandler() = default;

  template <class A, class B>
  HRESULT deliver(A first, B second) {
    // The proxies go to the program's handler alone. `before` and `after` get the runtime's own
    // pointers, so what the trace reads for itself does not show up as calls of the program. Both
    // proxies live until this function returns, and the handler's result goes back to the runtime
    // unchanged.
    auto seen_first = seen(trace_, first);
    auto seen_second = seen(trace_, second);
    before(*trace_, first, second);
    const HRESULT result = inner_->Invoke(seen_first.value, seen_second.value);
    after(*trace_, first, second);
    return result;
  }

  ComPtr<Handler> inner_;
  std::shared_ptr<RuntimeTrace> trace_;
};

template <class Handler, class... Args>
ComPtr<Handler> traced_handler(Handler* inner, const std::shared_ptr<RuntimeTrace>& trace,
                               HRESULT (STDMETHODCALLTYPE Handler::*)(Args...)) {
  ComPtr<Handler> handler;
  // A null handler stays null, so the runtime sees the same argument as it would without the
  // trace. The unnamed last parameter is there just for the compiler to deduce Args from the
  // signature of Invoke.
  if (inner) handler.Attach(new TracedHandler<Handler, Args...>(ComPtr<Handler>(inner), trace));
  return handler;
}

template <class Handler>
ComPtr<Handler> traced_handler(Handler* inner, const std::shared_ptr<RuntimeTrace>& trace) {
  return traced_handler(inner, trace, &Handler::Invoke);
}

// --- Calls ----------------------------------------------------------------------------------

template <class Method>
struct EventMethod;
// Takes the type of an add_ method apart to find its interface and handler. The general template
// has no definition, so a method of another shape stops the build instead of being traced wrongly.
template <class Interface, class Handler>
struct EventMethod<HRESULT (STDMETHODCALLTYPE Interface::*)(Handler*, EventRegistrationToken*)> {
  using Source = Interface;
  using HandlerType = Handler;
};

// add_<Event>: the handler is written down under the stand-in's name for the event, and given
// to the runtime traced.
template <auto Add, const char* Name>
HRESULT STDMETHODCALLTYPE traced_add(Proxy* self,
                                     typename EventMethod<decltype(Add)>::HandlerType* handler,
                                     EventRegistrationToken* token) {
  using Source = typename EventMethod<decltype(Add)>::Source;
  record(self, "add_handler", {{"name", Name}});
  auto traced = traced_handler(handler, self->trace);
  // The local reference to the wrapper ends with this function; from then on the wrapper lives by
  // the reference the runtime takes for the registration. The token is written by the runtime
  // straight into the caller's variable.
  return (real_of<Source>(self)->*Add)(traced.Get(), token);
}

template <class Method>
struct RemoveMethod;
template <class Interface>
struct RemoveMethod<HRESULT (STDMETHODCALLTYPE Interface::*)(EventRegistrationToken)> {
  using Source = Interface;
};

// The program holds the runtime's own token, as traced_add passed it through, so no table from
// tokens to wrappers is needed: the runtime finds the wrapper and releases it.
template <auto Remove, const char* Name>
HRESULT STDMETHODCALLTYPE traced_remove(Proxy* self, EventRegistrationToken token) {
  using Source = typename RemoveMethod<decltype(Remove)>::Source;
  record(self, "remove_handler", {{"name", Name}});
  return (real_of<Source>(self)->*Remove)(token);
}

// A string literal cannot be a template argument, but a static array can, hence the local `name`.
// The do block gives each use a scope of its own, so several events can be registered in one
// function. Both methods are replaced together and appear under the same name.
#define KORVANE_TRACE_EVENT(kind, Interface, Event, Name)                                    \
  do {                                                                                       \
    static constexpr char name[] = Name;                                                     \
    (kind).on(&Interface::add_##Event, &traced_add<&Interface::add_##Event, name>);          \
    (kind).on(&Interface::remove_##Event, &traced_remove<&Interface::remove_##Event, name>); \
  } while (false)

// Lists the versions of the interface that are answered with a proxy. A version missing here would
// be handed out as the runtime's own pointer by proxy_query, and calls through it would not be
// traced.
const Kind& environment_kind() {
  static const Kind kind = [] {
    Kind k = forwarding_kind({&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                              &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                              &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
                              &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8,
                              &IID_ICoreWebView2Environment9, &IID_ICoreWebView2Environment10,
                              &IID_ICoreWebView2Environment11, &IID_ICoreWebView2Environment12,
                              &IID_ICoreWebView2Environment13, &IID_ICoreWebView2Environment14,
                              &IID_ICoreWebView2Environment15});
    // The plus sign turns the lambda into a plain function pointer, which `on` needs to deduce its
    // type. The lambda's first parameter arrives in the register that carries `this`, so it
    // receives the proxy.
    k.on(
        &ICoreWebView2Environment::CreateCoreWebView2Controller,
        +[](Proxy* self, HWND parent,
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
          // Holds up to 255 characters and the closing zero; a longer title is cut, and a window
          // without a title leaves it empty.
          wchar_t title[256] = {};
          ::GetWindowTextW(parent, title, 256);
          record(self, "create_controller", {{"parent_title", narrow(title)}});
          auto traced = traced_handler(handler, self->trace);
          return real_of<ICoreWebView2Environment>(self)->CreateCoreWebView2Controller(
              parent, traced.Get());
        });
    return k;
  }();
  return kind;
}

const Kind& controller_kind() {
  static const Kind kind = [] {
    Kind k = forwarding_kind({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                              &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4});
    k.on(
        &ICoreWebView2Controller::put_IsVisible, +[](Proxy* self, BOOL value) -> HRESULT {
          record(self, "visible", {{"value", value != FALSE}});
          return real_of<ICoreWebView2Controller>(self)->put_IsVisible(value);
        });
    k.on(
        &ICoreWebView2Controller::put_Bounds, +[](Proxy* self, RECT bounds) -> HRESULT {
          auto* real = real_of<ICoreWebView2Controller>(self);
          HWND parent = nullptr;
          Json fields{{"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}};
          using GetDpiForWindow = UINT(WINAPI*)(HWND);
          // Looked up once, at the first call, and at run time because older Windows versions lack
          // the function. Without it, or without a parent window, the entry has no `dpi`.
          static const auto dpi_of =
              find_system_function<GetDpiForWindow>(L"user32.dll", "GetDpiForWindow");
          if (dpi_of && SUCCEEDED(real->get_ParentWindow(&parent))) fields["dpi"] = dpi_of(parent);
          record(self, "bounds", fields);
          return real->put_Bounds(bounds);
        });
    k.on(
        &ICoreWebView2Controller::MoveFocus,
        +[](Proxy* self, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
          record(self, "focus", {{"reason", static_cast<int>(reason)}});
          return real_of<ICoreWebView2Controller>(self)->MoveFocus(reason);
        });
    k.on(
        &ICoreWebView2Controller::NotifyParentWindowPositionChanged, +[](Proxy* self) -> HRESULT {
          record(self, "parent_moved");
          return real_of<ICoreWebView2Controller>(self)->NotifyParentWindowPositionChanged();
        });
    k.on(
        &ICoreWebView2Controller::Close, +[](Proxy* self) -> HRESULT {
          auto* real = real_of<ICoreWebView2Controller>(self);
          HWND parent = nullptr;
          Json fields = Json::object();
          // Has to be asked before Close, while the controller can still name its parent. The
          // field tells whether that window handle was still valid when the program closed the
          // controller.
          if (SUCCEEDED(real->get_ParentWindow(&parent))) {
            fields["parent_is_window"] = ::IsWindow(parent) != FALSE;
          }
          record(self, "close", fields);
          return real->Close();
        });
    k.on(
        &ICoreWebView2Controller::get_CoreWebView2,
        +[](Proxy* self, ICoreWebView2** out) -> HRESULT {
          const HRESULT result = real_of<ICoreWebView2Controller>(self)->get_CoreWebView2(out);
          if (SUCCEEDED(result) && out && *out) {
            ICoreWebView2* real = *out;
            *out = wrap(webview_kind(), real, self->trace);
            // The getter gave the caller one reference and wrap added another for the proxy.
            // Releasing the first leaves the proxy's as the only one from this call; without this
            // line the object would never be freed. The getters for the settings and for a frame
            // do the same.
            real->Release();
          }
          return result;
        });
    // Declared by the fourth version, so its slot lies behind those of the earlier ones. Only a
    // pointer queried for that version or a later one gets here, which makes the cast to it right.
    k.on(
        &ICoreWebView2Controller4::put_AllowExternalDrop, +[](Proxy* self, BOOL value) -> HRESULT {
          record(self, "allow_external_drop", {{"value", value != FALSE}});
          return real_of<ICoreWebView2Controller4>(self)->put_AllowExternalDrop(value);
        });
    return k;
  }();
  return kind;
}

// The kind with the most code of its own. Getters that hand out further objects return proxies,
// calls that steer the page are recorded, and the events are registered through the macro. The
// remaining methods use the forwarders and leave no entry.
const Kind& webview_kind() {
  static const Kind kind = [] {
    Kind k = forwarding_kind(
        {&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
         &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
         &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
         &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
         &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
         &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24,
         &IID_ICoreWebView2_25, &IID_ICoreWebView2_26, &IID_ICoreWebView2_27, &IID_ICoreWebView2_28,
         &IID_ICoreWebView2_29});
    k.on(
        &ICoreWebView2::get_Settings, +[](Proxy* self, ICoreWebView2Settings** out) -> HRESULT {
          const HRESULT result = real_of<ICoreWebView2>(self)->get_Settings(out);
          if (SUCCEEDED(result) && out && *out) {
            ICoreWebView2Settings* real = *out;
            *out = wrap(settings_kind(), real, self->trace);
            real->Release();
          }
          return result;
        });
    k.on(
        &ICoreWebView2::Navigate, +[](Proxy* self, LPCWSTR uri) -> HRESULT {
          record(self, "navigate", {{"uri", text(uri)}});
          return real_of<ICoreWebView2>(self)->Navigate(uri);
        });
    k.on(
        &ICoreWebView2::NavigateToString, +[](Proxy* self, LPCWSTR html) -> HRESULT {
          // Written in full, as are scripts and posted messages; only messages coming from pages
          // are cut to their head.
          record(self, "navigate_to_string", {{"html", text(html)}});
          return real_of<ICoreWebView2>(self)->NavigateToString(html);
        });
    k.on(
        &ICoreWebView2::AddScriptToExecuteOnDocumentCreated,
        +[](Proxy* self, LPCWSTR script,
            ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
          record(self, "add_script", {{"script", text(script)}});
          // The completion handler goes to the runtime as it is, so the trace shows that the
          // script was added but not how that ended. ExecuteScript below does likewise.
          return real_of<ICoreWebView2>(self)->AddScriptToExecuteOnDocumentCreated(script, handler);
        });
    k.on(
        &ICoreWebView2::ExecuteScript,
        +[](Proxy* self, LPCWSTR script,
            ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
          auto* real = real_of<ICoreWebView2>(self);
          CoTaskString source;
          Json fields{{"script", text(script)}, {"source", nullptr}};
          // Read before the script is handed over, so it names the document shown at the moment of
          // the call. It stays null if the address cannot be read.
          if (SUCCEEDED(real->get_Source(source.put()))) fields["source"] = taken(source);
          record(self, "execute_script", fields);
          return real->ExecuteScript(script, handler);
        });
    k.on(
        &ICoreWebView2::PostWebMessageAsJson, +[](Proxy* self, LPCWSTR json) -> HRESULT {
          record(self, "post_web_message", {{"json", text(json)}});
          return real_of<ICoreWebView2>(self)->PostWebMessageAsJson(json);
        });
    k.on(
        &ICoreWebView2::PostWebMessageAsString, +[](Proxy* self, LPCWSTR message) -> HRESULT {
          record(self, "post_web_message_string", {{"text", text(message)}});
          return real_of<ICoreWebView2>(self)->PostWebMessageAsString(message);
        });
    k.on(
        &ICoreWebView2::AddWebResourceRequestedFilter,
        +[](Proxy* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
          // This older method takes no source kinds, so `every_frame` is a fixed false. That gives
          // both filter methods entries of the same form.
          record(
              self, "resource_filter",
              {{"uri", text(uri)}, {"context", static_cast<int>(context)}, {"every_frame", false}});
          return real_of<ICoreWebView2>(self)->AddWebResourceRequestedFilter(uri, context);
        });
    k.on(
        &ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds,
        +[](Proxy* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
            COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) -> HRESULT {
          // True only for the value that stands for all kinds of source together; a narrower
          // choice, such as documents alone, is written as false.
          record(self, "resource_filter",
                 {{"uri", text(uri)},
                  {"context", static_cast<int>(context)},
                  {"every_frame", kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL}});
          return real_of<ICoreWebView2_22>(self)
              ->AddWebResourceRequestedFilterWithRequestSourceKinds(uri, context, kinds);
        });
    KORVANE_TRACE_EVENT(k, ICoreWebView2, NavigationCompleted, "NavigationCompleted");
    KORVANE_TRACE_EVENT(k, ICoreWebView2, WebMessageReceived, "WebMessageReceived");
    KORVANE_TRACE_EVENT(k, ICoreWebView2, PermissionRequested, "PermissionRequested");
    KORVANE_TRACE_EVENT(k, ICoreWebView2, NewWindowRequested, "NewWindowRequested");
    KORVANE_TRACE_EVENT(k, ICoreWebView2, NavigationStarting, "NavigationStarting");
    // The names given here appear in the entries for adding and removing handlers. What is written
    // when an event fires depends on its argument type, so this one also produces
    // `navigation_starting`.
    KORVANE_TRACE_EVENT(k, ICoreWebView2, FrameNavigationStarting, "FrameNavigationStarting");
    KORVANE_TRACE_EVENT(k, ICoreWebView2, ProcessFailed, "ProcessFailed");
    KORVANE_TRACE_EVENT(k, ICoreWebView2, WebResourceRequested, "WebResourceRequested");
    KORVANE_TRACE_EVENT(k, ICoreWebView2, ScriptDialogOpening, "ScriptDialogOpening");
    // Declared by the fourth version of the interface. The slot computed from it counts the
    // inherited methods too, so it fits the shared table.
    KORVANE_TRACE_EVENT(k, ICoreWebView2_4, FrameCreated, "FrameCreated");
    KORVANE_TRACE_EVENT(k, ICoreWebView2_4, DownloadStarting, "DownloadStarting");
    return k;
  }();
  return kind;
}

// The setter and the name in the entry come from one token, so they cannot drift apart. Only
// setting a value is recorded; reading one goes through a forwarder.
#define KORVANE_TRACE_FLAG(kind, Interface, Name)                              \
  (kind).on(                                                                   \
      &Interface::put_##Name, +[](Proxy* self, BOOL value) -> HRESULT {        \
        record(self, "setting", {{"name", #Name}, {"value", value != FALSE}}); \
        return real_of<Interface>(self)->put_##Name(value);                    \
      })

const Kind& settings_kind() {
  static const Kind kind = [] {
    Kind k = forwarding_kind(
        {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
         &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
         &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9});
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, IsScriptEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, IsWebMessageEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, AreDefaultScriptDialogsEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, IsStatusBarEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, AreDevToolsEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, AreDefaultContextMenusEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, AreHostObjectsAllowed);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, IsZoomControlEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings, IsBuiltInErrorPageEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings4, IsPasswordAutosaveEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings4, IsGeneralAutofillEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings5, IsPinchZoomEnabled);
    KORVANE_TRACE_FLAG(k, ICoreWebView2Settings6, IsSwipeNavigationEnabled);
    // Written out because its value is a string and not a BOOL; it shares the `setting` event with
    // the flags.
    k.on(
        &ICoreWebView2Settings2::put_UserAgent, +[](Proxy* self, LPCWSTR value) -> HRESULT {
          record(self, "setting", {{"name", "UserAgent"}, {"value", text(value)}});
          return real_of<ICoreWebView2Settings2>(self)->put_UserAgent(value);
        });
    return k;
  }();
  return kind;
}

const Kind& frame_kind() {
  static const Kind kind = [] {
    Kind k = forwarding_kind({&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2,
                              &IID_ICoreWebView2Frame3, &IID_ICoreWebView2Frame4,
                              &IID_ICoreWebView2Frame5, &IID_ICoreWebView2Frame6,
                              &IID_ICoreWebView2Frame7, &IID_ICoreWebView2Frame8});
    k.on(
        &ICoreWebView2Frame2::PostWebMessageAsJson, +[](Proxy* self, LPCWSTR json) -> HRESULT {
          auto* real = real_of<ICoreWebView2Frame2>(self);
          CoTaskString name;
          // The event has the same name as the web view's own; the `frame` field tells them apart,
          // null when the name could not be read.
          Json fields{{"frame", nullptr}, {"json", text(json)}};
          if (SUCCEEDED(real->get_Name(name.put()))) fields["frame"] = taken(name);
          record(self, "post_web_message", fields);
          return real->PostWebMessageAsJson(json);
        });
    KORVANE_TRACE_EVENT(k, ICoreWebView2Frame, Destroyed, "FrameDestroyed");
    KORVANE_TRACE_EVENT(k, ICoreWebView2Frame2, WebMessageReceived, "FrameWebMessageReceived");
    KORVANE_TRACE_EVENT(k, ICoreWebView2Frame2, NavigationStarting, "FrameOwnNavigationStarting");
    // A child frame arrives with the same argument type as a top-level one, so it too is reached
    // through a proxy of this kind, and its own children in turn.
    KORVANE_TRACE_EVENT(k, ICoreWebView2Frame7, FrameCreated, "ChildFrameCreated");
    return k;
  }();
  return kind;
}

// These arguments need a proxy, unlike those of other events, because get_Frame hands out an
// object the program goes on calling. Without it the frame would reach the program untraced.
const Kind& frame_created_args_kind() {
  static const Kind kind = [] {
    Kind k = forwarding_kind({&IID_ICoreWebView2FrameCreatedEventArgs});
    k.on(
        &ICoreWebView2FrameCreatedEventArgs::get_Frame,
        +[](Proxy* self, ICoreWebView2Frame** out) -> HRESULT {
          const HRESULT result = real_of<ICoreWebView2FrameCreatedEventArgs>(self)->get_Frame(out);
          if (SUCCEEDED(result) && out && *out) {
            ICoreWebView2Frame* real = *out;
            *out = wrap(frame_kind(), real, self->trace);
            real->Release();
          }
          return result;
        });
    return k;
  }();
  return kind;
}

// Compares `iid` with each list in turn; null means that no kind follows the interface. The first
// call builds whichever of the six tables do not exist yet.
const Kind* kind_for(REFIID iid) {
  for (const Kind* kind : {&environment_kind(), &controller_kind(), &webview_kind(),
                           &settings_kind(), &frame_kind(), &frame_created_args_kind()}) {
    for (const IID* known : kind->interfaces) {
      if (IsEqualIID(iid, *known)) return kind;
    }
  }
  return nullptr;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `line` without the bridge's request key: every run of exactly 32 hexadecimal digits, the key's
// form, is replaced.
std::string without_keys(std::string line) {
  constexpr std::size_t kKeyDigits = 32;
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_hex(line[i])) {
      out += line[i++];
      continue;
    }
    // The run is measured to its end before anything is decided, so its length is exact: 32 digits
    // are replaced, while 31, 33 or 64 are copied as they are. A GUID with hyphens falls into runs
    // of 8, 4, 4, 4 and 12 and stays readable.
    std::size_t end = i;
    while (end < line.size() && is_hex(line[end])) ++end;
    if (end - i == kKeyDigits) {
      out += "<redacted>";
    } else {
      out.append(line, i, end - i);
    }
    i = end;
  }
  return out;
}

}  // namespace

// Null means no tracing, whether it was not asked for or the file could not be opened, so the
// caller has to expect it. A trace that cannot start does not stop the program.
std::shared_ptr<RuntimeTrace> RuntimeTrace::from_environment() {
  const EnvValue value = read_env(kTraceVariable);
  if (value.state == EnvValue::State::kAbsent || value.utf8.empty()) return nullptr;
  if (value.state == EnvValue::State::kInvalid) {
    log(LogLevel::kWarning, std::string(kTraceVariable) + " is no valid text; nothing is traced");
    return nullptr;
  }
  // With append access alone, each write goes to the end of the file, and OPEN_ALWAYS keeps what
  // earlier runs wrote. The sharing flags let others read the file or append to it meanwhile.
  FileHandle file(::CreateFileW(widen(value.utf8).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    log(LogLevel::kWarning, "cannot open the trace file " + value.utf8 + ": " +
                                describe_error(::GetLastError()) + "; nothing is traced");
    return nullptr;
  }
  return std::make_shared<RuntimeTrace>(std::move(file));
}

void RuntimeTrace::write(const char* event, const nlohmann::ordered_json& fields) const {
  // The event comes first because this JSON type keeps the order of insertion. A field called
  // `event` would overwrite it, so callers must not use that name.
  Json line{{"event", event}};
  for (const auto& [key, value] : fields.items()) line[key] = value;
  // The indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
  // an entry cannot spread over several. Bytes that are not valid UTF-8 are replaced instead of
  // raising an exception in the middle of a call. Keys are taken out of the finished text, so the
  // step covers each field whatever its name.
  const std::string text =
      without_keys(line.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
  // WriteFile needs this variable for a synchronous write, but the count is not looked at. A
  // failed write loses its line and leaves the traced call unaffected.
  DWORD written = 0;
  // One write a line, appended whole.
  (void)::WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> RuntimeTrace::wrap(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // shared_from_this works only on an object already owned by a shared_ptr, which is how
  // from_environment creates it. The wrapper keeps that ownership, so the trace lasts until the
  // environment has been delivered.
  return traced_handler(handler, shared_from_this());
}

}  // namespace host::win32
