#include "main/gst_environment.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "os/known_folders.h"
#include "os/private_file.h"
#include "os/program_file.h"
#include "os/user_runtime_folder.h"

namespace nelvora {

namespace fs = std::filesystem;

namespace {

// The user's cache folder; failing that a folder private to this user. Never the shared temp
// folder itself: another user could plant a registry there that makes GStreamer load their code.
std::optional<fs::path> cache_base() {
    if (auto local = os::local_app_data()) return local;
    auto runtime = os::user_runtime_folder();
    if (!runtime) return std::nullopt;
    return std::move(runtime).value();
}

bool is_real(const fs::path& path, fs::file_type type) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && status.type() == type;
}

void set_variable(const char* name, const fs::path& value) {
    // A failure here leaves GStreamer on its defaults, which still work for a system install.
    (void)setenv(name, value.c_str(), 1);
}

}  // namespace

void prepare_gst_environment(const fs::path& program_folder) {
    if (program_folder.empty()) return;
    const fs::path plugins = program_folder / "lib" / "gstreamer-1.0";
    if (!is_real(plugins, fs::file_type::directory)) return;

    std::optional<fs::path> registry;
    if (auto base = cache_base()) {
        registry = *base / "nelvora" / "gst-registry.bin";
        (void)os::create_private_folders(registry->parent_path());  // GStreamer copes without it
    }

    set_variable("GST_PLUGIN_SYSTEM_PATH_1_0", plugins);
    set_variable("GST_PLUGIN_PATH_1_0", plugins);
    if (registry) set_variable("GST_REGISTRY_1_0", *registry);

    const fs::path scanner = program_folder / "gst-plugin-scanner";
    if (is_real(scanner, fs::file_type::regular)) set_variable("GST_PLUGIN_SCANNER_1_0", scanner);
}

void prepare_gst_environment() {
    auto program = os::program_file();
    if (!program) return;
    prepare_gst_environment(program->parent_path());
}

}  // namespace nelvora
