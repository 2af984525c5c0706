#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "gobject_ptr.h"
#include "host/description.h"
#include "host/result.h"
#include "host/single_instance.h"

namespace host::gtk {

// This copy's claim to be the user's one running program. It is made on the session bus, under
// the application identifier, and with a lock in the web data folder, which also keeps apart
// two copies that cannot see each other's bus (two sessions of one user, or no bus at all).
class InstanceClaim {
 public:
  // Claims the program for this user. When another copy runs, asks it to bring its window to
  // the front (or, when it cannot be reached, says so on the standard error stream) and returns
  // a claim whose role is kAnotherRuns; this copy should then end with kAnotherRunsStatus.
  // `data_dir` is the folder the web data is kept in.
  // Something other than a regular file where the lock is kept is an error: the program does
  // not start.
  [[nodiscard]] static Result<std::unique_ptr<InstanceClaim>> claim(const Configuration& config,
                                                                    const std::string& data_dir);
  // Drops the claim: the name on the bus and the lock.
  ~InstanceClaim();
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;

  InstanceRole role() const { return role_; }
  // Calls `handler` on the event-loop thread whenever the program is started again while this
  // copy runs.
  void on_another_start(std::function<void()> handler);
  // This copy is ending (its windows are gone, the engine finishes writing): the name on the
  // bus goes, so that a new start does not hand over to it, and the lock stays until the end.
  // A new start waits for the lock a few seconds (`kEndingCopyWaitSeconds`).
  void step_down();

  static constexpr int kEndingCopyWaitSeconds = 4;

 private:
  InstanceClaim() = default;
  // Whether a copy holds the application's name on the session bus and answers there.
  enum class Answer { kNobody, kAnswers, kSilent };
  static Answer running_copy_answers(const std::string& identifier);
  static void on_activate(GApplication* application, gpointer self);

  InstanceRole role_ = InstanceRole::kOnly;
  GObjectPtr<GApplication> application_;
  int lock_fd_ = -1;
  std::function<void()> another_start_;
  SignalConnection activate_;
};

// The folder in which the web views of the application `identifier` keep their data.
std::string web_data_dir(const std::string& identifier);

}  // namespace host::gtk
