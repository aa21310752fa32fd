/*
 * Records, through the X RECORD extension, every core WarpPointer and XInput XIWarpPointer request
 * from all clients, and receives the record on a second connection from open_display. The context
 * is made and freed on the caller's control connection, and recording is enabled asynchronously on
 * the data connection. Each recorded client request sets moved_ through on_data. The owner waits
 * on fd() and calls take(), which processes what arrived without blocking, then returns and clears
 * the flag.
 */
#include "platform/linux/warp_watch.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/record.h>

#include "platform/linux/x_connection.h"

namespace nelvora::x11 {

namespace {

void on_data(XPointer closure, XRecordInterceptData* data) {
    // Only requests from clients count as a warp; start and end of data and server replies are
    // freed without setting the flag.
    if (data->category == XRecordFromClient) *reinterpret_cast<bool*>(closure) = true;
    XRecordFreeData(data);
}

}  // namespace

Result<std::unique_ptr<WarpWatch>> WarpWatch::start(Display* control, int xi_opcode) {
    int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
    // Both the extension and its version query must answer before recording is tried.
    if (!XQueryExtension(control, "RECORD", &opcode, &event, &error) || !XRecordQueryVersion(control, &major, &minor)) {
        return Error("the X display cannot record requests");
    }
    std::unique_ptr<WarpWatch> watch(new WarpWatch);
    auto data = open_display(&watch->lost_);
    if (!data) return data.error();
    watch->data_ = *data;

    XRecordRange* range = XRecordAllocRange();
    if (!range) return Error("out of memory");
    range->core_requests.first = range->core_requests.last = X_WarpPointer;
    // The XInput request is matched by the extension's major opcode, which the caller passes in,
    // and XIWarpPointer as the minor opcode.
    range->ext_requests.ext_major.first = range->ext_requests.ext_major.last = static_cast<unsigned char>(xi_opcode);
    range->ext_requests.ext_minor.first = range->ext_requests.ext_minor.last = X_XIWarpPointer;
    XRecordClientSpec clients = XRecordAllClients;  // those to come too
    watch->context_ = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XFree(range);
    // The sync makes the server handle the creation now, so a refusal shows in
    // take_protocol_error.
    XSync(control, False);
    if (!watch->context_ || take_protocol_error(control) != 0) return Error("the X display refused to record requests");
    watch->control_ = control;
    // The closure points at moved_ inside the heap-held watch, so it stays valid however the
    // unique_ptr is moved.
    if (!XRecordEnableContextAsync(watch->data_, watch->context_, on_data, reinterpret_cast<XPointer>(&watch->moved_))) {
        return Error("the X display refused to record requests");
    }
    // Reset after enabling, so the first take() reports only what later processing records.
    watch->moved_ = false;
    return watch;
}

WarpWatch::~WarpWatch() {
    // Freeing the recording ends it; the recording connection may then close.
    if (control_ && context_) {
        XRecordFreeContext(control_, context_);
        XFlush(control_);
    }
    if (data_) close_display(data_);
}

// Giving -1 after the loss lets a poll leave the descriptor out.
int WarpWatch::fd() const { return data_ && !lost_ ? ConnectionNumber(data_) : -1; }

bool WarpWatch::take() {
    if (!data_ || lost_) return false;
    // Runs on_data for each record already received, so moved_ includes them before it is read.
    XRecordProcessReplies(data_);
    const bool moved = moved_;
    moved_ = false;
    return moved;
}

}  // namespace nelvora::x11
