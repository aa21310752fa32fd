/*
 * Runs one remote-desktop session of the desktop portal over a D-Bus connection of its own.
 * start() first checks that GStreamer has pipewiresrc, then runs run() with the session's private
 * GMainContext as this thread's default. run() reads the portal's versions and makes four requests
 * (CreateSession, SelectDevices, SelectSources, Start); each blocks in request(), iterating that
 * context until the portal's Response signal arrives. Only after that does a "portal" thread take
 * over the context, hearing Closed (which wakes the watchers once) and sending queued input calls
 * one at a time through send_next and on_sent.
 */
#include "platform/linux/portal/portal_session.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gst/gst.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <string_view>
#include <mutex>
#include <thread>
#include <vector>

#include "core/gst_ptr.h"

namespace nelvora::portal {

namespace {

// The one input call that notify folds: a newer move replaces a queued one instead of queueing
// behind it.
constexpr std::string_view MOTION_CALL = "NotifyPointerMotionAbsolute";

// The error is copied before stripping, so the caller's GError keeps its remote-error prefix; only
// the copy's message is returned.
std::string error_text(const GError* error) {
    if (!error) return "unknown error";
    GErrorPtr copy(g_error_copy(error));
    g_dbus_error_strip_remote_error(copy.get());
    return copy->message ? copy->message : "unknown error";
}

const char* const NO_PORTAL = "no desktop portal on the session bus (org.freedesktop.portal.Desktop)";

// Both codes mean that nothing owns the portal's bus name, and callers report that as NO_PORTAL
// rather than as a failed call.
bool portal_missing(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// The counter is atomic and shared, so tokens stay distinct within the process, and the pid keeps
// them apart across processes; the third call in pid 4242 gives "nelvora4242_3".
std::string next_token() {
    static std::atomic<unsigned> counter{0};
    return "nelvora" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

// Everything the session shares with its portal thread; `mutex` guards the answer fields,
// `closed`, the watchers and the outgoing queue.
struct PortalSession::State {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    GDBusConnection* connection = nullptr;
    std::vector<guint> subscriptions;

    std::mutex mutex;
    std::string awaited;  // the request whose answer is awaited
    // Set by on_response only for the awaited path; reset at the start of each request.
    std::optional<std::uint32_t> code;
    GVariantPtr results;
    // Once set it is never cleared; it stops request()'s wait, drops later input calls and makes
    // watch_closed call at once.
    bool closed = false;
    // Keyed by ids from next_watch, so unwatch_closed can remove exactly one.
    std::map<std::uint64_t, std::function<void()>> watchers;
    std::uint64_t next_watch = 0;
    // Input calls not yet sent; one is in flight at a time (`sending`), since the portal may
    // handle calls that are in flight together in any order.
    std::deque<std::pair<const char*, GVariantPtr>> outgoing;
    bool sending = false;

    // A context of its own, so the session's D-Bus dispatches never run on whatever context the
    // application iterates.
    State() {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
    }

    // From the start on, the desktop's signals (the session closed) are heard on a thread of
    // their own; until then the starting thread hears them while it waits.
    void hear_signals() {
        // The context is made the thread default so callbacks and async replies attached to it are
        // dispatched on this thread.
        thread = std::thread([this] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
        pthread_setname_np(thread.native_handle(), "portal");
    }

    // Runs the context on this thread until `done` holds or `wait` has passed; false on the latter.
    bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds wait) {
        bool expired = false;
        GSource* timeout = g_timeout_source_new(static_cast<guint>(wait.count()));
        g_source_set_callback(
            timeout,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &expired, nullptr);
        g_source_attach(timeout, context);
        while (!done() && !expired) g_main_context_iteration(context, TRUE);
        // Destroyed at once, so a timeout that has not fired cannot later write to `expired` after
        // this frame is gone.
        g_source_destroy(timeout);
        g_source_unref(timeout);
        return done();
    }

    // The teardown order matters: stop the thread, drop the subscriptions, close the connection,
    // then free the loop and context that the thread was using.
    ~State() {
        if (thread.joinable()) {
            // Quit from inside the loop: a quit before the loop runs would be lost.
            g_main_context_invoke(
                context,
                [](gpointer data) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(data));
                    return G_SOURCE_REMOVE;
                },
                loop);
            thread.join();
        }
        // Nothing runs on the context any more: no answer to an input call reaches us after this.
        unsubscribe_all();
        if (connection) {
            // Closing the session's own connection also ends any portal session the connection
            // made.
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Only while the starting thread holds the context: signals are dispatched on the context
    // current where they are subscribed.
    guint subscribe(const char* interface, const char* member, const std::string& path, GDBusSignalCallback callback) {
        const guint id = g_dbus_connection_signal_subscribe(connection, PORTAL_BUS_NAME, interface, member,
                                                            path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback,
                                                            this, nullptr);
        subscriptions.push_back(id);
        return id;
    }

    // The id also leaves the list, so unsubscribe_all never unsubscribes it a second time.
    void unsubscribe(guint id) {
        std::erase(subscriptions, id);
        g_dbus_connection_signal_unsubscribe(connection, id);
    }

    void unsubscribe_all() {
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
        subscriptions.clear();
    }

    // A blocking call on the portal object with the default timeout; GDBus checks the reply
    // against `reply_type`. When `fds` is given, it receives any descriptors that came back.
    Result<GVariantPtr> call(const char* interface, const char* method, GVariant* args, const char* reply_type,
                             GUnixFDList** fds = nullptr) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            connection, PORTAL_BUS_NAME, PORTAL_OBJECT, interface, method, args, G_VARIANT_TYPE(reply_type),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, fds, nullptr, &raw);
        GErrorPtr error(raw);
        if (!reply) {
            if (portal_missing(error.get())) return Error(NO_PORTAL);
            return Error(std::string(method) + ": " + error_text(error.get()));
        }
        return own(reply);
    }

    // Properties.Get answers with a variant in a tuple; this unwraps it and accepts only a uint32.
    Result<std::uint32_t> property(const char* interface, const char* name) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection, PORTAL_BUS_NAME, PORTAL_OBJECT,
                                                      "org.freedesktop.DBus.Properties", "Get",
                                                      g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
        GErrorPtr error(raw);
        if (!reply) {
            if (portal_missing(error.get())) return Error(NO_PORTAL);
            return Error(std::string("the desktop portal has no ") + interface + " interface (" +
                         error_text(error.get()) + ")");
        }
        // `owned` keeps the reply alive while its inner value is read; `value` owns the inner
        // reference that g_variant_get returned.
        GVariantPtr owned = own(reply);
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        GVariantPtr value(inner);
        if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
            return Error(std::string(interface) + "." + name + " is not a number");
        }
        return g_variant_get_uint32(inner);
    }

