// The toolkit layer: GLFW window and GL context, our own input callbacks, the frame loop.
//
// The GLFW callbacks only record events. Each frame the App's raw-input hook sees them first, and
// only what it keeps is handed to the ImGui GLFW backend (installed without its own callbacks).

#include "ui/window_run.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "core/overloaded.h"
#include "ui/fonts.h"
#include "ui/window_icon.h"

namespace nelvora::ui {

namespace {

constexpr int MIN_WIDTH = 380;
constexpr int MIN_HEIGHT = 480;
constexpr double CARET_WAIT_SECONDS = 0.5;  // a focused text field's caret blinks
constexpr double FRAME_SECONDS = 1.0 / 60;
constexpr std::chrono::seconds ENGINE_STOP_LIMIT{5};

// GLFW reports errors through a callback without context; keep the latest text for the caller.
std::mutex error_lock;
std::string last_error;

void on_glfw_error(int, const char* description) {
    std::lock_guard guard(error_lock);
    last_error = description != nullptr ? description : "unknown GLFW error";
}

std::string take_glfw_error(const char* fallback) {
    std::lock_guard guard(error_lock);
    std::string text = last_error.empty() ? fallback : last_error;
    last_error.clear();
    return text;
}

// glfwPostEmptyEvent is safe from any thread, but not once GLFW has terminated; the engine and
// the update threads may outlive the window, so the handle is closed first.
struct GlfwRepaint {
    std::shared_mutex lock;
    bool open = true;

    void request() {
        std::shared_lock guard(lock);
        if (open) glfwPostEmptyEvent();
    }
    void close() {
        std::unique_lock guard(lock);
        open = false;
    }
};

// The engine thread is detached; returning from main while it tears down races its work with the
// process's exit handlers (OpenSSL's among them). Its event queue closes as it releases its parts.
void stop_engine(EngineHandle engine) {
    engine.commands.reset();
    const auto deadline = std::chrono::steady_clock::now() + ENGINE_STOP_LIMIT;
    while (engine.events && !engine.events.closed() && std::chrono::steady_clock::now() < deadline) {
        (void)engine.events.recv_for(std::chrono::milliseconds(50));
    }
}

// Given to the engine (through its waker) and to the update checks.
RepaintFn repaint_callback(std::shared_ptr<GlfwRepaint> repaint) {
    return [repaint = std::move(repaint)] { repaint->request(); };
}

ToolkitContext& context_of(GLFWwindow* window) {
    return *static_cast<ToolkitContext*>(glfwGetWindowUserPointer(window));
}

void record(GLFWwindow* window, FrameEvent event) { context_of(window).input.events.push_back(std::move(event)); }

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        record(w, frame_event::Key{key, scancode, action, mods});
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned codepoint) { record(w, frame_event::Text{codepoint}); });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { record(w, frame_event::PointerMove{x, y}); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
        record(w, frame_event::PointerButton{button, action, mods});
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) { record(w, frame_event::Wheel{dx, dy}); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        record(w, frame_event::PointerEnter{entered == GLFW_TRUE});
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        record(w, frame_event::Focus{focused == GLFW_TRUE});
    });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        frame_event::Dropped dropped;
        for (int i = 0; i < count; ++i) dropped.paths.emplace_back(paths[i]);
        record(w, std::move(dropped));
    });
}

// ImGui 1.86 reads key state, not key events: a press and its release in one batch would cancel
// out. So a batch is cut before such a release and the rest waits for the next frame.
std::vector<FrameEvent> forward_to_imgui(GLFWwindow* window, std::vector<FrameEvent> events) {
    std::set<int> pressed;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (const auto* key = std::get_if<frame_event::Key>(&events[i])) {
            if (key->action == GLFW_RELEASE && pressed.count(key->key) != 0) {
                return std::vector<FrameEvent>(std::make_move_iterator(events.begin() + static_cast<long>(i)),
                                               std::make_move_iterator(events.end()));
            }
            if (key->action == GLFW_PRESS) pressed.insert(key->key);
        }
        std::visit(Overloaded{
                       [&](const frame_event::Key& e) {
                           ImGui_ImplGlfw_KeyCallback(window, e.key, e.scancode, e.action, e.mods);
                       },
                       [&](const frame_event::Text& e) { ImGui_ImplGlfw_CharCallback(window, e.codepoint); },
                       [&](const frame_event::PointerButton& e) {
                           ImGui_ImplGlfw_MouseButtonCallback(window, e.button, e.action, e.mods);
                       },
                       [&](const frame_event::Wheel& e) { ImGui_ImplGlfw_ScrollCallback(window, e.dx, e.dy); },
                       [&](const frame_event::PointerEnter& e) {
                           ImGui_ImplGlfw_CursorEnterCallback(window, e.entered ? GLFW_TRUE : GLFW_FALSE);
                       },
                       [&](const frame_event::Focus& e) {
                           ImGui_ImplGlfw_WindowFocusCallback(window, e.focused ? GLFW_TRUE : GLFW_FALSE);
                       },
                       // The backend polls the pointer position itself; drops are the screens' business.
                       [](const frame_event::PointerMove&) {},
                       [](const frame_event::Dropped&) {},
                   },
                   events[i]);
    }
    return {};
}

// While the host has the keyboard ImGui sees no key events, so it would keep whatever it last
// saw held (the Enter that connected, say) down forever, repeating it back on the home screen.
void forget_imgui_keys() {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.KeysDown) down = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

// Window geometry to come back to from full screen.
struct Windowed {
    int x = 0, y = 0, width = HOME_WIDTH, height = HOME_HEIGHT;
};

