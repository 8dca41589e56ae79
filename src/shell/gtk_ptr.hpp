#pragma once

// Owners of GLib resources: a GObject reference and a GError.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vellumax::shell {

/// Holds one reference of a GObject.
template <class T> class GObjectPtr {
public:
    GObjectPtr() = default;
    /// Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T *object) { return GObjectPtr(object); }
    /// Adds a reference of its own.
    static GObjectPtr ref(T *object) {
        if (object != nullptr) {
            g_object_ref(object);
        }
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr &other) : object_(other.object_) {
        if (object_ != nullptr) {
            g_object_ref(object_);
        }
    }
    GObjectPtr(GObjectPtr &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr &operator=(GObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() {
        if (object_ != nullptr) {
            g_object_unref(object_);
        }
    }
    [[nodiscard]] T *get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectPtr(T *object) : object_(object) {}
    T *object_ = nullptr;
};

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void *memory) const { g_free(memory); }
};
/// A string allocated by GLib.
using GCharPtr = std::unique_ptr<char, GFree>;

} // namespace vellumax::shell