    // On the portal thread: the next input call, once the one before was answered.
    void send_next() {
        std::pair<const char*, GVariantPtr> call;
        {
            std::lock_guard lock(mutex);
            if (outgoing.empty() || closed) {
                outgoing.clear();
                sending = false;
                return;
            }
            call = std::move(outgoing.front());
            outgoing.pop_front();
        }
        g_dbus_connection_call(connection, PORTAL_BUS_NAME, PORTAL_OBJECT, REMOTE_DESKTOP, call.first,
                               call.second.get(), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_sent, this);
    }

    // The reply and any error are released either way, and the next queued call is sent. This
    // keeps exactly one call in flight while the queue is not empty.
    static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);  // a call the portal refused is dropped, as a lost X request would be
        static_cast<State*>(data)->send_next();
    }

    // Wrongly typed answers are ignored. Answers for any other path are dropped, which also covers
    // answers that arrive after request() stopped waiting and cleared `awaited`.
    static void on_response(GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant* params,
                            gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
        std::uint32_t code = 2;
        GVariant* results = nullptr;
        g_variant_get(params, "(u@a{sv})", &code, &results);
        std::lock_guard lock(self->mutex);
        if (self->awaited != path) {
            g_variant_unref(results);
            return;
        }
        self->code = code;
        self->results.reset(results);
    }

    // Only the first Closed counts. The watchers are swapped out under the lock and called outside
    // it, so a watcher may call closed() or unwatch_closed() without blocking on the mutex.
    static void on_closed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                          gpointer data) {
        auto* self = static_cast<State*>(data);
        std::map<std::uint64_t, std::function<void()>> watchers;
        {
            std::lock_guard lock(self->mutex);
            if (self->closed) return;
            self->closed = true;
            watchers.swap(self->watchers);
        }
        for (auto& [id, watcher] : watchers) watcher();
    }

    // One step of the session: the call, then the answer the portal sends for it (the desktop's
    // dialog may hold it up). Only the answer's results come back.
    Result<GVariantPtr> request(const char* interface, const char* method,
                                const std::function<GVariant*(const std::string& token)>& make_args,
                                std::chrono::milliseconds wait) {
        // The request path is derived from the unique name and the token before the call. This
        // lets the Response subscription exist before the portal could possibly send the answer.
        const std::string token = next_token();
        GVariant* args = make_args(token);
        const std::string path = request_path(g_dbus_connection_get_unique_name(connection), token);
        {
            std::lock_guard lock(mutex);
            awaited = path;
            code.reset();
            results.reset();
        }
        const guint id = subscribe(REQUEST, "Response", path, on_response);
        auto reply = call(interface, method, args, "(o)");
        if (!reply) {
            unsubscribe(id);
            return reply.error();
        }
        const char* handle = nullptr;
        g_variant_get(reply->get(), "(&o)", &handle);
        {
            std::lock_guard lock(mutex);
            if (path != handle) awaited = handle;  // an older portal's own path; its answer comes after this reply
        }
        // Iterates the context on the calling thread, which holds it during start(), so
        // on_response and on_closed run here.
        const bool answered = iterate_until(
            [&] {
                std::lock_guard lock(mutex);
                return code.has_value() || closed;
            },
            wait);
        // `awaited` is cleared while the results are taken, so an answer that comes late is
        // dropped instead of being stored.
        std::unique_lock lock(mutex);
        const bool was_closed = closed;
        std::optional<std::uint32_t> answer = code;
        GVariantPtr out = std::move(results);
        awaited.clear();
        lock.unlock();
        unsubscribe(id);
        if (!answer) {
            if (was_closed) return Error(SHARE_ENDED);
            // On a timeout the request is closed without waiting for a reply, which lets the
            // portal drop the pending dialog; `handle` still points into `reply`, which is alive
            // here.
            if (!answered) {
                g_dbus_connection_call(connection, PORTAL_BUS_NAME, handle, REQUEST, "Close", nullptr, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            }
            // A `wait` of 60000 ms reads "within 60 s".
            return Error("no answer from the desktop's sharing dialog within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s");
        }
        if (auto failure = response_failure(*answer)) return Error(*failure);
        return out;
    }
};