void apply_commands(GLFWwindow* window, std::vector<ViewportCommand>& commands, Windowed& windowed) {
    for (const ViewportCommand& command : commands) {
        std::visit(Overloaded{
                       [&](const viewport_command::Fullscreen& full) {
                           bool is_full = glfwGetWindowMonitor(window) != nullptr;
                           if (full.on && !is_full) {
                               GLFWmonitor* monitor = glfwGetPrimaryMonitor();
                               const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
                               if (mode == nullptr) return;
                               glfwGetWindowPos(window, &windowed.x, &windowed.y);
                               glfwGetWindowSize(window, &windowed.width, &windowed.height);
                               glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height,
                                                    mode->refreshRate);
                           } else if (!full.on && is_full) {
                               glfwSetWindowMonitor(window, nullptr, windowed.x, windowed.y, windowed.width,
                                                    windowed.height, 0);
                           }
                       },
                       [&](const viewport_command::InnerSize& size) {
                           if (glfwGetWindowMonitor(window) != nullptr) {
                               windowed.width = size.width;  // applied on leaving full screen
                               windowed.height = size.height;
                           } else {
                               glfwSetWindowSize(window, size.width, size.height);
                           }
                       },
                       [&](const viewport_command::Title& title) { glfwSetWindowTitle(window, title.text.c_str()); },
                       [&](const viewport_command::RequestAttention&) { glfwRequestWindowAttention(window); },
                   },
                   command);
    }
    commands.clear();
}

GLFWwindow* open_window() {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "nelvora");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "nelvora");
    GLFWwindow* window = glfwCreateWindow(HOME_WIDTH, HOME_HEIGHT, "Nelvora", nullptr, nullptr);
    if (window == nullptr) return nullptr;
    glfwSetWindowSizeLimits(window, MIN_WIDTH, MIN_HEIGHT, GLFW_DONT_CARE, GLFW_DONT_CARE);
    std::vector<std::uint8_t> icon = window_icon();
    GLFWimage image{ICON_SIZE, ICON_SIZE, icon.data()};
    glfwSetWindowIcon(window, 1, &image);
    return window;
}

// How long the loop may sleep before the next frame; nothing: until an event or a repaint request.
// A still remote screen then costs no drawing at all: everything the window shows that changes
// by itself asks for a repaint (engine events, decoded frames, transfer progress, update status,
// a stop), and X events (input, exposure, resizing) end the wait themselves.
std::optional<double> wait_seconds(const ToolkitContext& ctx, int extra_frames, bool carried_over) {
    if (carried_over) return 0.0;
    if (ctx.animate || extra_frames > 0) return FRAME_SECONDS;
    if (ImGui::GetIO().WantTextInput) return CARET_WAIT_SECONDS;
    return std::nullopt;
}

void draw_frame(GLFWwindow* window, App& app, ToolkitContext& ctx) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.logic(ctx);
    app.ui(ctx);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

void run_frames(GLFWwindow* window, ToolkitContext& ctx, EngineHandle engine, std::optional<StartConnect> start,
                const StopRequest* stop) {
    std::unique_ptr<App> app = create_app(std::move(engine), std::move(start), ctx);
    std::vector<FrameEvent> carried;  // hooked already, waiting for ImGui
    Windowed windowed;
    int extra_frames = 2;  // ImGui settles its layout over the first frames
    while (!glfwWindowShouldClose(window) && !(stop && stop->requested())) {
        const std::optional<double> wait = wait_seconds(ctx, extra_frames, !carried.empty());
        if (!wait) glfwWaitEvents();
        else if (*wait > 0) glfwWaitEventsTimeout(*wait);
        else glfwPollEvents();
        ctx.animate = false;
        if (!ctx.input.events.empty()) extra_frames = 2;  // hover and click results show a frame late
        else if (extra_frames > 0) --extra_frames;

        app->raw_input_hook(ctx.input);
        for (const FrameEvent& event : ctx.input.events) {
            if (const auto* focus = std::get_if<frame_event::Focus>(&event)) ctx.focused = focus->focused;
        }
        carried.insert(carried.end(), ctx.input.events.begin(), ctx.input.events.end());
        carried = forward_to_imgui(window, std::move(carried));
        if (std::holds_alternative<ViewState::Connected>(app->view)) forget_imgui_keys();

        draw_frame(window, *app, ctx);
        apply_commands(window, ctx.commands, windowed);
        ctx.input.events.clear();
    }
    if (app->texture) free_texture(*app->texture);  // while the GL context is still current
    EngineHandle handle = std::move(app->engine);
    app.reset();
    stop_engine(std::move(handle));
}

}  // namespace

Status run_window(EngineHandle engine, std::optional<StartConnect> start_connect, StopRequest* stop) {
    glfwSetErrorCallback(on_glfw_error);
    if (glfwInit() != GLFW_TRUE) {
        std::string text = take_glfw_error("GLFW could not start");
        stop_engine(std::move(engine));
        return Error(text);
    }
    GLFWwindow* window = open_window();
    if (window == nullptr) {
        std::string text = take_glfw_error("no OpenGL 3.3 context");
        glfwTerminate();
        stop_engine(std::move(engine));
        return Error(text);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    auto repaint = std::make_shared<GlfwRepaint>();
    ToolkitContext ctx;
    ctx.repaint = repaint_callback(repaint);
    glfwSetWindowUserPointer(window, &ctx);
    install_callbacks(window);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window keeps nothing on disk
    ctx.fonts = load_fonts(*io.Fonts);
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    {
        // A stop wakes the loop, which then closes the window as its close button would.
        StopRequest::Hook hook;
        if (stop) hook = stop->on_request([repaint] { repaint->request(); });
        run_frames(window, ctx, std::move(engine), std::move(start_connect), stop);
    }
    repaint->close();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return ok_status();
}

}  // namespace nelvora::ui
