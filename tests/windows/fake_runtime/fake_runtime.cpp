// A stand-in for the WebView2 Runtime, for tests under Wine, where no real runtime runs.
//
// It implements the environment, controller, web view and settings interfaces of the SDK's
// WebView2.h far enough for the program, and writes what the program does to them (navigations,
// scripts, settings, bounds, visibility, focus, handlers, close) as JSON lines into the file that
// KORVANE_FAKE_RUNTIME_LOG names. As the runtime does, it raises its events later, through the
// program's message loop, never inside the call that caused them: a navigation starts
// (NavigationStarting) after Navigate has returned, what the page does while it loads (its
// messages, requests and the rest below) comes before NavigationCompleted, and a page script is
// in place only once its AddScriptToExecuteOnDocumentCreated completion has come, a few turns of
// the loop later. It runs no JavaScript: a script that changes the page's address starts that
// navigation, and with KORVANE_FAKE_RUNTIME_SCRIPTS=stay no script navigates, with "fail" every
// script fails. With KORVANE_FAKE_RUNTIME_FAIL set, the controller cannot
// be made (with "later-controllers", only the first can); with KORVANE_FAKE_RUNTIME_PAGE_MESSAGE
// set, each loaded page posts the value whose JSON form that text is; with
// KORVANE_FAKE_RUNTIME_PAGES, every document it loads runs in a real JavaScript engine with the
// program's page scripts (fake_runtime_pages.h), and a navigation completes once its documents
// have run what they run at load; with KORVANE_FAKE_RUNTIME_REQUESTS, messages a
// hostile page writes itself in the form of the command bridge's requests; with
// KORVANE_FAKE_RUNTIME_NEW_WINDOW, a request for a new window; with
// KORVANE_FAKE_RUNTIME_PERMISSIONS, permission requests; with KORVANE_FAKE_RUNTIME_RESOURCES,
// requests for resources, answered by the program when its filters cover them; with
// KORVANE_FAKE_RUNTIME_PROCESS_FAILED, process failures after every page it loads (or the first
// KORVANE_FAKE_RUNTIME_FAILING_LOADS; the browser process ends under the first
// KORVANE_FAKE_RUNTIME_BROWSER_EXITS web views); with KORVANE_FAKE_RUNTIME_DOWNLOADS, downloads
// under names a server suggests; with KORVANE_FAKE_RUNTIME_NAVIGATIONS, navigations the page or its
// frames start; with KORVANE_FAKE_RUNTIME_FOLLOW_NOTICE, the user follows the link of the program's
// own page that many times. KORVANE_FAKE_RUNTIME_WITHOUT names interfaces the stand-in then lacks,
// as an older runtime does. With KORVANE_FAKE_RUNTIME_HANGS, the page's process of the first web
// views stops responding once their page has loaded (reported again and again, taking no
// navigation); with KORVANE_FAKE_RUNTIME_FAIL_AFTER_EXIT, the first environment or controller made
// after a browser process ended cannot be made. As the reference documents, a controller and its
// web view fail every call but IUnknown's once closed, and so does every object of a browser
// process once it has ended.
//
// It is laid out as a fixed-version runtime folder, the file
// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll with a version record, which Microsoft's
// real WebView2Loader.dll finds when the BrowserExecutableFolder policy names <folder> for the
// program, and starts through the one function it exports. So the real program and the real
// loader run as they do on Windows.
//
// The objects use the C form of the SDK's interfaces: every method slot of an interface starts
// as a stub that logs its slot number and returns E_NOTIMPL, and only the methods the program
// needs are filled in. Where the reference allows it, the stand-in is as unkind as the runtime
// may be: the web view and its frames hand out a new pointer for every interface asked for and
// every event they send (only IUnknown names an object).
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
// The known folders.
#include <shlobj.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "WebView2.h"
#include "fake_runtime_pages.h"
#include "fake_runtime_script.h"