PortalSession::PortalSession() : state_(std::make_shared<State>()) {}

PortalSession::~PortalSession() {
    // Not waited for: the last owner may be the engine's thread. Once the message has left, the
    // connection may close; the portal ends a closed connection's sessions anyway.
    if (state_->connection && !handle_.empty() && !closed()) {
        g_dbus_connection_call(state_->connection, PORTAL_BUS_NAME, handle_.c_str(), SESSION, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        g_dbus_connection_flush_sync(state_->connection, nullptr, nullptr);
    }
    // Tears the State down here, after the flush: this joins the portal thread and closes the
    // connection.
    state_.reset();
}

// If run() fails, the returned error drops the only owner of the session, and its destructor
// closes any session handle already made.
Result<std::shared_ptr<PortalSession>> PortalSession::start(const std::optional<std::string>& restore_token,
                                                            std::chrono::milliseconds wait) {
    // Checked first, so nobody is asked for a share that cannot be shown.
    GstElementFactory* pipewire = gst_element_factory_find("pipewiresrc");
    if (!pipewire) return Error("GStreamer's PipeWire source (pipewiresrc, in gstreamer1.0-pipewire) is missing");
    gst_object_unref(pipewire);

    std::shared_ptr<PortalSession> session(new PortalSession());
    State& state = *session->state_;
    // The context must be the default while run() subscribes, because signals are dispatched on
    // the context that was current at subscription.
    g_main_context_push_thread_default(state.context);
    Status run = session->run(restore_token, wait);
    g_main_context_pop_thread_default(state.context);
    if (!run) return run.error();
    // The portal thread starts only after the context has been popped from this thread, so the two
    // never hold it at once.
    state.hear_signals();
    return session;
}

// Every early return leaves handle_ as far as it got, so the destructor can close a half-made
// session.
Status PortalSession::run(const std::optional<std::string>& restore_token, std::chrono::milliseconds wait) {
    State& s = *state_;
    GError* raw = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    // MESSAGE_BUS_CONNECTION registers with the bus and gives the connection a unique name, which
    // request() needs in order to build request paths.
    if (!address) return Error("no D-Bus session bus for the desktop portal (" + error_text(error.get()) + ")");
    // A connection of our own: the session ends with the connection that made it.
    s.connection = g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    error.reset(raw);
    if (!s.connection) return Error("cannot reach the D-Bus session bus (" + error_text(error.get()) + ")");

    // These versions choose the options that the later requests send.
    auto remote_version = s.property(REMOTE_DESKTOP, "version");
    if (!remote_version) return remote_version.error();
    auto cast_version = s.property(SCREEN_CAST, "version");
    if (!cast_version) return cast_version.error();
    // Cursor modes came with ScreenCast 2; before them the pointer's drawing is the portal's choice.
    Result<std::uint32_t> cursor_modes = std::uint32_t{0};
    if (*cast_version >= 2) cursor_modes = s.property(SCREEN_CAST, "AvailableCursorModes");
    if (!cursor_modes) return cursor_modes.error();

    // The session token is separate from each request's token; the portal names the session with
    // it.
    const std::string session_token = next_token();
    auto created = s.request(
        REMOTE_DESKTOP, "CreateSession",
        [&](const std::string& token) {
            return g_variant_new("(@a{sv})", create_session_options(token, session_token).get());
        },
        wait);
    if (!created) return created.error();
    const char* handle = nullptr;
    // An answer without results, or without a session_handle, both count as no session.
    if (!*created || !g_variant_lookup(created->get(), "session_handle", "&s", &handle)) {
        return Error("the desktop portal made no session");
    }
    handle_ = handle;
    // Closed is heard from here on: while run() is still working through request(), and later on
    // the portal thread.
    s.subscribe(SESSION, "Closed", handle_, State::on_closed);

    auto devices = s.request(
        REMOTE_DESKTOP, "SelectDevices",
        [&](const std::string& token) {
            return g_variant_new("(o@a{sv})", handle_.c_str(),
                                 select_devices_options(token, *remote_version, restore_token).get());
        },
        wait);
    if (!devices) return devices.error();
    auto sources = s.request(
        SCREEN_CAST, "SelectSources",
        [&](const std::string& token) {
            return g_variant_new("(o@a{sv})", handle_.c_str(),
                                 select_sources_options(token, *cast_version, *cursor_modes).get());
        },
        wait);
    if (!sources) return sources.error();
    // The empty string is the parent window argument of Start.
    auto started = s.request(
        REMOTE_DESKTOP, "Start",
        [&](const std::string& token) {
            return g_variant_new("(os@a{sv})", handle_.c_str(), "", start_options(token).get());
        },
        wait);
    if (!started) return started.error();
    auto results = read_start_results(started->get());
    if (!results) return results.error();
    stream_ = results->streams.front();
    devices_ = results->devices;
    restore_token_ = results->restore_token;

    // Checked now: no PipeWire is a reason not to share, not a failure later.
    auto remote = open_pipewire_remote();
    if (!remote) return remote.error();
    ::close(*remote);
    return ok_status();
}

// The "h" in the reply is an index into the returned descriptor list. g_unix_fd_list_get returns a
// duplicate, which the caller then owns.
Result<int> PortalSession::open_pipewire_remote() {
    GUnixFDList* fds = nullptr;
    GVariant* no_options = g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
    auto remote = state_->call(SCREEN_CAST, "OpenPipeWireRemote",
                               g_variant_new("(o@a{sv})", handle_.c_str(), no_options), "(h)", &fds);
    GObjectPtr<GUnixFDList> fd_list(fds);
    if (!remote) return Error("no PipeWire for the screen share (" + remote.error().message() + ")");
    gint32 index = -1;
    g_variant_get(remote->get(), "(h)", &index);
    GError* raw = nullptr;
    // A reply that carries no list gives -1 and is reported as a failure.
    const int fd = fd_list ? g_unix_fd_list_get(fd_list.get(), index, &raw) : -1;
    GErrorPtr error(raw);
    if (fd < 0) return Error("no PipeWire for the screen share (" + error_text(error.get()) + ")");
    return fd;
}

// Width and height share one atomic word, so a reader never sees the width of one size paired with
// the height of another. For 1920x1080, packed is 1920 << 32 | 1080.
std::pair<int, int> PortalSession::picture_size() const {
    const std::uint64_t packed = picture_size_.load(std::memory_order_relaxed);
    if (packed == 0) return {stream_.width, stream_.height};
    return {static_cast<int>(packed >> 32), static_cast<int>(packed & 0xffffffffu)};
}

// Each half goes through uint32 first, so a negative value cannot sign-extend into the width bits.
// A size of 0x0 packs to 0, which picture_size reads as no size yet.
void PortalSession::set_picture_size(int width, int height) {
    const std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) |
                                 static_cast<std::uint32_t>(height);
    picture_size_.store(packed, std::memory_order_relaxed);
}

