#pragma once
// Connecting GObject signals and promises to C++ state that the closure owns.

#include <glib-object.h>

#include <memory>

namespace nelvora {

template <class T>
void delete_closure_data(gpointer data, GClosure*) {
    delete static_cast<T*>(data);
}

template <class T>
void delete_notify_data(gpointer data) {
    delete static_cast<T*>(data);
}

// The closure owns data; GLib deletes it when it drops the handler (usually with the instance).
template <class T>
gulong connect_owned(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<T> data) {
    return g_signal_connect_data(instance, signal, handler, data.release(), delete_closure_data<T>,
                                 GConnectFlags(0));
}

template <class T>
T& closure_data(gpointer data) {
    return *static_cast<T*>(data);
}

}  // namespace nelvora
