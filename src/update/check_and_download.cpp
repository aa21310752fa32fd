/*
 * Runs one update check as a chain of early returns. It fetches the feed and stops when its
 * version is not newer, when the opt-out gives a value, or when there is no Linux build. Otherwise
 * it downloads into the private update folder and records the file as pending.
 */
#include "update/check_and_download.h"

#include "core/version.h"
#include "os/update_folder.h"
#include "update/fetch_feed.h"
#include "update/http_agent.h"
#include "update/installer_download.h"
#include "update/pending_installer.h"
#include "update/update_opt_out.h"
#include "update/version_order.h"

namespace nelvora {

Result<std::optional<std::string>> check_and_download(const std::function<void(UpdateStatus)>& report) {
    HttpAgent agent = http_agent();
    auto feed = fetch_feed(agent);
    if (!feed) return feed.error();
    const std::string& version = feed->version;

    if (!feed_is_newer(version, VERSION)) return std::optional<std::string>{};
    if (auto stop = update_opt_out(version)) return *stop;
    if (!feed->linux) return Error("version " + version + " has no build for this system yet");

    report(update_status::Downloading{version});
    auto folder = os::private_update_folder();
    if (!folder) {
        const auto location = os::update_folder_location();
        // When the folder's location is known, the error names the full path the installer would
        // have taken; otherwise it names only the file name.
        const std::string target = location ? (*location / INSTALLER_FILE_NAME).string() : INSTALLER_FILE_NAME;
        return folder.error().context("cannot write " + target);
    }
    const std::filesystem::path target = *folder / INSTALLER_FILE_NAME;
    if (Status downloaded = download_installer(agent, *feed->linux, target); !downloaded) return downloaded.error();

    // Reached only after a successful download, so a failed one never marks a file as pending.
    set_pending_installer(target);
    return std::optional<std::string>(version);
}

}  // namespace nelvora
