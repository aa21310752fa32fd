#include "peer/relay_release.h"

#include <nice/agent.h>

#include "core/gst_ptr.h"

namespace nelvora {

namespace {

// webrtcbin's ICE object runs a libnice agent on a thread and main context of its own; the
// agent is reachable through its "agent" property. Null for any other ICE implementation.
GObjectPtr<NiceAgent> nice_agent_of(GstElement* webrtcbin) {
    GObject* ice = nullptr;
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    if (!ice) return nullptr;
    GObjectPtr<GObject> owned(ice);
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent");
    if (!spec || !g_type_is_a(spec->value_type, NICE_TYPE_AGENT)) return nullptr;
    NiceAgent* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    return GObjectPtr<NiceAgent>(agent);
}

struct Releasing {
    GMainLoop* loop;
    int left;
};

void on_closed(GObject*, GAsyncResult*, gpointer data) {
    auto* releasing = static_cast<Releasing*>(data);
    if (--releasing->left == 0) g_main_loop_quit(releasing->loop);
}

gboolean on_bound(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

}  // namespace

void release_relays(const std::vector<GstElement*>& webrtcbins, std::chrono::milliseconds bound) {
    std::vector<GObjectPtr<NiceAgent>> agents;
    for (GstElement* webrtcbin : webrtcbins) {
        if (GObjectPtr<NiceAgent> agent = nice_agent_of(webrtcbin)) agents.push_back(std::move(agent));
    }
    if (agents.empty()) return;
    // The agents answer on the main context that is this thread's default when the close is
    // asked for: a private one, run here until every answer or the bound. An answer that comes
    // later goes to a context nobody runs again, so `releasing` is never touched after this
    // (that agent then stays with its pending answer: the bound lies past libnice's own).
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    Releasing releasing{loop, static_cast<int>(agents.size())};
    g_main_context_push_thread_default(context);
    for (const auto& agent : agents) nice_agent_close_async(agent.get(), on_closed, &releasing);
    GSource* timer = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(timer, on_bound, loop, nullptr);
    g_source_attach(timer, context);
    g_main_loop_run(loop);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

}  // namespace nelvora