namespace {

// --- The log ---------------------------------------------------------------------------------

std::string utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string quoted(const wchar_t* text) { return quoted(utf8(text)); }
std::string json_bool(BOOL value) { return value ? "true" : "false"; }

// One JSON object per line: {"event": NAME, FIELDS...}. FIELDS is a list of "key": value texts.
void record(const std::string& event,
            const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  wchar_t path[MAX_PATH * 2];
  if (!GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_LOG", path, MAX_PATH * 2)) return;
  std::string line = "{\"event\":" + quoted(event);
  for (const auto& [key, value] : fields) line += "," + quoted(key) + ":" + value;
  line += "}\n";
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

// --- Work done later, through the program's message loop -------------------------------------

std::deque<std::function<void()>>& pending_work() {
  static std::deque<std::function<void()>> work;
  return work;
}

void CALLBACK run_pending_work(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto& work = pending_work();
  while (!work.empty()) {
    auto next = std::move(work.front());
    work.pop_front();
    next();
  }
}

// Runs `work` on this thread once its message loop turns, as the runtime's callbacks do.
void later(std::function<void()> work) {
  pending_work().push_back(std::move(work));
  SetTimer(nullptr, 0, 0, &run_pending_work);
}

// Runs `work` after `turns` rounds of the work above: whatever is asked for meanwhile comes
// first.
void later_by(int turns, std::function<void()> work) {
  if (turns <= 1) {
    later(std::move(work));
    return;
  }
  later([turns, work = std::move(work)]() mutable { later_by(turns - 1, std::move(work)); });
}

// --- COM objects in C form -------------------------------------------------------------------

template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE unimplemented() {
  record("unimplemented", {{"slot", std::to_string(Slot)}});
  return E_NOTIMPL;
}

template <std::size_t... Slots>
std::array<void*, sizeof...(Slots)> make_stubs(std::index_sequence<Slots...>) {
  return {reinterpret_cast<void*>(&unimplemented<Slots>)...};
}

// Fills every slot of `table` with a stub; the caller then sets the methods it implements.
// On x64 the caller cleans up, so a stub without parameters serves any signature.
template <class Table>
void stub_all(Table& table) {
  static const auto stubs = make_stubs(std::make_index_sequence<256>());
  static_assert(sizeof(Table) % sizeof(void*) == 0 && sizeof(Table) / sizeof(void*) <= 256);
  auto* slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i) slots[i] = stubs[i];
}

// The common part of every object: the table pointer first, as COM's C form has it. No virtual
// functions, which would put a C++ table pointer there instead; each object's `destroy` deletes
// it as the type it was made as.
struct Object {
  const void* table;
  std::atomic<ULONG> references{1};
  const char* name;
  std::vector<const IID*> interfaces;
  void (*destroy)(Object*) = nullptr;
  // Set on a face: the object this one is another interface pointer of. COM promises one
  // pointer per object only for IUnknown; every other pointer may differ from call to call.
  Object* identity = nullptr;
  // Whether QueryInterface and the events hand out a new face for every interface asked for
  // and every time the object is an event's sender, as the runtime may.
  bool faces = false;

  Object(const void* t, const char* n, std::vector<const IID*> ids)
      : table(t), name(n), interfaces(std::move(ids)) {}
};

// A new object of type T, with one reference, which the caller owns.
template <class T, class... Args>
T* make(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  object->destroy = [](Object* self) { delete static_cast<T*>(self); };
  return object;
}

// The interfaces of later runtimes that KORVANE_FAKE_RUNTIME_WITHOUT (a JSON array of their
// names) may take away, as a runtime older than they are lacks them.
bool hidden(REFIID iid) {
  static const std::vector<std::pair<const IID*, std::string>> kOptional = {
      {&IID_ICoreWebView2_4, "ICoreWebView2_4"},
      {&IID_ICoreWebView2_22, "ICoreWebView2_22"},
      {&IID_ICoreWebView2Frame2, "ICoreWebView2Frame2"},
      {&IID_ICoreWebView2Frame7, "ICoreWebView2Frame7"},
      {&IID_ICoreWebView2Controller4, "ICoreWebView2Controller4"},
      {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2"},
      {&IID_ICoreWebView2PermissionRequestedEventArgs3,
       "ICoreWebView2PermissionRequestedEventArgs3"},
  };
  wchar_t text[1024];
  if (!GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_WITHOUT", text, 1024)) return false;
  const auto names = nlohmann::json::parse(utf8(text), nullptr, false);
  for (const auto& [id, name] : kOptional) {
    if (!IsEqualIID(iid, *id)) continue;
    for (const auto& taken : names) {
      if (taken.is_string() && taken.get<std::string>() == name) {
        record("hidden_interface", {{"name", quoted(name)}});
        return true;
      }
    }
  }
  return false;
}

ULONG STDMETHODCALLTYPE add_ref(void* self) { return ++static_cast<Object*>(self)->references; }

ULONG STDMETHODCALLTYPE release(void* self) {
  auto* object = static_cast<Object*>(self);
  const ULONG left = --object->references;
  if (left == 0) {
    // A face is no object of its own.
    if (!object->identity) record("destroyed", {{"object", quoted(std::string(object->name))}});
    object->destroy(object);
  }
  return left;
}

// Every face alive, so that an object that dies takes its faces with it.
std::vector<Object*>& live_faces() {
  static std::vector<Object*> faces;
  return faces;
}

// Another interface pointer of `target`: same table, same state, its own reference count.
struct Face : Object {
  explicit Face(Object* target) : Object(target->table, target->name, {}) {
    identity = target;
    add_ref(target);
    live_faces().push_back(this);
  }
  ~Face() {
    std::erase(live_faces(), this);
    release(identity);
  }
};

// A new pointer to `target` with one reference, which the caller owns: a face when the object
// hands out faces, else the object itself.
Object* new_pointer(Object* target) {
  if (!target->faces) {
    add_ref(target);
    return target;
  }
  return make<Face>(target);
}

// The pointer an event passes as its sender, for the length of one call.
struct Sender {
  Object* pointer;
  explicit Sender(Object* target) : pointer(new_pointer(target)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(pointer); }
  template <class Interface>
  Interface* as() const {
    return reinterpret_cast<Interface*>(pointer);
  }
};

HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID iid, void** out) {
  auto* object = static_cast<Object*>(self);
  Object* target = object->identity ? object->identity : object;
  *out = nullptr;
  if (hidden(iid)) return E_NOINTERFACE;
  if (IsEqualIID(iid, IID_IUnknown)) {
    // The one pointer that names the object.
    add_ref(target);
    *out = target;
    return S_OK;
  }
  for (const IID* id : target->interfaces) {
    if (IsEqualIID(iid, *id)) {
      *out = new_pointer(target);
      return S_OK;
    }
  }
  wchar_t text[40] = {};
  StringFromGUID2(iid, text, 40);
  record("no_interface", {{"object", quoted(std::string(target->name))}, {"iid", quoted(text)}});
  return E_NOINTERFACE;
}

template <class Table>
void unknown_methods(Table& table) {
  table.QueryInterface = reinterpret_cast<decltype(table.QueryInterface)>(&query_interface);
  table.AddRef = reinterpret_cast<decltype(table.AddRef)>(&add_ref);
  table.Release = reinterpret_cast<decltype(table.Release)>(&release);
}

// --- Dead objects ----------------------------------------------------------------------------

// A call to a closed controller or web view, or to any object of a browser process that ended:
// it fails, as the reference says most methods then do, and the log says which object and which
// slot of its table was called.
template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE dead_call(void* self) {
  record("dead_call", {{"object", quoted(std::string(static_cast<Object*>(self)->name))},
                       {"slot", std::to_string(Slot)}});
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

template <std::size_t... Slots>
std::array<void*, sizeof...(Slots)> make_dead_calls(std::index_sequence<Slots...>) {
  return {reinterpret_cast<void*>(&dead_call<Slots>)...};
}

// The table of a dead object, of any interface: IUnknown's methods still work (the program lets
// go of what it holds), every other one fails.
const void* dead_table() {
  static const auto table = [] {
    auto slots = make_dead_calls(std::make_index_sequence<256>());
    slots[0] = reinterpret_cast<void*>(&query_interface);
    slots[1] = reinterpret_cast<void*>(&add_ref);
    slots[2] = reinterpret_cast<void*>(&release);
    return slots;
  }();
  return table.data();
}

// `target` and every pointer to it handed out so far fail from now on.
void kill(Object* target) {
  target->table = dead_table();
  for (Object* face : live_faces()) {
    if (face->identity == target) face->table = dead_table();
  }
}

// The environments, controllers and web views alive, which all belong to the one browser process
// the stand-in models until it ends.
std::vector<Object*>& browser_objects() {
  static std::vector<Object*> objects;
  return objects;
}

// How many times the browser process ended.
int& browser_exits() {
  static int exits = 0;
  return exits;
}

// KORVANE_FAKE_RUNTIME_FAIL_AFTER_EXIT=environment or controller: the first environment, or the
// first controller, asked for after each end of the browser process cannot be made, as while
// the ended process still holds the user data folder.
bool first_after_exit_fails(const std::wstring& what) {
  static int failed_after = 0;
  wchar_t text[32] = {};
  if (browser_exits() == failed_after ||
      !GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_FAIL_AFTER_EXIT", text, 32) || what != text) {
    return false;
  }
  failed_after = browser_exits();
  record("creation_failed", {{"what", quoted(utf8(what.c_str()))}});
  return true;
}

template <class T, class Interface>
T* self_of(Interface* This) {
  auto* object = reinterpret_cast<Object*>(This);
  return static_cast<T*>(object->identity ? object->identity : object);
}

LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

// Event handlers the program added, by token.
template <class Handler>
struct HandlerList {
  std::map<INT64, Handler*> handlers;
  INT64 next = 1;

  HRESULT add(Handler* handler, EventRegistrationToken* token, const char* event) {
    if (!handler || !token) return E_POINTER;
    handler->lpVtbl->AddRef(handler);
    token->value = next++;
    handlers[token->value] = handler;
    record("add_handler", {{"name", quoted(std::string(event))}});
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token, const char* event) {
    auto found = handlers.find(token.value);
    record("remove_handler", {{"name", quoted(std::string(event))},
                              {"known", found != handlers.end() ? "true" : "false"}});
    if (found == handlers.end()) return S_OK;
    Handler* handler = found->second;
    handlers.erase(found);
    handler->lpVtbl->Release(handler);
    return S_OK;
  }
  ~HandlerList() {
    for (auto& [token, handler] : handlers) handler->lpVtbl->Release(handler);
  }
};

// --- Settings --------------------------------------------------------------------------------

struct Settings : Object {
  static ICoreWebView2Settings9Vtbl table_;
  std::map<std::string, BOOL> flags{
      {"IsScriptEnabled", TRUE},
      {"IsWebMessageEnabled", TRUE},
      {"AreDefaultScriptDialogsEnabled", TRUE},
      {"IsStatusBarEnabled", TRUE},
      {"AreDevToolsEnabled", TRUE},
      {"AreDefaultContextMenusEnabled", TRUE},
      {"AreHostObjectsAllowed", TRUE},
      {"IsZoomControlEnabled", TRUE},
      {"IsBuiltInErrorPageEnabled", TRUE},
      {"AreBrowserAcceleratorKeysEnabled", TRUE},
      {"IsPasswordAutosaveEnabled", FALSE},
      {"IsGeneralAutofillEnabled", TRUE},
      {"IsPinchZoomEnabled", TRUE},
      {"IsSwipeNavigationEnabled", TRUE},
  };
  std::wstring user_agent = L"FakeRuntime/1.0";

  Settings()
      : Object(&table_, "settings",
               {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6}) {}

  std::string snapshot() const {
    std::string out = "{";
    for (const auto& [name, value] : flags) {
      if (out.size() > 1) out += ",";
      out += quoted(name) + ":" + json_bool(value);
    }
    return out + ",\"UserAgent\":" + quoted(user_agent.c_str()) + "}";
  }
};

template <const char* Name>
HRESULT STDMETHODCALLTYPE get_flag(ICoreWebView2Settings9* This, BOOL* value) {
  if (!value) return E_POINTER;
  *value = self_of<Settings>(This)->flags[Name];
  return S_OK;
}

template <const char* Name>
HRESULT STDMETHODCALLTYPE put_flag(ICoreWebView2Settings9* This, BOOL value) {
  self_of<Settings>(This)->flags[Name] = value;
  record("setting", {{"name", quoted(std::string(Name))}, {"value", json_bool(value)}});
  return S_OK;
}

#define FAKE_FLAG(NAME)                            \
  constexpr char k##NAME[] = #NAME;                \
  void set_##NAME(ICoreWebView2Settings9Vtbl& t) { \
    t.get_##NAME = &get_flag<k##NAME>;             \
    t.put_##NAME = &put_flag<k##NAME>;             \
  }
FAKE_FLAG(IsScriptEnabled)
FAKE_FLAG(IsWebMessageEnabled)
FAKE_FLAG(AreDefaultScriptDialogsEnabled)
FAKE_FLAG(IsStatusBarEnabled)
FAKE_FLAG(AreDevToolsEnabled)
FAKE_FLAG(AreDefaultContextMenusEnabled)
FAKE_FLAG(AreHostObjectsAllowed)
FAKE_FLAG(IsZoomControlEnabled)
FAKE_FLAG(IsBuiltInErrorPageEnabled)
FAKE_FLAG(AreBrowserAcceleratorKeysEnabled)
FAKE_FLAG(IsPasswordAutosaveEnabled)
FAKE_FLAG(IsGeneralAutofillEnabled)
FAKE_FLAG(IsPinchZoomEnabled)
FAKE_FLAG(IsSwipeNavigationEnabled)
#undef FAKE_FLAG

HRESULT STDMETHODCALLTYPE settings_get_user_agent(ICoreWebView2Settings9* This, LPWSTR* value) {
  *value = co_string(self_of<Settings>(This)->user_agent);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE settings_put_user_agent(ICoreWebView2Settings9* This, LPCWSTR value) {
  self_of<Settings>(This)->user_agent = value ? value : L"";
  record("setting", {{"name", "\"UserAgent\""}, {"value", quoted(value)}});
  return S_OK;
}

ICoreWebView2Settings9Vtbl Settings::table_ = [] {
  ICoreWebView2Settings9Vtbl t;
  stub_all(t);
  unknown_methods(t);
  set_IsScriptEnabled(t);
  set_IsWebMessageEnabled(t);
  set_AreDefaultScriptDialogsEnabled(t);
  set_IsStatusBarEnabled(t);
  set_AreDevToolsEnabled(t);
  set_AreDefaultContextMenusEnabled(t);
  set_AreHostObjectsAllowed(t);
  set_IsZoomControlEnabled(t);
  set_IsBuiltInErrorPageEnabled(t);
  set_AreBrowserAcceleratorKeysEnabled(t);
  set_IsPasswordAutosaveEnabled(t);
  set_IsGeneralAutofillEnabled(t);
  set_IsPinchZoomEnabled(t);
  set_IsSwipeNavigationEnabled(t);
  t.get_UserAgent = &settings_get_user_agent;
  t.put_UserAgent = &settings_put_user_agent;
  return t;
}();

// --- Event arguments -------------------------------------------------------------------------

struct NavigationCompletedArgs : Object {
  static ICoreWebView2NavigationCompletedEventArgsVtbl table_;
  UINT64 id;
  explicit NavigationCompletedArgs(UINT64 navigation)
      : Object(&table_, "navigation_completed_args",
               {&IID_ICoreWebView2NavigationCompletedEventArgs}),
        id(navigation) {}
};

ICoreWebView2NavigationCompletedEventArgsVtbl NavigationCompletedArgs::table_ = [] {
  ICoreWebView2NavigationCompletedEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs*, BOOL* value) -> HRESULT {
    *value = TRUE;
    return S_OK;
  };
  t.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs*,
                            COREWEBVIEW2_WEB_ERROR_STATUS* value) -> HRESULT {
    *value = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    return S_OK;
  };
  t.get_NavigationId = [](ICoreWebView2NavigationCompletedEventArgs* This,
                          UINT64* value) -> HRESULT {
    *value = self_of<NavigationCompletedArgs>(This)->id;
    return S_OK;
  };
  return t;
}();

// A value a page posted: a text, or any other value in its JSON form.
struct PostedValue {
  std::wstring text;
  bool is_string = false;

  // The value whose JSON form is `json`.
  static PostedValue from_json(const std::wstring& json) {
    const auto value = nlohmann::json::parse(utf8(json.c_str()), nullptr, false);
    if (value.is_string()) return PostedValue{wide(value.get<std::string>()), true};
    return PostedValue{json, false};
  }
};

struct WebMessageArgs : Object {
  static ICoreWebView2WebMessageReceivedEventArgsVtbl table_;
  std::wstring source;
  PostedValue posted;
  WebMessageArgs(std::wstring from, PostedValue message)
      : Object(&table_, "web_message_args", {&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source(std::move(from)),
        posted(std::move(message)) {}
};

ICoreWebView2WebMessageReceivedEventArgsVtbl WebMessageArgs::table_ = [] {
  ICoreWebView2WebMessageReceivedEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<WebMessageArgs>(This)->source);
    return S_OK;
  };
  // The value's JSON form, made only when asked for, as a large text costs to copy.
  t.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* This,
                              LPWSTR* value) -> HRESULT {
    record("message_as_json");
    const PostedValue& posted = self_of<WebMessageArgs>(This)->posted;
    *value = co_string(posted.is_string ? wide(nlohmann::json(utf8(posted.text.c_str())).dump())
                                        : posted.text);
    return S_OK;
  };
  // Only a text can be had as a text.
  t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* This,
                                  LPWSTR* value) -> HRESULT {
    const PostedValue& posted = self_of<WebMessageArgs>(This)->posted;
    *value = posted.is_string ? co_string(posted.text) : nullptr;
    return posted.is_string ? S_OK : E_INVALIDARG;
  };
  return t;
}();

struct NewWindowArgs : Object {
  static ICoreWebView2NewWindowRequestedEventArgsVtbl table_;
  std::wstring uri;
  BOOL handled = FALSE;
  bool window_given = false;
  explicit NewWindowArgs(std::wstring address)
      : Object(&table_, "new_window_args", {&IID_ICoreWebView2NewWindowRequestedEventArgs}),
        uri(std::move(address)) {}
};

