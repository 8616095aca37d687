#pragma once

// Owning handles for what GLib hands over to the caller, so that every path out of a function,
// early returns included, gives it back. Header-only and depending on GLib alone: the web-process
// extension, built without the program's libraries, uses it too.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

namespace dorvexa::platform::gtk {

// Calls Release on a non-null pointer (std::unique_ptr never passes null to its deleter).
template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* pointer) const noexcept {
        Release(pointer);
    }
};

// An owned reference of a type with a release function of its own, e.g.
// Owned<WebKitUserScript, webkit_user_script_unref>.
template <typename T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// A full reference to a GObject (or one of its subclasses): g_object_new, the *_new
// constructors of GTK, GIO and WebKit objects, results marked "transfer full".
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// An owned, non-floating variant reference: results of g_dbus_connection_call_sync and
// g_dbus_connection_call_finish, or what sink_variant returns. A variant fresh from
// g_variant_new is floating and belongs to the call it is passed to: do not wrap it.
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GVariantIterPtr = Owned<GVariantIter, g_variant_iter_free>;

// Takes the floating reference of a variant that no call consumed (or adds one to an owned one).
inline GVariantPtr sink_variant(GVariant* variant) {
    return GVariantPtr(variant != nullptr ? g_variant_ref_sink(variant) : nullptr);
}

struct GFreeRelease {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};

// Text GLib allocated for the caller (g_strdup, g_find_program_in_path, out-parameters...).
using GCharPtr = std::unique_ptr<gchar, GFreeRelease>;
using GStrvPtr = Owned<gchar*, g_strfreev>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GUriPtr = Owned<GUri, g_uri_unref>;
using GKeyFilePtr = Owned<GKeyFile, g_key_file_free>;
using GDBusNodeInfoPtr = Owned<GDBusNodeInfo, g_dbus_node_info_unref>;

// Lets a call that reports through a T** out-parameter fill an owning pointer:
//   GErrorPtr error;
//   if (!g_file_get_contents(path, into(data), &size, into(error))) ...
// The pointer takes what the call stored when the full expression ends; whatever it held
// before is released first.
template <typename Ptr>
class OutParameter {
  public:
    explicit OutParameter(Ptr& owner) : m_owner(owner) { m_owner.reset(); }
    ~OutParameter() { m_owner.reset(m_raw); }
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;

    operator typename Ptr::pointer *() noexcept { return &m_raw; }

  private:
    Ptr& m_owner;
    typename Ptr::pointer m_raw = nullptr;
};

template <typename Ptr>
OutParameter<Ptr> into(Ptr& owner) {
    return OutParameter<Ptr>(owner);
}

// The message of an error GLib reported; the fallback stands in for an error the failing
// call did not set.
inline std::string error_text(const GError* error, std::string_view fallback = "unknown error") {
    if (error == nullptr || error->message == nullptr)
        return std::string(fallback);
    return error->message;
}

}  // namespace dorvexa::platform::gtk
