#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "handle.h"
#include "host/description.h"
#include "host/single_instance.h"

namespace host::win32 {

// The message a later start posts to the running copy's window, asking it to come forward.
// Registered under the application identifier, so only this application's copies know it.
UINT another_start_message(const std::string& identifier);

// This copy's claim to be the one running program of the user's session: a named mutex under
// the application identifier, held until the process ends.
class InstanceClaim {
 public:
  // Claims the program. When another copy holds the mutex, lets it take the foreground, posts
  // `another_start_message` to its window (of class `window_class`) and returns a claim whose
  // role is kAnotherRuns; this copy should then end with kAnotherRunsStatus.
  [[nodiscard]] static std::unique_ptr<InstanceClaim> claim(const Configuration& config,
                                                            const std::wstring& window_class);

  InstanceRole role() const { return role_; }

 private:
  InstanceClaim() = default;

  InstanceRole role_ = InstanceRole::kOnly;
  KernelHandle mutex_;
};

}  // namespace host::win32