ICoreWebView2NewWindowRequestedEventArgsVtbl NewWindowArgs::table_ = [] {
  ICoreWebView2NewWindowRequestedEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<NewWindowArgs>(This)->uri);
    return S_OK;
  };
  t.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* This, BOOL value) -> HRESULT {
    self_of<NewWindowArgs>(This)->handled = value;
    return S_OK;
  };
  t.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* This, BOOL* value) -> HRESULT {
    *value = self_of<NewWindowArgs>(This)->handled;
    return S_OK;
  };
  t.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* This, ICoreWebView2*) -> HRESULT {
    self_of<NewWindowArgs>(This)->window_given = true;
    return S_OK;
  };
  t.get_IsUserInitiated = [](ICoreWebView2NewWindowRequestedEventArgs*, BOOL* value) -> HRESULT {
    *value = TRUE;
    return S_OK;
  };
  return t;
}();

struct PermissionArgs : Object {
  static ICoreWebView2PermissionRequestedEventArgs3Vtbl table_;
  COREWEBVIEW2_PERMISSION_KIND kind;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL saves_in_profile = TRUE;
  explicit PermissionArgs(COREWEBVIEW2_PERMISSION_KIND asked)
      : Object(&table_, "permission_args",
               {&IID_ICoreWebView2PermissionRequestedEventArgs,
                &IID_ICoreWebView2PermissionRequestedEventArgs2,
                &IID_ICoreWebView2PermissionRequestedEventArgs3}),
        kind(asked) {}
};

ICoreWebView2PermissionRequestedEventArgs3Vtbl PermissionArgs::table_ = [] {
  ICoreWebView2PermissionRequestedEventArgs3Vtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Uri = [](ICoreWebView2PermissionRequestedEventArgs3*, LPWSTR* value) -> HRESULT {
    *value = co_string(L"https://portal.korvane.example/");
    return S_OK;
  };
  t.get_PermissionKind = [](ICoreWebView2PermissionRequestedEventArgs3* This,
                            COREWEBVIEW2_PERMISSION_KIND* value) -> HRESULT {
    *value = self_of<PermissionArgs>(This)->kind;
    return S_OK;
  };
  t.get_IsUserInitiated = [](ICoreWebView2PermissionRequestedEventArgs3*, BOOL* value) -> HRESULT {
    *value = TRUE;
    return S_OK;
  };
  t.get_State = [](ICoreWebView2PermissionRequestedEventArgs3* This,
                   COREWEBVIEW2_PERMISSION_STATE* value) -> HRESULT {
    *value = self_of<PermissionArgs>(This)->state;
    return S_OK;
  };
  t.put_State = [](ICoreWebView2PermissionRequestedEventArgs3* This,
                   COREWEBVIEW2_PERMISSION_STATE value) -> HRESULT {
    self_of<PermissionArgs>(This)->state = value;
    return S_OK;
  };
  t.get_SavesInProfile = [](ICoreWebView2PermissionRequestedEventArgs3* This,
                            BOOL* value) -> HRESULT {
    *value = self_of<PermissionArgs>(This)->saves_in_profile;
    return S_OK;
  };
  t.put_SavesInProfile = [](ICoreWebView2PermissionRequestedEventArgs3* This,
                            BOOL value) -> HRESULT {
    self_of<PermissionArgs>(This)->saves_in_profile = value;
    return S_OK;
  };
  return t;
}();

struct ProcessFailedArgs : Object {
  static ICoreWebView2ProcessFailedEventArgsVtbl table_;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failed)
      : Object(&table_, "process_failed_args", {&IID_ICoreWebView2ProcessFailedEventArgs}),
        kind(failed) {}
};

ICoreWebView2ProcessFailedEventArgsVtbl ProcessFailedArgs::table_ = [] {
  ICoreWebView2ProcessFailedEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* This,
                               COREWEBVIEW2_PROCESS_FAILED_KIND* value) -> HRESULT {
    *value = self_of<ProcessFailedArgs>(This)->kind;
    return S_OK;
  };
  return t;
}();

struct NavigationStartingArgs : Object {
  static ICoreWebView2NavigationStartingEventArgsVtbl table_;
  std::wstring uri;
  BOOL cancel = FALSE;
  explicit NavigationStartingArgs(std::wstring address)
      : Object(&table_, "navigation_starting_args",
               {&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri(std::move(address)) {}
};

ICoreWebView2NavigationStartingEventArgsVtbl NavigationStartingArgs::table_ = [] {
  ICoreWebView2NavigationStartingEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<NavigationStartingArgs>(This)->uri);
    return S_OK;
  };
  t.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* value) -> HRESULT {
    *value = FALSE;
    return S_OK;
  };
  t.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* value) -> HRESULT {
    *value = FALSE;
    return S_OK;
  };
  t.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* This, BOOL* value) -> HRESULT {
    *value = self_of<NavigationStartingArgs>(This)->cancel;
    return S_OK;
  };
  t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* This, BOOL value) -> HRESULT {
    self_of<NavigationStartingArgs>(This)->cancel = value;
    return S_OK;
  };
  return t;
}();

// --- Requests for resources ------------------------------------------------------------------

// The request's headers: only an Origin and a Referer, when the page's request carries them.
struct Headers : Object {
  static ICoreWebView2HttpRequestHeadersVtbl table_;
  std::map<std::wstring, std::wstring> values;
  explicit Headers(std::map<std::wstring, std::wstring> given)
      : Object(&table_, "request_headers", {&IID_ICoreWebView2HttpRequestHeaders}),
        values(std::move(given)) {}
};

ICoreWebView2HttpRequestHeadersVtbl Headers::table_ = [] {
  ICoreWebView2HttpRequestHeadersVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.GetHeader = [](ICoreWebView2HttpRequestHeaders* This, LPCWSTR name, LPWSTR* value) -> HRESULT {
    auto& values = self_of<Headers>(This)->values;
    auto found = values.find(name ? name : L"");
    if (found == values.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = co_string(found->second);
    return S_OK;
  };
  t.Contains = [](ICoreWebView2HttpRequestHeaders* This, LPCWSTR name, BOOL* value) -> HRESULT {
    *value = self_of<Headers>(This)->values.count(name ? name : L"") ? TRUE : FALSE;
    return S_OK;
  };
  return t;
}();

struct Request : Object {
  static ICoreWebView2WebResourceRequestVtbl table_;
  std::wstring uri;
  Headers* headers;
  Request(std::wstring address, std::map<std::wstring, std::wstring> given)
      : Object(&table_, "resource_request", {&IID_ICoreWebView2WebResourceRequest}),
        uri(std::move(address)),
        headers(make<Headers>(std::move(given))) {}
  ~Request() { release(headers); }
};

ICoreWebView2WebResourceRequestVtbl Request::table_ = [] {
  ICoreWebView2WebResourceRequestVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Uri = [](ICoreWebView2WebResourceRequest* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<Request>(This)->uri);
    return S_OK;
  };
  t.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* value) -> HRESULT {
    *value = co_string(L"GET");
    return S_OK;
  };
  t.get_Headers = [](ICoreWebView2WebResourceRequest* This,
                     ICoreWebView2HttpRequestHeaders** value) -> HRESULT {
    auto* headers = self_of<Request>(This)->headers;
    add_ref(headers);
    *value = reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(headers);
    return S_OK;
  };
  return t;
}();

// A response the program made: every byte of its stream is read when the runtime takes it.
struct Response : Object {
  static ICoreWebView2WebResourceResponseVtbl table_;
  int status;
  std::wstring reason;
  std::wstring headers;
  std::string body;
  bool has_stream;
  Response(IStream* stream, int code, std::wstring phrase, std::wstring header_text)
      : Object(&table_, "resource_response", {&IID_ICoreWebView2WebResourceResponse}),
        status(code),
        reason(std::move(phrase)),
        headers(std::move(header_text)),
        has_stream(stream != nullptr) {
    if (!stream) return;
    LARGE_INTEGER start{};
    stream->lpVtbl->Seek(stream, start, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(stream->lpVtbl->Read(stream, buffer, sizeof buffer, &read)) && read > 0) {
      body.append(buffer, read);
    }
  }
};

ICoreWebView2WebResourceResponseVtbl Response::table_ = [] {
  ICoreWebView2WebResourceResponseVtbl t;
  stub_all(t);
  unknown_methods(t);
  return t;
}();

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct ResourceArgs : Object {
  static ICoreWebView2WebResourceRequestedEventArgsVtbl table_;
  Request* request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  Response* response = nullptr;
  ResourceArgs(Request* asked, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind)
      : Object(&table_, "resource_args", {&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request(asked),
        context(kind) {}
  ~ResourceArgs() {
    release(request);
    if (response) release(response);
  }
};

ICoreWebView2WebResourceRequestedEventArgsVtbl ResourceArgs::table_ = [] {
  ICoreWebView2WebResourceRequestedEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* This,
                     ICoreWebView2WebResourceRequest** value) -> HRESULT {
    auto* request = self_of<ResourceArgs>(This)->request;
    add_ref(request);
    *value = reinterpret_cast<ICoreWebView2WebResourceRequest*>(request);
    return S_OK;
  };
  t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* This,
                      ICoreWebView2WebResourceResponse* value) -> HRESULT {
    auto* self = self_of<ResourceArgs>(This);
    if (self->response) release(self->response);
    self->response = value ? reinterpret_cast<Response*>(value) : nullptr;
    if (self->response) add_ref(self->response);
    return S_OK;
  };
  t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs* This,
                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) -> HRESULT {
    *value = self_of<ResourceArgs>(This)->context;
    return S_OK;
  };
  return t;
}();

struct DownloadArgs : Object {
  static ICoreWebView2DownloadStartingEventArgsVtbl table_;
  std::wstring path;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  explicit DownloadArgs(std::wstring proposed)
      : Object(&table_, "download_args", {&IID_ICoreWebView2DownloadStartingEventArgs}),
        path(std::move(proposed)) {}
};

ICoreWebView2DownloadStartingEventArgsVtbl DownloadArgs::table_ = [] {
  ICoreWebView2DownloadStartingEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* This,
                            LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<DownloadArgs>(This)->path);
    return S_OK;
  };
  t.put_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* This,
                            LPCWSTR value) -> HRESULT {
    self_of<DownloadArgs>(This)->path = value ? value : L"";
    return S_OK;
  };
  t.get_Cancel = [](ICoreWebView2DownloadStartingEventArgs* This, BOOL* value) -> HRESULT {
    *value = self_of<DownloadArgs>(This)->cancel;
    return S_OK;
  };
  t.put_Cancel = [](ICoreWebView2DownloadStartingEventArgs* This, BOOL value) -> HRESULT {
    self_of<DownloadArgs>(This)->cancel = value;
    return S_OK;
  };
  t.get_Handled = [](ICoreWebView2DownloadStartingEventArgs* This, BOOL* value) -> HRESULT {
    *value = self_of<DownloadArgs>(This)->handled;
    return S_OK;
  };
  t.put_Handled = [](ICoreWebView2DownloadStartingEventArgs* This, BOOL value) -> HRESULT {
    self_of<DownloadArgs>(This)->handled = value;
    return S_OK;
  };
  return t;
}();

// --- Script dialogs --------------------------------------------------------------------------

