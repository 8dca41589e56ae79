#include "shell/single_instance.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vellumax::shell {

namespace {

constexpr const char *app_identifier = "com.vellumax.editor";

/// Whether a session bus is named: without one, GLib would start a bus of its own through X11,
/// which no other launch of the user would share in every setup.
bool session_bus_known() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

guint32 timestamp_of(GtkWindow *window) {
    GdkWindow *gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
        // A real time stamp lets the window manager give the focus, not only flag the window.
        return gdk_x11_get_server_time(gdk_window);
    }
    return GDK_CURRENT_TIME;
}

/// A later launch: the main window comes to the front, then the boxes it shows, so that a
/// question stays above the window it belongs to.
void present_windows(GApplication *, gpointer) {
    GList *windows = gtk_window_list_toplevels();
    for (const bool transient : {false, true}) {
        for (GList *item = windows; item != nullptr; item = item->next) {
            auto *window = GTK_WINDOW(item->data);
            if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
                !gtk_widget_get_visible(GTK_WIDGET(window)) ||
                (gtk_window_get_transient_for(window) != nullptr) != transient) {
                continue;
            }
            gtk_window_present_with_time(window, timestamp_of(window));
        }
    }
    g_list_free(windows);
}

} // namespace

bool hand_over_to_running_instance() {
    if (!session_bus_known()) {
        return false;
    }
    GApplication *app = g_application_new(app_identifier, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(present_windows), nullptr);
    GError *error = nullptr;
    if (g_application_register(app, nullptr, &error) == FALSE) {
        std::fprintf(stderr, "not registered on the session bus: %s\n",
                     error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        g_object_unref(app);
        return false;
    }
    if (g_application_get_is_remote(app) == FALSE) {
        // The first instance: the application object keeps the name until the process ends.
        return false;
    }
    g_application_activate(app);
    if (GDBusConnection *bus = g_application_get_dbus_connection(app)) {
        // The activation is sent without waiting for a reply: it must leave before the exit.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_object_unref(app);
    return true;
}

} // namespace vellumax::shell
