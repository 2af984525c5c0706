#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/log.h"

namespace host::gtk {

std::string web_data_dir(const std::string& identifier) {
  g_autofree char* path = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  return path;
}

std::unique_ptr<InstanceClaim> InstanceClaim::claim(const Configuration& config,
                                                    const std::string& data_dir) {
  std::unique_ptr<InstanceClaim> claim(new InstanceClaim());
  const std::string product = config.product_name.value_or(config.identifier);

  // The session bus: the first copy owns the identifier's name there, and a later start hands
  // over to it through that name. Where there is no bus, GLib goes on without uniqueness and
  // the lock below keeps the copies apart.
  if (g_application_id_is_valid(config.identifier.c_str())) {
    claim->application_ = GObjectPtr<GApplication>::adopt(
        g_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GErrorPtr error;
    if (!g_application_register(claim->application_.get(), nullptr, error.out())) {
      host::log(LogLevel::kWarning,
                std::string("cannot register on the session bus: ") + error.message());
    } else if (g_application_get_is_remote(claim->application_.get())) {
      // The running copy brings its window forward; the request must leave before this copy
      // ends.
      g_application_activate(claim->application_.get());
      if (GDBusConnection* bus = g_application_get_dbus_connection(claim->application_.get())) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      }
      host::log(LogLevel::kInfo, product + " already runs; its window was brought forward");
      claim->role_ = InstanceRole::kAnotherRuns;
      return claim;
    } else {
      claim->activate_ = connect(claim->application_.get(), "activate", &on_activate, claim.get());
    }
  }

  // The lock in the data folder: held for as long as this copy runs, released by the system
  // when it ends, however it ends.
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  g_autofree char* lock_path = g_build_filename(data_dir.c_str(), "instance.lock", nullptr);
  const int fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    host::log(LogLevel::kWarning, std::string("cannot open ") + lock_path + ": " +
                                      std::strerror(errno) +
                                      "; going on without guarding the web data folder");
    return claim;
  }
  // A copy that is ending holds the lock for a moment after it gave up its name on the bus.
  const gint64 give_up = g_get_monotonic_time() + kEndingCopyWaitSeconds * G_USEC_PER_SEC;
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EWOULDBLOCK && g_get_monotonic_time() < give_up) {
    g_usleep(50 * 1000);
    locked = flock(fd, LOCK_EX | LOCK_NB);
  }
  if (locked != 0) {
    const int cause = errno;
    close(fd);
    if (cause == EWOULDBLOCK) {
      std::fprintf(stderr, "%s\n", already_running_message(product, lock_path).c_str());
      std::fflush(stderr);
      claim->role_ = InstanceRole::kAnotherRuns;
      return claim;
    }
    host::log(LogLevel::kWarning, std::string("cannot lock ") + lock_path + ": " +
                                      std::strerror(cause) +
                                      "; going on without guarding the web data folder");
    return claim;
  }
  claim->lock_fd_ = fd;
  return claim;
}

InstanceClaim::~InstanceClaim() {
  activate_.disconnect();
  application_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
}

void InstanceClaim::on_another_start(std::function<void()> handler) {
  another_start_ = std::move(handler);
}

void InstanceClaim::step_down() {
  another_start_ = nullptr;
  activate_.disconnect();
  // The application's implementation gives the name back as it goes; the request must leave
  // before the copy lingers.
  GDBusConnection* bus =
      application_ ? g_application_get_dbus_connection(application_.get()) : nullptr;
  GObjectPtr<GDBusConnection> kept_bus = GObjectPtr<GDBusConnection>::retain(bus);
  application_.reset();
  if (kept_bus) g_dbus_connection_flush_sync(kept_bus.get(), nullptr, nullptr);
}

void InstanceClaim::on_activate(GApplication*, gpointer self) {
  auto* claim = static_cast<InstanceClaim*>(self);
  host::log(LogLevel::kInfo, "started again; bringing the window forward");
  if (claim->another_start_) claim->another_start_();
}

}  // namespace host::gtk