// A page's script dialog that the program answers (ScriptDialogOpening, raised only while the
// default dialogs are off). Not accepting is the cancel; with a deferral taken, the page waits
// until it is completed.
struct ScriptDialogArgs : Object {
  static ICoreWebView2ScriptDialogOpeningEventArgsVtbl table_;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
  std::wstring uri;
  std::wstring message;
  std::wstring default_text;
  std::wstring result_text;
  bool accepted = false;
  bool deferred = false;
  bool finished = false;
  // Called once, when the dialog is answered.
  std::function<void(ScriptDialogArgs*)> on_answer;
  ScriptDialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND asked, std::wstring page, std::wstring text,
                   std::wstring preset)
      : Object(&table_, "script_dialog_args", {&IID_ICoreWebView2ScriptDialogOpeningEventArgs}),
        kind(asked),
        uri(std::move(page)),
        message(std::move(text)),
        default_text(std::move(preset)),
        result_text(default_text) {}
  void finish() {
    if (finished) return;
    finished = true;
    if (on_answer) on_answer(this);
  }
};

struct Deferral : Object {
  static ICoreWebView2DeferralVtbl table_;
  ScriptDialogArgs* args;
  explicit Deferral(ScriptDialogArgs* of)
      : Object(&table_, "deferral", {&IID_ICoreWebView2Deferral}), args(of) {
    add_ref(args);
  }
  ~Deferral() { release(args); }
};

ICoreWebView2DeferralVtbl Deferral::table_ = [] {
  ICoreWebView2DeferralVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.Complete = [](ICoreWebView2Deferral* This) -> HRESULT {
    self_of<Deferral>(This)->args->finish();
    return S_OK;
  };
  return t;
}();

ICoreWebView2ScriptDialogOpeningEventArgsVtbl ScriptDialogArgs::table_ = [] {
  ICoreWebView2ScriptDialogOpeningEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Uri = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<ScriptDialogArgs>(This)->uri);
    return S_OK;
  };
  t.get_Kind = [](ICoreWebView2ScriptDialogOpeningEventArgs* This,
                  COREWEBVIEW2_SCRIPT_DIALOG_KIND* value) -> HRESULT {
    *value = self_of<ScriptDialogArgs>(This)->kind;
    return S_OK;
  };
  t.get_Message = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<ScriptDialogArgs>(This)->message);
    return S_OK;
  };
  t.Accept = [](ICoreWebView2ScriptDialogOpeningEventArgs* This) -> HRESULT {
    auto* self = self_of<ScriptDialogArgs>(This);
    if (self->finished) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    self->accepted = true;
    return S_OK;
  };
  t.get_DefaultText = [](ICoreWebView2ScriptDialogOpeningEventArgs* This,
                         LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<ScriptDialogArgs>(This)->default_text);
    return S_OK;
  };
  t.get_ResultText = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<ScriptDialogArgs>(This)->result_text);
    return S_OK;
  };
  t.put_ResultText = [](ICoreWebView2ScriptDialogOpeningEventArgs* This, LPCWSTR value) -> HRESULT {
    self_of<ScriptDialogArgs>(This)->result_text = value ? value : L"";
    return S_OK;
  };
  t.GetDeferral = [](ICoreWebView2ScriptDialogOpeningEventArgs* This,
                     ICoreWebView2Deferral** out) -> HRESULT {
    auto* self = self_of<ScriptDialogArgs>(This);
    if (!out) return E_POINTER;
    self->deferred = true;
    *out = reinterpret_cast<ICoreWebView2Deferral*>(make<Deferral>(self));
    return S_OK;
  };
  return t;
}();

// --- Child frames ----------------------------------------------------------------------------

struct Frame;

struct FrameCreatedArgs : Object {
  static ICoreWebView2FrameCreatedEventArgsVtbl table_;
  Frame* frame;
  explicit FrameCreatedArgs(Frame* created)
      : Object(&table_, "frame_created_args", {&IID_ICoreWebView2FrameCreatedEventArgs}),
        frame(created) {}
};

// A child frame of the page, or of another child frame, with a document of its own.
struct Frame : Object {
  static ICoreWebView2Frame7Vtbl table_;
  std::wstring name;
  std::wstring source;
  bool destroyed = false;
  HandlerList<ICoreWebView2FrameDestroyedEventHandler> destroyed_handlers;
  HandlerList<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_received;
  HandlerList<ICoreWebView2FrameChildFrameCreatedEventHandler> frame_created;
  HandlerList<ICoreWebView2FrameNavigationStartingEventHandler> navigation_starting;
  // Whether the frame is a child of the top-level document rather than of another frame.
  bool direct_child = true;
  // The frame's document in the page driver, or 0.
  int document = 0;

  Frame(std::wstring frame_name, std::wstring address)
      : Object(&table_, "frame",
               {&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2, &IID_ICoreWebView2Frame7}),
        name(std::move(frame_name)),
        source(std::move(address)) {
    faces = true;
  }
  ~Frame() { fake_pages::close_document(document); }

  ICoreWebView2Frame* as_interface() { return reinterpret_cast<ICoreWebView2Frame*>(this); }

  std::size_t handlers_left() const {
    return destroyed_handlers.handlers.size() + web_message_received.handlers.size() +
           frame_created.handlers.size() + navigation_starting.handlers.size();
  }

  // The frame's document posts `posted`.
  void post_from_page(const PostedValue& posted) {
    auto* message = make<WebMessageArgs>(source, posted);
    auto receivers = web_message_received.handlers;
    for (auto& [token, handler] : receivers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2Frame>(),
                              reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(message));
    }
    release(message);
  }

  // The frame goes away with its document; returns how many of the program's handlers it still
  // holds afterwards.
  std::size_t go_away() {
    destroyed = true;
    auto handlers = destroyed_handlers.handlers;
    for (auto& [token, handler] : handlers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2Frame>(), nullptr);
    }
    return handlers_left();
  }

  // A frame inside this one came into being.
  void child_created(Frame* child) {
    auto* args = make<FrameCreatedArgs>(child);
    auto handlers = frame_created.handlers;
    for (auto& [token, handler] : handlers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2Frame>(),
                              reinterpret_cast<ICoreWebView2FrameCreatedEventArgs*>(args));
    }
    release(args);
  }
};

ICoreWebView2FrameCreatedEventArgsVtbl FrameCreatedArgs::table_ = [] {
  ICoreWebView2FrameCreatedEventArgsVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Frame = [](ICoreWebView2FrameCreatedEventArgs* This,
                   ICoreWebView2Frame** value) -> HRESULT {
    *value =
        reinterpret_cast<ICoreWebView2Frame*>(new_pointer(self_of<FrameCreatedArgs>(This)->frame));
    return S_OK;
  };
  return t;
}();

ICoreWebView2Frame7Vtbl Frame::table_ = [] {
  ICoreWebView2Frame7Vtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Name = [](ICoreWebView2Frame7* This, LPWSTR* value) -> HRESULT {
    *value = co_string(self_of<Frame>(This)->name);
    return S_OK;
  };
  t.IsDestroyed = [](ICoreWebView2Frame7* This, BOOL* value) -> HRESULT {
    *value = self_of<Frame>(This)->destroyed ? TRUE : FALSE;
    return S_OK;
  };
  t.add_Destroyed = [](ICoreWebView2Frame7* This, ICoreWebView2FrameDestroyedEventHandler* handler,
                       EventRegistrationToken* token) -> HRESULT {
    return self_of<Frame>(This)->destroyed_handlers.add(handler, token, "FrameDestroyed");
  };
  t.remove_Destroyed = [](ICoreWebView2Frame7* This, EventRegistrationToken token) -> HRESULT {
    return self_of<Frame>(This)->destroyed_handlers.remove(token, "FrameDestroyed");
  };
  t.add_WebMessageReceived = [](ICoreWebView2Frame7* This,
                                ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
    return self_of<Frame>(This)->web_message_received.add(handler, token,
                                                          "FrameWebMessageReceived");
  };
  t.remove_WebMessageReceived = [](ICoreWebView2Frame7* This,
                                   EventRegistrationToken token) -> HRESULT {
    return self_of<Frame>(This)->web_message_received.remove(token, "FrameWebMessageReceived");
  };
  t.add_FrameCreated = [](ICoreWebView2Frame7* This,
                          ICoreWebView2FrameChildFrameCreatedEventHandler* handler,
                          EventRegistrationToken* token) -> HRESULT {
    return self_of<Frame>(This)->frame_created.add(handler, token, "ChildFrameCreated");
  };
  t.remove_FrameCreated = [](ICoreWebView2Frame7* This, EventRegistrationToken token) -> HRESULT {
    return self_of<Frame>(This)->frame_created.remove(token, "ChildFrameCreated");
  };
  t.add_NavigationStarting = [](ICoreWebView2Frame7* This,
                                ICoreWebView2FrameNavigationStartingEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
    return self_of<Frame>(This)->navigation_starting.add(handler, token,
                                                         "FrameOwnNavigationStarting");
  };
  t.remove_NavigationStarting = [](ICoreWebView2Frame7* This,
                                   EventRegistrationToken token) -> HRESULT {
    return self_of<Frame>(This)->navigation_starting.remove(token, "FrameOwnNavigationStarting");
  };
  t.PostWebMessageAsJson = [](ICoreWebView2Frame7* This, LPCWSTR json) -> HRESULT {
    record("post_web_message",
           {{"frame", quoted(self_of<Frame>(This)->name.c_str())}, {"json", quoted(json)}});
    fake_pages::post_to_document(self_of<Frame>(This)->document, utf8(json));
    return S_OK;
  };
  return t;
}();

// --- The web view ----------------------------------------------------------------------------

struct WebView : Object {
  // The interface of every runtime from 1.0.2365 on; the program uses the first version's methods
  // and the filter for every frame.
  static ICoreWebView2_22Vtbl table_;
  Settings* settings = make<Settings>();
  std::wstring source = L"about:blank";
  UINT64 navigations = 0;
  int scripts_added = 0;
  // The page scripts whose addition has completed: only they run in a new document.
  int scripts_in_place = 0;
  bool closed = false;
  HandlerList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  HandlerList<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  HandlerList<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  HandlerList<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> process_failed;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  // How many pages have loaded, for the failures of the first few.
  int loads = 0;
  // How many more times the user follows the link of the program's own page.
  int notice_links_left = [] {
    wchar_t text[16];
    return GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_FOLLOW_NOTICE", text, 16) ? _wtoi(text)
                                                                                    : 0;
  }();
  HandlerList<ICoreWebView2FrameCreatedEventHandler> frame_created;
  HandlerList<ICoreWebView2DownloadStartingEventHandler> download_starting;
  HandlerList<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening;
  // Whether the page shown has a beforeunload handler (KORVANE_FAKE_RUNTIME_UNSAVED).
  bool unsaved = false;
  // Which web view of the process this is, from 1.
  int number = ++created();
  static int& created() {
    static int count = 0;
    return count;
  }
  // Every child frame made, at any depth, by name.
  std::map<std::string, Frame*> frames;
  // The address patterns the program asked to hear requests for.
  std::vector<std::wstring> resource_filters;
  // Whether the page's process stopped responding for good.
  bool hung = false;
  // The scripts the program added to every document, as it gave them.
  std::vector<std::string> page_scripts;
  // The top-level document in the page driver, or 0.
  int document = 0;

  WebView()
      : Object(&table_, "webview",
               {&IID_ICoreWebView2, &IID_ICoreWebView2_4, &IID_ICoreWebView2_22}) {
    faces = true;
    browser_objects().push_back(this);
  }
  ~WebView() {
    std::erase(browser_objects(), this);
    fake_pages::close_document(document);
    release(settings);
    for (auto& [name, frame] : frames) release(frame);
  }

  ICoreWebView2* as_interface() { return reinterpret_cast<ICoreWebView2*>(this); }

