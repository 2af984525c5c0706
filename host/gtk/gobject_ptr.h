#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include <utility>

namespace host::gtk {

// Owns one reference to a GObject. Move-only; the reference is dropped exactly once.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a reference of its own, sinking a floating one.
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Owns a GError.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(GErrorPtr&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
  GErrorPtr& operator=(GErrorPtr&&) = delete;
  GErrorPtr(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ ? error_->message : ""; }

 private:
  GError* error_ = nullptr;
};

// A signal handler connection that is disconnected when its owner goes away, before the objects
// it refers to are released.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      if (other.instance_) {
        g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
        instance_ = std::exchange(other.instance_, nullptr);
        id_ = std::exchange(other.id_, 0);
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
      }
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  // Whether the handler is connected to an instance that still exists.
  bool connected() const { return instance_ != nullptr; }

  void disconnect() {
    if (instance_) {
      g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
      instance_ = nullptr;
    }
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Connects `handler` (a captureless function taking `data` last) to `signal` of `instance`.
template <class Handler>
SignalConnection connect(gpointer instance, const char* signal, Handler handler, gpointer data) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(handler), data));
}

// Connects `handler` like `connect`, to run after the signal's own class handler.
template <class Handler>
SignalConnection connect_after(gpointer instance, const char* signal, Handler handler,
                               gpointer data) {
  return SignalConnection(instance,
                          g_signal_connect_after(instance, signal, G_CALLBACK(handler), data));
}

}  // namespace host::gtk

namespace host::gtk {

// Owns a toplevel window: destroys it (unless GTK already did) and drops the reference.
class Toplevel {
 public:
  Toplevel() = default;
  explicit Toplevel(GtkWidget* window) : window_(window) { g_object_ref(window_); }
  Toplevel(Toplevel&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
  Toplevel& operator=(Toplevel&& other) noexcept {
    if (this != &other) {
      reset();
      window_ = std::exchange(other.window_, nullptr);
    }
    return *this;
  }
  Toplevel(const Toplevel&) = delete;
  Toplevel& operator=(const Toplevel&) = delete;
  ~Toplevel() { reset(); }

  GtkWidget* get() const { return window_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  // Called once GTK has destroyed the window itself (the user closed it).
  void forget_destroyed() {
    if (auto* window = std::exchange(window_, nullptr)) g_object_unref(window);
  }

 private:
  void reset() {
    if (auto* window = std::exchange(window_, nullptr)) {
      gtk_widget_destroy(window);
      g_object_unref(window);
    }
  }
  GtkWidget* window_ = nullptr;
};

}  // namespace host::gtk