bool PortalSession::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

// If the session has already closed, the callback runs at once on the calling thread, outside the
// lock; the returned id is then never in the map, and unwatching it does nothing.
std::uint64_t PortalSession::watch_closed(std::function<void()> on_closed) {
    std::unique_lock lock(state_->mutex);
    const std::uint64_t id = ++state_->next_watch;
    if (state_->closed) {
        lock.unlock();
        on_closed();
        return id;
    }
    state_->watchers.emplace(id, std::move(on_closed));
    return id;
}

void PortalSession::unwatch_closed(std::uint64_t id) {
    std::lock_guard lock(state_->mutex);
    state_->watchers.erase(id);
}

// Calls on a closed session are dropped. Only the last queued call is compared: [button, move A]
// plus move B gives [button, move B], while [move A, button] plus move B gives [move A, button,
// move B].
void PortalSession::notify(const char* method, GVariantPtr args) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        auto& queue = state_->outgoing;
        // Moves waiting behind a call in flight fold into the newest: no backlog of them.
        const bool motion = std::string_view(method) == MOTION_CALL;
        if (motion && !queue.empty() && std::string_view(queue.back().first) == MOTION_CALL) {
            queue.back().second = std::move(args);
        } else {
            queue.emplace_back(method, std::move(args));
        }
        // A running chain will reach the new call through send_next; otherwise this call starts
        // one on the portal thread.
        if (state_->sending) return;
        state_->sending = true;
    }
    g_main_context_invoke(
        state_->context,
        [](gpointer data) -> gboolean {
            static_cast<State*>(data)->send_next();
            return G_SOURCE_REMOVE;
        },
        state_.get());
}

}  // namespace nelvora::portal
