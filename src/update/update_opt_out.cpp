/*
 * Decides whether a newer version must be refused, giving an error that names the version and the
 * reason, or nothing when installing may go ahead.
 */
#include "update/update_opt_out.h"

#include "core/text.h"
#include "os/cmake_build_tree.h"
#include "os/environment.h"
#include "os/program_file.h"
#include "update/update_site.h"

namespace nelvora {

namespace {

Error available(const std::string& version, const char* why) {
    return Error("version " + version + " is available (" + why + ")");
}

}  // namespace

bool development_build(const std::filesystem::path& program) {
    for (const auto& component : program) {
        // Whole path components are compared, so "/home/u/proj/target/release/nelvora" matches,
        // but "mytarget" or "target2" does not.
        if (component == "target") return true;
    }
    return os::inside_cmake_build_tree(program);
}

std::optional<Error> update_opt_out(const std::string& version) {
    if (os::environment_value("NELVORA_NO_UPDATE")) return available(version, "updates are turned off");
    if (DEVELOPMENT_BUILD_RULE) {
        if (auto program = os::program_file(); program && development_build(*program)) {
            return available(version, "development build");
        }
    }
    // The environment text must be valid UTF-8 and equal byte for byte to the feed's text, so
    // "v1.2" and "1.2" count as different.
    if (auto updated_to = os::environment_value("NELVORA_UPDATED_TO");
        updated_to && is_valid_utf8(*updated_to) && *updated_to == version) {
        return Error("version " + version + " did not install correctly; download it from " + DOWNLOAD_PAGE);
    }
    return std::nullopt;
}

}  // namespace nelvora
