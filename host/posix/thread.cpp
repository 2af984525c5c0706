/*
 * Starts a POSIX thread with the requested stack size and blocks in pthread_join until it ends.
 * The new thread takes its name and body from a ThreadStart on the caller's stack, which stays
 * valid because the caller waits for the join.
 */
#include "host/thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

namespace host {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Linux keeps at most 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

// The pthread calls return their error code instead of setting errno, so it is passed in.
std::string describe(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

Result<void> run_on_thread(std::size_t stack_bytes, std::string_view name,
                           std::function<void()> body) {
  ThreadStart start{std::string(name), std::move(body)};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return Error{describe(rc)};
  // Destroys the attributes on each return below, early errors included.
  std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attr_owner(&attr,
                                                                       &pthread_attr_destroy);
  if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) return Error{describe(rc)};
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, &thread_main, &start); rc != 0) {
    return Error{describe(rc)};
  }
  if (int rc = pthread_join(thread, nullptr); rc != 0) return Error{describe(rc)};
  return Result<void>::success();
}

}  // namespace host