  // The page posts `posted` to every listener of the program.
  void post_from_page(const PostedValue& posted) {
    auto* message = make<WebMessageArgs>(source, posted);
    auto receivers = web_message_received.handlers;
    for (auto& [token, handler] : receivers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2>(),
                              reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(message));
    }
    release(message);
  }

  std::size_t handlers_left() const {
    return navigation_completed.handlers.size() + web_message_received.handlers.size() +
           new_window_requested.handlers.size() + permission_requested.handlers.size() +
           resource_requested.handlers.size() + process_failed.handlers.size() +
           navigation_starting.handlers.size() + frame_navigation_starting.handlers.size() +
           frame_created.handlers.size() + download_starting.handlers.size() +
           script_dialog_opening.handlers.size() + frame_handlers_left();
  }

  std::size_t frame_handlers_left() const {
    std::size_t left = 0;
    for (const auto& [name, frame] : frames) left += frame->handlers_left();
    return left;
  }

  // A child frame named `name` comes into being inside `parent` (the top-level document when
  // empty) with a document from `address`.
  Frame* create_frame(const std::string& name, const std::string& parent,
                      const std::string& address) {
    auto* frame = make<Frame>(wide(name), wide(address));
    frame->direct_child = parent.empty();
    frames[name] = frame;
    record("frame_created", {{"name", quoted(name)}, {"parent", quoted(parent)}});
    if (auto found = frames.find(parent); !parent.empty() && found != frames.end()) {
      found->second->child_created(frame);
      return frame;
    }
    auto* args = make<FrameCreatedArgs>(frame);
    auto handlers = frame_created.handlers;
    for (auto& [token, handler] : handlers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2>(),
                              reinterpret_cast<ICoreWebView2FrameCreatedEventArgs*>(args));
    }
    release(args);
    return frame;
  }

  // The runtime reports that one of the page's processes failed.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    record("process_failed", {{"kind", std::to_string(static_cast<int>(kind))}});
    auto* args = make<ProcessFailedArgs>(kind);
    auto handlers = process_failed.handlers;
    for (auto& [token, handler] : handlers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2>(),
                              reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    }
    release(args);
  }

  // Asks the program's listeners whether the top-level document (`frame` null) or `frame` may
  // navigate to `uri`; logs and returns whether they cancelled it. The web view's own event for
  // frames is raised here for the top-level document's children only, the most the
  // documentation promises; every frame raises its own.
  bool navigation_refused(const std::wstring& uri, Frame* frame) {
    auto* args = make<NavigationStartingArgs>(uri);
    auto* as_args = reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args);
    auto handlers = !frame                ? navigation_starting.handlers
                    : frame->direct_child ? frame_navigation_starting.handlers
                                          : decltype(navigation_starting.handlers)();
    for (auto& [token, handler] : handlers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2>(), as_args);
    }
    if (frame) {
      auto own = frame->navigation_starting.handlers;
      for (auto& [token, handler] : own) {
        handler->lpVtbl->Invoke(handler, Sender(frame).as<ICoreWebView2Frame>(), as_args);
      }
    }
    const bool cancelled = args->cancel;
    release(args);
    if (cancelled) {
      record("navigation_cancelled",
             {{"uri", quoted(uri.c_str())},
              {"frame", frame ? quoted(frame->name.c_str()) : std::string("null")}});
    }
    return cancelled;
  }

  // Tells the program's listeners that navigation `id` completed.
  void complete_navigation(UINT64 id) {
    record("navigation_completed", {{"id", std::to_string(id)}});
    auto* args = make<NavigationCompletedArgs>(id);
    // Copy: a handler may remove itself while it runs.
    auto handlers = navigation_completed.handlers;
    for (auto& [token, handler] : handlers) {
      handler->lpVtbl->Invoke(handler, Sender(this).as<ICoreWebView2>(),
                              reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    }
    release(args);
  }

  // The page asks for `uri`: the program answers if a filter covers it, else it would go to the
  // network.
  void request_resource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                        std::map<std::wstring, std::wstring> headers) {
    bool filtered = false;
    for (const auto& filter : resource_filters) {
      const bool wildcard = !filter.empty() && filter.back() == L'*';
      const std::wstring stem = wildcard ? filter.substr(0, filter.size() - 1) : filter;
      if (wildcard ? uri.rfind(stem, 0) == 0 : uri == stem) filtered = true;
    }
    // A WebSocket's request never raises the event, whatever the filters: it goes to the network.
    if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET) filtered = false;
    auto* args = make<ResourceArgs>(make<Request>(uri, std::move(headers)), context);
    if (filtered) {
      auto handlers = resource_requested.handlers;
      for (auto& [token, handler] : handlers) {
        handler->lpVtbl->Invoke(
            handler, Sender(this).as<ICoreWebView2>(),
            reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
      }
    }
    std::vector<std::pair<std::string, std::string>> fields{
        {"uri", quoted(uri.c_str())},
        {"context", std::to_string(static_cast<int>(context))},
        {"filtered", json_bool(filtered)},
        {"network", json_bool(args->response == nullptr)}};
    if (const Response* response = args->response) {
      fields.emplace_back("status", std::to_string(response->status));
      fields.emplace_back("reason", quoted(response->reason.c_str()));
      fields.emplace_back("headers", quoted(response->headers.c_str()));
      fields.emplace_back("body", quoted(hex(response->body)));
    }
    record("resource", fields);
    release(args);
  }
};

// The browser process ends: every environment, controller and web view it had dies, before the
// program hears of it.
void end_browser_process() {
  ++browser_exits();
  record("browser_exited", {{"objects", std::to_string(browser_objects().size())}});
  for (Object* object : browser_objects()) {
    if (std::strcmp(object->name, "webview") == 0) static_cast<WebView*>(object)->closed = true;
    kill(object);
  }
}

// --- Pages that stop responding --------------------------------------------------------------

// The web views whose page's process does not respond, each held until it is closed.
std::vector<WebView*>& hung_views() {
  static std::vector<WebView*> views;
  return views;
}

// The runtime repeats its report about a process that does not respond while it lasts; a web
// view that was closed reports nothing more.
void CALLBACK report_hung_pages(HWND, UINT, UINT_PTR timer, DWORD) {
  auto views = hung_views();
  for (WebView* view : views) {
    if (view->closed) {
      std::erase(hung_views(), view);
      release(view);
      continue;
    }
    view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  }
  if (hung_views().empty()) KillTimer(nullptr, timer);
}

// KORVANE_FAKE_RUNTIME_HANGS=N: the page's process of each of the first N web views stops
// responding once its first page has loaded. The runtime reports it every
// KORVANE_FAKE_RUNTIME_HANG_REPORT_MS (300 by default; about every 15 s in the real runtime) until
// the web view is closed, and the hung process takes no navigation. Returns whether it hung.
bool hang_if_asked(WebView* self) {
  wchar_t text[16];
  if (self->hung || !GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_HANGS", text, 16) ||
      self->number > _wtoi(text)) {
    return false;
  }
  self->hung = true;
  record("page_hung", {{"view", std::to_string(self->number)}});
  add_ref(self);
  hung_views().push_back(self);
  const UINT every = GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_HANG_REPORT_MS", text, 16)
                         ? static_cast<UINT>(_wtoi(text))
                         : 300;
  if (hung_views().size() == 1) SetTimer(nullptr, 0, every, &report_hung_pages);
  return true;
}

