#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/log.h"

namespace host::gtk {
namespace {

// How long a start waits for the running copy to answer on the session bus. A copy that runs
// answers at once; one that takes longer is stopped or hangs.
constexpr int kAnswerTimeoutMs = 3000;

std::string kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something that is not a regular file";
}

// What is at `path` when it exists and is not a regular file.
std::optional<std::string> not_a_regular_file(const char* path) {
  struct stat found {};
  if (lstat(path, &found) != 0 || S_ISREG(found.st_mode)) return std::nullopt;
  return kind_of(found.st_mode);
}

// The object path under which the application `identifier` is reached on the bus.
std::string object_path_of(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

}  // namespace

InstanceClaim::Answer InstanceClaim::running_copy_answers(const std::string& identifier) {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return Answer::kNobody;
  // The same question the hand-over asks first, served by the running copy's event loop.
  GErrorPtr call_error;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus.get(), identifier.c_str(), object_path_of(identifier).c_str(), "org.gtk.Actions",
      "DescribeAll", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, nullptr,
      call_error.out());
  if (reply) return Answer::kAnswers;
  if (g_error_matches(call_error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    host::log(LogLevel::kWarning,
              "the running copy holds " + identifier + " on the session bus but does not answer");
    return Answer::kSilent;
  }
  return Answer::kNobody;
}

std::string web_data_dir(const std::string& identifier) {
  g_autofree char* path = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  return path;
}

Result<std::unique_ptr<InstanceClaim>> InstanceClaim::claim(const Configuration& config,
                                                            const std::string& data_dir) {
  std::unique_ptr<InstanceClaim> claim(new InstanceClaim());
  const std::string product = config.product_name.value_or(config.identifier);

  // The session bus: the first copy owns the identifier's name there, and a later start hands
  // over to it through that name. Where there is no bus, GLib goes on without uniqueness and
  // the lock below keeps the copies apart. A copy that holds the name but does not answer (it
  // is stopped, or its event loop hangs) would keep the registration waiting for the bus's
  // long default timeout; it is asked first, briefly, and then left to the lock.
  const Answer running_copy = g_application_id_is_valid(config.identifier.c_str())
                                  ? running_copy_answers(config.identifier)
                                  : Answer::kNobody;
  if (running_copy != Answer::kSilent && g_application_id_is_valid(config.identifier.c_str())) {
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
  // A link there is not followed (whatever it names stays untouched), and nothing but a regular
  // file is taken as the lock: a folder or a device in its place would leave the web data
  // unguarded.
  const int fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int cause = errno;
    if (auto kind = not_a_regular_file(lock_path)) {
      return Error{lock_in_the_way_message(lock_path, *kind)};
    }
    host::log(LogLevel::kWarning, std::string("cannot open ") + lock_path + ": " +
                                      std::strerror(cause) +
                                      "; going on without guarding the web data folder");
    return claim;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return Error{lock_in_the_way_message(lock_path, kind_of(opened.st_mode))};
  }
  // A copy that is ending holds the lock for a moment after it gave up its name on the bus; one
  // that does not answer is not ending, and is not waited for.
  const int wait_seconds = running_copy == Answer::kSilent ? 0 : kEndingCopyWaitSeconds;
  const gint64 give_up = g_get_monotonic_time() + wait_seconds * G_USEC_PER_SEC;
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EWOULDBLOCK && g_get_monotonic_time() < give_up) {
    g_usleep(50 * 1000);
    locked = flock(fd, LOCK_EX | LOCK_NB);
  }
  if (locked != 0) {
    const int cause = errno;
    close(fd);
    if (cause == EWOULDBLOCK) {
      const std::string message = running_copy == Answer::kSilent
                                      ? not_answering_message(product, lock_path)
                                      : already_running_message(product, lock_path);
      std::fprintf(stderr, "%s\n", message.c_str());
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