HRESULT STDMETHODCALLTYPE webview_get_settings(ICoreWebView2* This, ICoreWebView2Settings** out) {
  auto* self = self_of<WebView>(This);
  add_ref(self->settings);
  *out = reinterpret_cast<ICoreWebView2Settings*>(self->settings);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_get_source(ICoreWebView2* This, LPWSTR* out) {
  *out = co_string(self_of<WebView>(This)->source);
  return S_OK;
}

// The page at `self` opens a script dialog of `kind`; `then` hears through the message loop
// whether it was accepted. With the default dialogs on, the runtime shows its own, which the
// stand-in cannot: that is logged and answered as cancelled. Otherwise the program's handlers
// answer it, at once or, with a deferral, once that is completed; the answer is logged as
// "script_dialog".
void open_script_dialog(WebView* self, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                        const std::string& message, const std::string& default_text,
                        std::function<void(bool)> then) {
  const std::string kind_text = std::to_string(static_cast<int>(kind));
  if (self->settings->flags["AreDefaultScriptDialogsEnabled"]) {
    record("default_script_dialog", {{"kind", kind_text}, {"message", quoted(message)}});
    later([then] { then(false); });
    return;
  }
  auto* args = make<ScriptDialogArgs>(kind, self->source, wide(message), wide(default_text));
  add_ref(self);
  args->on_answer = [self, then, kind_text](ScriptDialogArgs* answered) {
    record("script_dialog", {{"kind", kind_text},
                             {"message", quoted(answered->message.c_str())},
                             {"accepted", json_bool(answered->accepted)},
                             {"result_text", quoted(answered->result_text.c_str())},
                             {"deferred", json_bool(answered->deferred)}});
    const bool accepted = answered->accepted;
    later([self, then, accepted] {
      if (!self->closed) then(accepted);
      release(self);
    });
  };
  record("script_dialog_opening", {{"kind", kind_text}, {"message", quoted(message)}});
  auto handlers = self->script_dialog_opening.handlers;
  for (auto& [token, handler] : handlers) {
    handler->lpVtbl->Invoke(handler, Sender(self).as<ICoreWebView2>(),
                            reinterpret_cast<ICoreWebView2ScriptDialogOpeningEventArgs*>(args));
  }
  // No deferral taken: the answer is what the handlers left.
  if (!args->deferred) args->finish();
  release(args);
}

// KORVANE_FAKE_RUNTIME_SCRIPT_DIALOGS: the page's dialog `dialog` ({"kind": ..., "message": ...,
// "default": ...}); with "again" set, the page asks again each time it is answered, as a page
// that loops does.
void page_dialog(WebView* self, const nlohmann::json& dialog) {
  open_script_dialog(self, static_cast<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(dialog.value("kind", 0)),
                     dialog.value("message", std::string()), dialog.value("default", std::string()),
                     [self, dialog](bool) {
                       if (dialog.value("again", false)) page_dialog(self, dialog);
                     });
}

// Logs what a document posted (a large value by its size alone) as "page_post".
void record_page_post(const std::string& frame, const std::string& json) {
  record("page_post", {{"frame", quoted(frame)},
                       {json.size() < 65536 ? "json" : "size",
                        json.size() < 65536 ? quoted(json) : std::to_string(json.size())}});
}

// KORVANE_FAKE_RUNTIME_PAGES: the page driver runs the loaded document and then each frame that
// KORVANE_FAKE_RUNTIME_FRAMES lists (a JSON array of {"name": ..., "source": ADDRESS,
// "parent": NAME or absent}, parents first), every one with the program's page scripts, as the
// runtime runs them in every document. What a document posts reaches the program as that
// document's message; what the program posts to it goes to that document alone.
void open_page_documents(WebView* self) {
  if (!fake_pages::enabled()) return;
  // Only the scripts whose addition has completed run in a new document.
  const std::vector<std::string> scripts(
      self->page_scripts.begin(),
      self->page_scripts.begin() +
          std::min<std::size_t>(self->page_scripts.size(), self->scripts_in_place));
  fake_pages::close_document(self->document);
  self->document = fake_pages::open_document(
      "", utf8(self->source.c_str()), scripts, [self](const std::string& json) {
        record_page_post("", json);
        if (!self->closed) self->post_from_page(PostedValue::from_json(wide(json)));
      });
  record("page_document",
         {{"id", std::to_string(self->document)}, {"uri", quoted(self->source.c_str())}});
  wchar_t frames[4096];
  if (!GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_FRAMES", frames, 4096)) return;
  for (const auto& made : nlohmann::json::parse(utf8(frames), nullptr, false)) {
    const std::string name = made.value("name", std::string());
    Frame* frame = self->frames.count(name)
                       ? self->frames[name]
                       : self->create_frame(name, made.value("parent", std::string()),
                                            made.value("source", std::string()));
    fake_pages::close_document(frame->document);
    frame->document = fake_pages::open_document(
        name, utf8(frame->source.c_str()), scripts,
        [frame, name](const std::string& json) {
          record_page_post(name, json);
          if (!frame->destroyed) frame->post_from_page(PostedValue::from_json(wide(json)));
        },
        // The frame goes away, and the log says how many of the program's handlers it still
        // holds.
        [frame, name] {
          if (frame->destroyed) return;
          record("frame_destroyed",
                 {{"name", quoted(name)}, {"handlers_left", std::to_string(frame->go_away())}});
        });
    record("page_document", {{"id", std::to_string(frame->document)},
                             {"uri", quoted(frame->source.c_str())},
                             {"frame", quoted(name)}});
  }
}

// What the page does once it has loaded, as the KORVANE_FAKE_RUNTIME_* settings script it.
void page_loaded(WebView* self) {
  if (hang_if_asked(self)) return;
  // KORVANE_FAKE_RUNTIME_PROCESS_FAILED: a JSON array of the process failures
  // (COREWEBVIEW2_PROCESS_FAILED_KIND) that follow every page this loads, or only the first
  // KORVANE_FAKE_RUNTIME_FAILING_LOADS pages of each web view. The browser process ends under
  // the first KORVANE_FAKE_RUNTIME_BROWSER_EXITS web views (one when unset).
  wchar_t failures[256];
  wchar_t failing[16];
  const int failing_loads =
      GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_FAILING_LOADS", failing, 16) ? _wtoi(failing)
                                                                                  : -1;
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_PROCESS_FAILED", failures, 256) &&
      (failing_loads < 0 || ++self->loads <= failing_loads)) {
    for (const auto& kind : nlohmann::json::parse(utf8(failures), nullptr, false)) {
      const bool browser =
          kind.get<int>() == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
      wchar_t exits[16];
      const int browser_exits =
          GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_BROWSER_EXITS", exits, 16) ? _wtoi(exits)
                                                                                    : 1;
      if (!self->closed && (!browser || self->number <= browser_exits)) {
        if (browser) end_browser_process();
        self->fail_process(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind.get<int>()));
      }
    }
    return;
  }
  // The page's documents run only in a page whose process lives on.
  open_page_documents(self);
  // KORVANE_FAKE_RUNTIME_PAGE_MESSAGE: the loaded page posts this value to the program.
  wchar_t text[1024];
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_PAGE_MESSAGE", text, 1024)) {
    self->post_from_page(PostedValue::from_json(text));
  }
  // KORVANE_FAKE_RUNTIME_UNSAVED: the page has a beforeunload handler (a half-typed form): it
  // asks before it is left. KORVANE_FAKE_RUNTIME_SCRIPT_DIALOGS: a JSON array of the script
  // dialogs the page asks for, all at once (each from a frame of its own).
  wchar_t dialogs[4096];
  self->unsaved = GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_UNSAVED", dialogs, 16) > 0;
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_SCRIPT_DIALOGS", dialogs, 4096)) {
    for (const auto& dialog : nlohmann::json::parse(utf8(dialogs), nullptr, false)) {
      page_dialog(self, dialog);
    }
  }
  // KORVANE_FAKE_RUNTIME_NEW_WINDOW: the page asks for a new window on this address.
  wchar_t popup[1024];
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_NEW_WINDOW", popup, 1024)) {
    auto* args = make<NewWindowArgs>(popup);
    auto handlers = self->new_window_requested.handlers;
    for (auto& [token, handler] : handlers) {
      handler->lpVtbl->Invoke(handler, Sender(self).as<ICoreWebView2>(),
                              reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    }
    // Neither handled nor given a window: the runtime would open a window of its own. Handled
    // with no window given, nothing opens, yet the page's window.open gets a window object that
    // never loads, not null.
    const bool opened = !args->handled && !args->window_given;
    record("new_window",
           {{"uri", quoted(popup)},
            {"handled", json_bool(args->handled)},
            {"window_given", json_bool(args->window_given)},
            {"opened", json_bool(opened)},
            {"page_gets",
             args->window_given || opened ? "\"a window\"" : "\"a window that never loads\""}});
    release(args);
  }
  // KORVANE_FAKE_RUNTIME_PERMISSIONS: a JSON array of the permission kinds the page asks for.
  wchar_t kinds[1024];
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_PERMISSIONS", kinds, 1024)) {
    for (const auto& kind : nlohmann::json::parse(utf8(kinds), nullptr, false)) {
      auto* args = make<PermissionArgs>(static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind.get<int>()));
      auto handlers = self->permission_requested.handlers;
      for (auto& [token, handler] : handlers) {
        handler->lpVtbl->Invoke(handler, Sender(self).as<ICoreWebView2>(),
                                reinterpret_cast<ICoreWebView2PermissionRequestedEventArgs*>(args));
      }
      // SavesInProfile covers only a state the host sets; the runtime's own question follows
      // the runtime's rule, which may keep the user's answer for the site.
      const bool kept =
          args->state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT || args->saves_in_profile;
      record("permission", {{"kind", std::to_string(static_cast<int>(args->kind))},
                            {"state", std::to_string(static_cast<int>(args->state))},
                            {"saves_in_profile", json_bool(args->saves_in_profile)},
                            {"may_be_kept", json_bool(kept)}});
      release(args);
    }
  }
  // KORVANE_FAKE_RUNTIME_DOWNLOADS: a JSON array of the names servers suggest for downloads
  // the page starts; the stand-in proposes them, as they are, in the user's Downloads folder,
  // numbered " (1)", " (2)"... when a file of that name is there, as the runtime does. The path
  // the program sets is taken as it is: a file there is overwritten. Each download finishes
  // later, through the message loop, with the suggested name as its content.
  wchar_t downloads[4096];
  PWSTR known = nullptr;
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_DOWNLOADS", downloads, 4096) &&
      SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known))) {
    const std::wstring folder = known;
    for (const auto& name : nlohmann::json::parse(utf8(downloads), nullptr, false)) {
      const std::wstring suggested = wide(name.get<std::string>());
      std::wstring proposed = folder + L"\\" + suggested;
      const std::size_t dot = suggested.find_last_of(L'.');
      const std::wstring stem = dot == std::wstring::npos ? suggested : suggested.substr(0, dot);
      const std::wstring extension = dot == std::wstring::npos ? L"" : suggested.substr(dot);
      for (int n = 1; GetFileAttributesW(proposed.c_str()) != INVALID_FILE_ATTRIBUTES; ++n) {
        proposed = folder + L"\\" + stem + L" (" + std::to_wstring(n) + L")" + extension;
      }
      auto* args = make<DownloadArgs>(proposed);
      auto handlers = self->download_starting.handlers;
      for (auto& [token, handler] : handlers) {
        handler->lpVtbl->Invoke(handler, Sender(self).as<ICoreWebView2>(),
                                reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
      }
      const bool overwrites =
          !args->cancel && GetFileAttributesW(args->path.c_str()) != INVALID_FILE_ATTRIBUTES;
      record("download", {{"folder", quoted(folder.c_str())},
                          {"suggested", quoted(name.get<std::string>())},
                          {"path", quoted(args->path.c_str())},
                          {"cancel", json_bool(args->cancel)},
                          {"handled", json_bool(args->handled)},
                          {"overwrites", json_bool(overwrites)}});
      if (!args->cancel) {
        later([path = args->path, content = name.get<std::string>()] {
          HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
          DWORD written = 0;
          if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
            CloseHandle(file);
          }
          record("download_finished", {{"path", quoted(path.c_str())}});
        });
      }
      release(args);
    }
  }
  CoTaskMemFree(known);
  // KORVANE_FAKE_RUNTIME_NAVIGATIONS: a JSON array of navigations the page starts, each
  // {"uri": ...} for the top-level document or {"uri": ..., "frame": NAME} for a child frame,
  // which the page makes first with {"source": ADDRESS} ({"parent": NAME} inside another
  // one). Each is logged as "page_navigation"
  // with whether the program cancelled it; none of them loads anything.
  wchar_t navigations[4096];
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_NAVIGATIONS", navigations, 4096)) {
    for (const auto& navigation : nlohmann::json::parse(utf8(navigations), nullptr, false)) {
      Frame* frame = nullptr;
      if (navigation.contains("frame")) {
        const std::string name = navigation["frame"].get<std::string>();
        frame = self->frames.count(name)
                    ? self->frames[name]
                    : self->create_frame(name, navigation.value("parent", std::string()),
                                         navigation.value("source", std::string()));
      }
      const std::wstring uri = wide(navigation.value("uri", std::string()));
      const bool cancelled = self->navigation_refused(uri, frame);
      record("page_navigation", {{"uri", quoted(uri.c_str())},
                                 {"frame", frame ? quoted(frame->name.c_str()) : "null"},
                                 {"cancelled", json_bool(cancelled)}});
    }
  }
  // KORVANE_FAKE_RUNTIME_RESOURCES: a JSON array of the resources the page asks for, each
  // {"uri": ..., "context": COREWEBVIEW2_WEB_RESOURCE_CONTEXT, "origin": the asking
  // document's origin, sent as its Origin header, or absent; "referer": its Referer header, or
  // absent}.
  wchar_t resources[4096];
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_RESOURCES", resources, 4096)) {
    for (const auto& resource : nlohmann::json::parse(utf8(resources), nullptr, false)) {
      std::map<std::wstring, std::wstring> headers;
      if (resource.contains("origin")) {
        headers[L"Origin"] = wide(resource["origin"].get<std::string>());
      }
      if (resource.contains("referer")) {
        headers[L"Referer"] = wide(resource["referer"].get<std::string>());
      }
      self->request_resource(
          wide(resource.value("uri", std::string())),
          static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(resource.value("context", 1)),
          std::move(headers));
    }
  }
  // KORVANE_FAKE_RUNTIME_REQUESTS: a JSON array of messages a hostile page writes itself in the
  // form of the bridge script's requests, each {"cmd": ..., "args": ..., "key": "none" (the
  // default) or a key of its own}, numbered from 1 and posted as the bridge script posts them:
  // the number, a line feed, the request text. No page knows the program's key: requests that
  // carry it come from the program's own bridge script, run by the page driver
  // (KORVANE_FAKE_RUNTIME_PAGES).
  // {"pad": N} adds a member of N bytes to the arguments; {"repeat": N} posts the same
  // message N times; {"raw": VALUE} posts VALUE itself instead. {"destroy": NAME} is no request:
  // that frame goes away.
  wchar_t requests[4096];
  if (GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_REQUESTS", requests, 4096)) {
    const auto list = nlohmann::json::parse(utf8(requests), nullptr, false);
    std::uint64_t number = 0;
    for (const auto& request : list) {
      // {"destroy": NAME}: that child frame goes away, and the log says how many of the
      // program's handlers it still holds.
      if (request.contains("destroy")) {
        const std::string name = request["destroy"].get<std::string>();
        if (self->frames.count(name)) {
          record("frame_destroyed",
                 {{"name", quoted(name)},
                  {"handlers_left", std::to_string(self->frames[name]->go_away())}});
        }
        continue;
      }
      ++number;
      PostedValue posted;
      if (request.contains("raw")) {
        posted = PostedValue::from_json(wide(request["raw"].dump()));
        record("page_request", {{"id", std::to_string(number)}, {"raw", request["raw"].dump()}});
      } else {
        const std::string key = request.value("key", "none");
        nlohmann::json args = request.value("args", nlohmann::json::object());
        if (request.contains("pad")) {
          args["pad"] = std::string(request["pad"].get<std::size_t>(), 'x');
        }
        const std::string head =
            key == "none" ? "{" : "{\"key\":" + nlohmann::json(key).dump() + ",";
        const std::string text =
            head + "\"cmd\":" + request["cmd"].dump() + ",\"args\":" + args.dump() +
            ",\"url\":" + nlohmann::json(utf8(self->source.c_str())).dump() + "}";
        posted = PostedValue{wide(std::to_string(number) + "\n" + text), true};
        // A large request is logged by its size alone.
        record("page_request",
               {{"id", std::to_string(number)},
                {text.size() < 65536 ? "request" : "size",
                 text.size() < 65536 ? quoted(text) : std::to_string(text.size())}});
      }
      const int times = request.value("repeat", 1);
      for (int i = 0; i < times; ++i) {
        // {"frame": NAME}: the request comes from that child frame, which the page makes
        // first ({"parent": NAME} inside another one) with {"source": ADDRESS}.
        if (request.contains("frame")) {
          const std::string name = request["frame"].get<std::string>();
          Frame* frame = self->frames.count(name)
                             ? self->frames[name]
                             : self->create_frame(name, request.value("parent", std::string()),
                                                  request.value("source", std::string()));
          frame->post_from_page(posted);
          continue;
        }
        self->post_from_page(posted);
      }
    }
  }
}

// How long a navigation waits at most for the page driver's documents to load.
constexpr unsigned kDocumentsLoadTimeoutMs = 10000;

// The top-level document navigates to `uri`, as the program (`by` "program") or the page's
// script ("script") asked: later, through the message loop. The program hears NavigationStarting
// first and may cancel it; then the page loads, does what it does while loading, and
// NavigationCompleted comes last.
void navigate_later(WebView* self, std::wstring uri, const char* by) {
  add_ref(self);
  later([self, uri = std::move(uri), by] {
    if (!self->closed && !self->navigation_refused(uri, nullptr)) {
      const UINT64 id = ++self->navigations;
      record("navigate", {{"uri", quoted(uri.c_str())},
                          {"by", quoted(std::string(by))},
                          {"view", std::to_string(self->number)},
                          {"settings", self->settings->snapshot()},
                          {"scripts_added", std::to_string(self->scripts_added)},
                          {"scripts_in_place", std::to_string(self->scripts_in_place)}});
      self->source = uri;
      page_loaded(self);
      // The page's documents run their scripts before the navigation completes, so what they
      // post while they load comes first, as it usually does with the runtime.
      fake_pages::when_documents_loaded(kDocumentsLoadTimeoutMs, [self, id] {
        if (!self->closed) self->complete_navigation(id);
        release(self);
      });
      return;
    }
    release(self);
  });
}

HRESULT STDMETHODCALLTYPE webview_navigate(ICoreWebView2* This, LPCWSTR uri) {
  auto* self = self_of<WebView>(This);
  // The call itself, whatever comes of it; "navigate" records a navigation that has begun.
  record("navigate_call", {{"uri", quoted(uri ? uri : L"")}});
  if (self->closed) return E_UNEXPECTED;
  if (self->hung) {
    record("navigation_ignored", {{"uri", quoted(uri)}, {"view", std::to_string(self->number)}});
    return S_OK;
  }
  if (self->unsaved) {
    // The page's beforeunload handler runs first, and its question decides: the navigation
    // starts (NavigationStarting and the rest) only once the page may be left; when the user
    // stays, nothing is raised. With KORVANE_FAKE_RUNTIME_UNSAVED=hang the handler never
    // returns, and nothing is raised either.
    wchar_t mode[16] = {};
    GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_UNSAVED", mode, 16);
    if (std::wstring(mode) == L"hang") {
      record("beforeunload_hangs", {{"uri", quoted(uri)}});
      return S_OK;
    }
    add_ref(self);
    later([self, target = std::wstring(uri)] {
      if (!self->closed) {
        open_script_dialog(self, COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, "", "",
                           [self, target](bool leave) {
                             if (!leave) {
                               record("stayed_on_page", {{"uri", quoted(target.c_str())}});
                               return;
                             }
                             self->unsaved = false;
                             webview_navigate(self->as_interface(), target.c_str());
                           });
      }
      release(self);
    });
    return S_OK;
  }
  navigate_later(self, uri ? uri : L"", "program");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
webview_add_script(ICoreWebView2* This, LPCWSTR script,
                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  auto* self = self_of<WebView>(This);
  const int id = ++self->scripts_added;
  record("add_script", {{"script", quoted(script)}});
  self->page_scripts.push_back(utf8(script));
  // The script is in place when its completion comes, a few turns later than anything asked
  // for meanwhile: a navigation started before then creates its document without it.
  add_ref(self);
  if (handler) handler->lpVtbl->AddRef(handler);
  later_by(3, [self, handler, id] {
    ++self->scripts_in_place;
    record("add_script_completed", {{"id", std::to_string(id)}});
    if (handler) {
      const std::wstring text = std::to_wstring(id);
      handler->lpVtbl->Invoke(handler, S_OK, text.c_str());
      handler->lpVtbl->Release(handler);
    }
    release(self);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_execute_script(
    ICoreWebView2* This, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  auto* self = self_of<WebView>(This);
  if (self->closed) return E_UNEXPECTED;
  record("execute_script", {{"script", quoted(script)}, {"source", quoted(self->source.c_str())}});
  // KORVANE_FAKE_RUNTIME_SCRIPTS: "stay", scripts run but no navigation they ask for begins (as
  // with one that only moves to a fragment); "fail", every script fails, as in a document that
  // is going away.
  wchar_t how[16] = {};
  GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_SCRIPTS", how, 16);
  const bool fails = std::wstring(how) == L"fail";
  if (handler) {
    handler->lpVtbl->AddRef(handler);
    later([handler, fails] {
      handler->lpVtbl->Invoke(handler, fails ? E_FAIL : S_OK, fails ? nullptr : L"null");
      handler->lpVtbl->Release(handler);
    });
  }
  if (!fails && std::wstring(how) != L"stay") {
    if (auto target = fake_runtime::location_change(utf8(script))) {
      navigate_later(self, wide(*target), "script");
    }
  }
  return S_OK;
}

ICoreWebView2_22Vtbl WebView::table_ = [] {
  ICoreWebView2Vtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_Settings = &webview_get_settings;
  t.get_Source = &webview_get_source;
  t.Navigate = &webview_navigate;
  t.AddScriptToExecuteOnDocumentCreated = &webview_add_script;
  t.ExecuteScript = &webview_execute_script;
  t.add_NavigationCompleted = [](ICoreWebView2* This,
                                 ICoreWebView2NavigationCompletedEventHandler* handler,
                                 EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->navigation_completed.add(handler, token, "NavigationCompleted");
  };
  t.remove_NavigationCompleted = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->navigation_completed.remove(token, "NavigationCompleted");
  };
  t.add_WebMessageReceived = [](ICoreWebView2* This,
                                ICoreWebView2WebMessageReceivedEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->web_message_received.add(handler, token, "WebMessageReceived");
  };
  t.remove_WebMessageReceived = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->web_message_received.remove(token, "WebMessageReceived");
  };
  t.add_ScriptDialogOpening = [](ICoreWebView2* This,
                                 ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                 EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->script_dialog_opening.add(handler, token, "ScriptDialogOpening");
  };
  t.remove_ScriptDialogOpening = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->script_dialog_opening.remove(token, "ScriptDialogOpening");
  };
  t.add_PermissionRequested = [](ICoreWebView2* This,
                                 ICoreWebView2PermissionRequestedEventHandler* handler,
                                 EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->permission_requested.add(handler, token, "PermissionRequested");
  };
  t.remove_PermissionRequested = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->permission_requested.remove(token, "PermissionRequested");
  };
  t.add_NewWindowRequested = [](ICoreWebView2* This,
                                ICoreWebView2NewWindowRequestedEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->new_window_requested.add(handler, token, "NewWindowRequested");
  };
  t.remove_NewWindowRequested = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->new_window_requested.remove(token, "NewWindowRequested");
  };
  t.PostWebMessageAsJson = [](ICoreWebView2* This, LPCWSTR json) -> HRESULT {
    record("post_web_message", {{"json", quoted(json)}});
    fake_pages::post_to_document(self_of<WebView>(This)->document, utf8(json));
    return S_OK;
  };
  t.NavigateToString = [](ICoreWebView2* This, LPCWSTR html) -> HRESULT {
    auto* self = self_of<WebView>(This);
    if (self->closed) return E_UNEXPECTED;
    if (self->hung) {
      record("navigation_ignored",
             {{"html", quoted(html)}, {"view", std::to_string(self->number)}});
      return S_OK;
    }
    const UINT64 id = ++self->navigations;
    record("navigate_to_string", {{"html", quoted(html)},
                                  {"view", std::to_string(self->number)},
                                  {"scripts_added", std::to_string(self->scripts_added)},
                                  {"scripts_in_place", std::to_string(self->scripts_in_place)}});
    self->source = L"about:blank";
    // KORVANE_FAKE_RUNTIME_FOLLOW_NOTICE: the user follows the page's first link, as a click on
    // it would.
    std::wstring link;
    const std::wstring page = html ? html : L"";
    if (const auto at = page.find(L"href=\""); at != std::wstring::npos) {
      const auto begin = at + 6;
      link = page.substr(begin, page.find(L'"', begin) - begin);
    }
    add_ref(self);
    later([self, id, link] {
      if (!self->closed) self->complete_navigation(id);
      if (!self->closed && !link.empty() && self->notice_links_left > 0) {
        --self->notice_links_left;
        // A followed link starts a navigation like any other, which the program hears first.
        if (self->navigation_refused(link, nullptr)) {
          release(self);
          return;
        }
        record("user_navigate", {{"uri", quoted(link.c_str())}});
        self->source = link;
        const UINT64 followed = ++self->navigations;
        page_loaded(self);
        if (!self->closed) self->complete_navigation(followed);
      }
      release(self);
    });
    return S_OK;
  };
  t.add_NavigationStarting = [](ICoreWebView2* This,
                                ICoreWebView2NavigationStartingEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->navigation_starting.add(handler, token, "NavigationStarting");
  };
  t.remove_NavigationStarting = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->navigation_starting.remove(token, "NavigationStarting");
  };
  t.add_FrameNavigationStarting = [](ICoreWebView2* This,
                                     ICoreWebView2NavigationStartingEventHandler* handler,
                                     EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->frame_navigation_starting.add(handler, token,
                                                                 "FrameNavigationStarting");
  };
  t.remove_FrameNavigationStarting = [](ICoreWebView2* This,
                                        EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->frame_navigation_starting.remove(token,
                                                                    "FrameNavigationStarting");
  };
  t.add_ProcessFailed = [](ICoreWebView2* This, ICoreWebView2ProcessFailedEventHandler* handler,
                           EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->process_failed.add(handler, token, "ProcessFailed");
  };
  t.remove_ProcessFailed = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->process_failed.remove(token, "ProcessFailed");
  };
  t.add_WebResourceRequested = [](ICoreWebView2* This,
                                  ICoreWebView2WebResourceRequestedEventHandler* handler,
                                  EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->resource_requested.add(handler, token, "WebResourceRequested");
  };
  t.remove_WebResourceRequested = [](ICoreWebView2* This, EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->resource_requested.remove(token, "WebResourceRequested");
  };
  t.AddWebResourceRequestedFilter = [](ICoreWebView2* This, LPCWSTR uri,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    record("resource_filter", {{"uri", quoted(uri)},
                               {"context", std::to_string(static_cast<int>(context))},
                               {"every_frame", "false"}});
    self_of<WebView>(This)->resource_filters.push_back(uri ? uri : L"");
    return S_OK;
  };
  // The first version's methods open the later versions' table, in the same order.
  ICoreWebView2_22Vtbl later_table;
  stub_all(later_table);
  std::memcpy(&later_table, &t, sizeof t);
  later_table.add_FrameCreated = [](ICoreWebView2_22* This,
                                    ICoreWebView2FrameCreatedEventHandler* handler,
                                    EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->frame_created.add(handler, token, "FrameCreated");
  };
  later_table.remove_FrameCreated = [](ICoreWebView2_22* This,
                                       EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->frame_created.remove(token, "FrameCreated");
  };
  later_table.add_DownloadStarting = [](ICoreWebView2_22* This,
                                        ICoreWebView2DownloadStartingEventHandler* handler,
                                        EventRegistrationToken* token) -> HRESULT {
    return self_of<WebView>(This)->download_starting.add(handler, token, "DownloadStarting");
  };
  later_table.remove_DownloadStarting = [](ICoreWebView2_22* This,
                                           EventRegistrationToken token) -> HRESULT {
    return self_of<WebView>(This)->download_starting.remove(token, "DownloadStarting");
  };
  later_table.AddWebResourceRequestedFilterWithRequestSourceKinds =
      [](ICoreWebView2_22* This, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) -> HRESULT {
    record(
        "resource_filter",
        {{"uri", quoted(uri)},
         {"context", std::to_string(static_cast<int>(context))},
         {"every_frame", json_bool(kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)}});
    self_of<WebView>(This)->resource_filters.push_back(uri ? uri : L"");
    return S_OK;
  };
  return later_table;
}();

// --- The controller --------------------------------------------------------------------------

struct Controller : Object {
  static ICoreWebView2Controller4Vtbl table_;
  WebView* webview = make<WebView>();
  HWND parent;
  RECT bounds{0, 0, 0, 0};
  BOOL visible = TRUE;

  explicit Controller(HWND window)
      : Object(&table_, "controller",
               {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4}),
        parent(window) {
    browser_objects().push_back(this);
  }
  ~Controller() {
    std::erase(browser_objects(), this);
    release(webview);
  }
};

ICoreWebView2Controller4Vtbl Controller::table_ = [] {
  ICoreWebView2Controller4Vtbl t;
  stub_all(t);
  unknown_methods(t);
  t.get_IsVisible = [](ICoreWebView2Controller4* This, BOOL* value) -> HRESULT {
    *value = self_of<Controller>(This)->visible;
    return S_OK;
  };
  t.put_IsVisible = [](ICoreWebView2Controller4* This, BOOL value) -> HRESULT {
    self_of<Controller>(This)->visible = value;
    record("visible", {{"value", json_bool(value)}});
    return S_OK;
  };
  t.get_Bounds = [](ICoreWebView2Controller4* This, RECT* value) -> HRESULT {
    *value = self_of<Controller>(This)->bounds;
    return S_OK;
  };
  t.put_Bounds = [](ICoreWebView2Controller4* This, RECT value) -> HRESULT {
    auto* self = self_of<Controller>(This);
    self->bounds = value;
    // The DPI the window is at, as the system reports it, to tell the checks which scale the
    // bounds are in.
    const UINT dpi = GetDpiForWindow(self->parent);
    record("bounds",
           {{"rect", "[" + std::to_string(value.left) + "," + std::to_string(value.top) + "," +
                         std::to_string(value.right) + "," + std::to_string(value.bottom) + "]"},
            {"dpi", std::to_string(dpi)}});
    return S_OK;
  };
  t.MoveFocus = [](ICoreWebView2Controller4*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
    record("focus", {{"reason", std::to_string(static_cast<int>(reason))}});
    return S_OK;
  };
  t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller4*) -> HRESULT {
    record("parent_moved");
    return S_OK;
  };
  t.get_ParentWindow = [](ICoreWebView2Controller4* This, HWND* value) -> HRESULT {
    *value = self_of<Controller>(This)->parent;
    return S_OK;
  };
  t.Close = [](ICoreWebView2Controller4* This) -> HRESULT {
    auto* self = self_of<Controller>(This);
    record("close", {{"handlers_left", std::to_string(self->webview->handlers_left())},
                     {"parent_is_window", json_bool(IsWindow(self->parent))}});
    self->webview->closed = true;
    // After Close, most methods of the controller and its web view fail.
    kill(self);
    kill(self->webview);
    return S_OK;
  };
  t.get_CoreWebView2 = [](ICoreWebView2Controller4* This, ICoreWebView2** out) -> HRESULT {
    auto* self = self_of<Controller>(This);
    add_ref(self->webview);
    *out = self->webview->as_interface();
    return S_OK;
  };
  t.get_AllowExternalDrop = [](ICoreWebView2Controller4*, BOOL* value) -> HRESULT {
    *value = TRUE;
    return S_OK;
  };
  t.put_AllowExternalDrop = [](ICoreWebView2Controller4*, BOOL value) -> HRESULT {
    record("allow_external_drop", {{"value", json_bool(value)}});
    return S_OK;
  };
  return t;
}();

// --- The environment -------------------------------------------------------------------------

struct Environment : Object {
  static ICoreWebView2EnvironmentVtbl table_;
  Environment() : Object(&table_, "environment", {&IID_ICoreWebView2Environment}) {
    browser_objects().push_back(this);
  }
  ~Environment() { std::erase(browser_objects(), this); }
};

// The version the loader reads from this file's version record.
constexpr wchar_t kVersion[] = L"" FAKE_RUNTIME_VERSION;

ICoreWebView2EnvironmentVtbl Environment::table_ = [] {
  ICoreWebView2EnvironmentVtbl t;
  stub_all(t);
  unknown_methods(t);
  t.CreateCoreWebView2Controller =
      [](ICoreWebView2Environment*, HWND parent,
         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
    if (!handler) return E_POINTER;
    wchar_t title[256] = {};
    GetWindowTextW(parent, title, 256);
    record("create_controller", {{"parent_title", quoted(title)}});
    handler->lpVtbl->AddRef(handler);
    // KORVANE_FAKE_RUNTIME_FAIL=controller: the runtime cannot make the controller, as when its
    // browser process dies during start-up.
    // KORVANE_FAKE_RUNTIME_FAIL=later-controllers: only the first controller can be made, as
    // when the runtime is gone by the time the program makes the web view again.
    static int controllers = 0;
    ++controllers;
    wchar_t fail[64] = {};
    if ((GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_FAIL", fail, 64) &&
         (std::wstring(fail) != L"later-controllers" || controllers > 1)) ||
        first_after_exit_fails(L"controller")) {
      later([handler] {
        handler->lpVtbl->Invoke(handler, E_FAIL, nullptr);
        handler->lpVtbl->Release(handler);
      });
      return S_OK;
    }
    later([handler, parent] {
      auto* controller = make<Controller>(parent);
      handler->lpVtbl->Invoke(handler, S_OK,
                              reinterpret_cast<ICoreWebView2Controller*>(controller));
      handler->lpVtbl->Release(handler);
      release(controller);
    });
    return S_OK;
  };
  t.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status,
                                   LPCWSTR reason, LPCWSTR headers,
                                   ICoreWebView2WebResourceResponse** out) -> HRESULT {
    if (!out) return E_POINTER;
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(
        make<Response>(content, status, reason ? reason : L"", headers ? headers : L""));
    return S_OK;
  };
  t.get_BrowserVersionString = [](ICoreWebView2Environment*, LPWSTR* value) -> HRESULT {
    *value = co_string(kVersion);
    return S_OK;
  };
  return t;
}();

// Creates an environment for `handler`, which is called through the message loop.
HRESULT create_environment(PCWSTR user_data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                           std::vector<std::pair<std::string, std::string>> fields) {
  wchar_t process[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, process, MAX_PATH);
  // The file of this runtime the loader started, wherever it found it.
  wchar_t runtime[MAX_PATH] = {};
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&create_environment), &self);
  GetModuleFileNameW(self, runtime, MAX_PATH);
  APTTYPE apartment = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier;
  const bool in_apartment = SUCCEEDED(CoGetApartmentType(&apartment, &qualifier));
  fields.insert(fields.begin(), {"user_data_folder", quoted(user_data_folder)});
  fields.emplace_back("process", quoted(process));
  fields.emplace_back("runtime_file", quoted(runtime));
  fields.emplace_back("apartment",
                      in_apartment ? std::to_string(static_cast<int>(apartment)) : "null");
  record("environment", fields);
  if (!handler) return E_POINTER;
  handler->lpVtbl->AddRef(handler);
  if (first_after_exit_fails(L"environment")) {
    later([handler] {
      handler->lpVtbl->Invoke(handler, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
      handler->lpVtbl->Release(handler);
    });
    return S_OK;
  }
  later([handler] {
    auto* environment = make<Environment>();
    handler->lpVtbl->Invoke(handler, S_OK,
                            reinterpret_cast<ICoreWebView2Environment*>(environment));
    handler->lpVtbl->Release(handler);
    release(environment);
  });
  return S_OK;
}

}  // namespace

// The entry point through which Microsoft's loader starts a runtime it found in a folder.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
    IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Single sign-on with the Windows account, as the options ask for it (null without options).
  std::string single_sign_on = "null";
  ICoreWebView2EnvironmentOptions* options = nullptr;
  if (environment_options && SUCCEEDED(environment_options->lpVtbl->QueryInterface(
                                 environment_options, IID_ICoreWebView2EnvironmentOptions,
                                 reinterpret_cast<void**>(&options)))) {
    BOOL allow = FALSE;
    if (SUCCEEDED(options->lpVtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(options, &allow))) {
      single_sign_on = json_bool(allow != FALSE);
    }
    options->lpVtbl->Release(options);
  }
  return create_environment(user_data_folder, handler,
                            {{"runtime_type", std::to_string(runtime_type)},
                             {"check_running_instance", json_bool(check_running_instance)},
                             {"options", json_bool(environment_options != nullptr)},
                             {"single_sign_on", single_sign_on}});
}
