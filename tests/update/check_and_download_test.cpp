// The whole update check against local HTTPS servers: feed, rules, download, verification, start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "update/check_and_download.h"
#include "update/feed_servers.h"
#include "update/pending_installer.h"
#include "update/run_installer.h"
#include "update/update_site.h"

using namespace nelvora;
namespace fs = std::filesystem;
namespace nt = nelvora::testing;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    // Defaults to success with no version; each test overwrites it with the check's own result.
    Result<std::optional<std::string>> result = std::optional<std::string>{};
    std::vector<UpdateStatus> reported;
};

// Runs one whole check and keeps every status it reports, in order.
Outcome check() {
    Outcome outcome;
    // A version inside the result means an update was downloaded; an empty optional means nothing
    // newer.
    outcome.result = check_and_download([&](UpdateStatus s) { outcome.reported.push_back(std::move(s)); });
    return outcome;
}

std::string error_of(const Outcome& o) { return o.result ? "(no error)" : o.result.error().display(); }

// lstat describes a link itself rather than its target. It returns 0 on failure, so neither the
// mode nor the S_ISREG checks can pass by accident.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

// Making a CA runs several openssl commands, so both authorities are made once for the suite. Both
// keep their files in ca_dir.
class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ca_dir = new nt::TempDir;
        trusted = new nt::TestAuthority(nt::make_test_authority(ca_dir->path(), "trusted"));
        unknown = new nt::TestAuthority(nt::make_test_authority(ca_dir->path(), "unknown"));
    }
    static void TearDownTestSuite() {
        delete trusted;
        delete unknown;
        delete ca_dir;
    }

    // The stub installer records its arguments and NELVORA_UPDATED_TO, then ends.
    std::string stub_installer() const {
        // The record is written to a temporary name and then moved into place, so the test, which
        // waits only for the record to exist, never reads a half-written file.
        return "#!/bin/sh\n{ printf '%s\\n' \"$@\"; printf 'NELVORA_UPDATED_TO=%s\\n' \"$NELVORA_UPDATED_TO\"; } > '" +
               (dir.path() / "record.tmp").string() + "' && mv '" + (dir.path() / "record.tmp").string() + "' '" +
               record().string() + "'\n";
    }
    fs::path record() const { return dir.path() / "record"; }

    // Serves the stub and a feed naming it, and gives the stub's digest.
    std::string publish(const nt::HttpsFileServer& server, const std::string& version) {
        server.put("/files/installer", stub_installer());
        const std::string digest = nt::sha256sum(server.root() / "files" / "installer");
        server.put("/nelvora/latest.json", R"({"version":")" + version + R"(","linux":{"url":")" +
                                               server.url("/files/installer") + R"(","sha256":")" + digest + "\"}}");
        return digest;
    }

    // Under the runtime folder that UpdateTestEnv exports as XDG_RUNTIME_DIR.
    fs::path target(const nt::UpdateTestEnv& env) const { return env.runtime() / "nelvora" / "Nelvora-Update"; }

    static nt::TempDir* ca_dir;
    static nt::TestAuthority* trusted;
    static nt::TestAuthority* unknown;
    nt::TempDir dir;
};

nt::TempDir* UpdateCheck::ca_dir = nullptr;
nt::TestAuthority* UpdateCheck::trusted = nullptr;
nt::TestAuthority* UpdateCheck::unknown = nullptr;

TEST_F(UpdateCheck, PrimaryDownFallbackServesANewerVersionWhichIsVerifiedAndStarted) {
    nt::HttpsFileServer fallback(dir.path() / "fallback", *trusted);
    publish(fallback, "v0.2.0");
    // The primary's port is closed, so only the fallback can answer.
    nt::UpdateTestEnv env(trusted->ca_cert, nt::closed_port(), fallback.port());

    Outcome o = check();
    ASSERT_TRUE(o.result) << error_of(o);
    EXPECT_EQ(*o.result, std::optional<std::string>("v0.2.0"));
    ASSERT_EQ(o.reported.size(), 1u);
    // Exactly one status is reported, and it names the version being downloaded.
    EXPECT_EQ(o.reported[0], UpdateStatus(update_status::Downloading{"v0.2.0"}));

    // Written whole into the private folder, runnable by this user only.
    const fs::path installer = target(env);
    EXPECT_EQ(pending_installer(), std::optional<fs::path>(installer));
    EXPECT_EQ(nt::read_text(installer), stub_installer());
    EXPECT_EQ(mode_of(installer) & 07777, 0700u);
    EXPECT_TRUE(S_ISREG(mode_of(installer)));
    EXPECT_EQ(mode_of(installer.parent_path()) & 07777, 0700u);

    // The start: the silent arguments, the version as written, and this process ends with 0.
    EXPECT_EXIT(run_installer("v0.2.0"), ::testing::ExitedWithCode(0), "");
    for (int i = 0; i < 500 && !fs::exists(record()); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(nt::read_text(record()), "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\nNELVORA_UPDATED_TO=v0.2.0\n");
}

TEST_F(UpdateCheck, EveryFeedFailingGivesTheLastFailureAsCause) {
    // Primary closed and fallback answering 404: the 404, the later failure, becomes the cause.
    nt::HttpsFileServer empty(dir.path() / "empty", *trusted);  // answers 404
    nt::UpdateTestEnv env(trusted->ca_cert, nt::closed_port(), empty.port());
    Outcome o = check();
    EXPECT_EQ(error_of(o), "could not reach the update server: http status: 404");
    EXPECT_TRUE(o.reported.empty());

    // With no feed ports at all there is nothing to try.
    env.env().unset("NELVORA_TEST_FEED_PORTS");
    EXPECT_EQ(error_of(check()), "could not reach the update server: no update feed configured");
}

TEST_F(UpdateCheck, AFeedBodyOverTheLimitCountsAsAFailedAddress) {
    nt::HttpsFileServer big(dir.path() / "big", *trusted);
    // 10 × 1024 × 1024 + 1 bytes of spaces.
    big.put("/nelvora/latest.json", std::string(10'485'761, ' '));
    nt::UpdateTestEnv env(trusted->ca_cert, big.port(), nt::closed_port());
    const std::string cause = error_of(check());
    EXPECT_TRUE(cause.starts_with("could not reach the update server: ")) << cause;
    // The oversized body must not be the reported cause: the fallback on the closed port fails
    // afterwards and its failure is the one given.
    EXPECT_EQ(cause.find("larger than request limit"), std::string::npos) << "the fallback's failure is the cause";

    nt::HttpsFileServer good(dir.path() / "good", *trusted);
    good.put("/nelvora/latest.json", R"({"version":"0.1.2"})");
    // Now the oversized feed fails and the second one succeeds; it lists the running version, so
    // the result is up to date.
    env.env().set("NELVORA_TEST_FEED_PORTS", std::to_string(big.port()) + "," + std::to_string(good.port()));
    Outcome o = check();
    ASSERT_TRUE(o.result) << error_of(o);
    EXPECT_FALSE(*o.result) << "the fallback's feed holds this version";
}

TEST_F(UpdateCheck, ADigestMismatchDeletesTheDownloadAndLeavesNothingPending) {
    nt::HttpsFileServer server(dir.path() / "server", *trusted);
    publish(server, "0.3.0");
    // The installer is replaced after its digest was published, so the download no longer matches.
    server.put("/files/installer", stub_installer() + "# changed after publishing\n");
    nt::UpdateTestEnv env(trusted->ca_cert, server.port(), nt::closed_port());

    Outcome o = check();
    EXPECT_EQ(error_of(o), "the download was corrupted (checksum mismatch)");
    // The downloading status is reported before the check fails.
    EXPECT_EQ(o.reported.size(), 1u);
    EXPECT_FALSE(fs::exists(target(env)));
    EXPECT_NE(pending_installer(), std::optional<fs::path>(target(env)));
}

TEST_F(UpdateCheck, OptOutsAndMissingBuildsStopBeforeTheDownload) {
    nt::HttpsFileServer server(dir.path() / "server", *trusted);
    publish(server, "v0.2.0");
    nt::UpdateTestEnv env(trusted->ca_cert, server.port(), nt::closed_port());

    // Opting out still reports the available version, but as an error and before any download.
    env.env().set("NELVORA_NO_UPDATE", "");
    Outcome off = check();
    EXPECT_EQ(error_of(off), "version v0.2.0 is available (updates are turned off)");
    EXPECT_TRUE(off.reported.empty());
    env.env().unset("NELVORA_NO_UPDATE");

    // A feed version equal to the one the installer was last started with is treated as a failed
    // install.
    env.env().set("NELVORA_UPDATED_TO", "v0.2.0");
    EXPECT_EQ(error_of(check()), std::string("version v0.2.0 did not install correctly; download it from ") + DOWNLOAD_PAGE);
    env.env().unset("NELVORA_UPDATED_TO");

    // The feed has only a windows entry, so there is no build for this system.
    server.put("/nelvora/latest.json", R"({"version":"v0.2.0","windows":{"url":"https://127.0.0.1:1/x","sha256":"00"}})");
    Outcome none = check();
    EXPECT_EQ(error_of(none), "version v0.2.0 has no build for this system yet");
    EXPECT_TRUE(none.reported.empty());
    EXPECT_FALSE(fs::exists(target(env)));

    // Nothing newer: up to date, whatever the environment says.
    env.env().set("NELVORA_NO_UPDATE", "1");
    server.put("/nelvora/latest.json", R"({"version":"0.1.2"})");
    Outcome same = check();
    ASSERT_TRUE(same.result) << error_of(same);
    EXPECT_FALSE(*same.result);
}

TEST_F(UpdateCheck, AssetAddressesOtherThanHttpsAreRefused) {
    nt::HttpsFileServer server(dir.path() / "server", *trusted);
    // Built without an authority, this server speaks plain HTTP.
    nt::HttpsFileServer plain(dir.path() / "plain", nullptr);
    const std::string digest = publish(server, "0.2.0");
    plain.put("/files/installer", stub_installer());
    const fs::path local = server.root() / "files" / "installer";  // the right digest, on this disk
    // Per the server's rule, .redirect files answer with a 302 to their contents, so these two
    // start on HTTPS and then point away from it.
    server.put("/files/bounce.redirect", plain.url("/files/installer"));
    server.put("/files/local.redirect", "file://" + local.string());
    nt::UpdateTestEnv env(trusted->ca_cert, server.port(), nt::closed_port());

    const std::vector<std::string> urls = {plain.url("/files/installer"), "file://" + local.string(),
                                           server.url("/files/bounce"), server.url("/files/local")};
    // Every address carries the correct digest, so any refusal can only come from the address
    // itself.
    for (const std::string& url : urls) {
        server.put("/nelvora/latest.json",
                   R"({"version":"0.2.0","linux":{"url":")" + url + R"(","sha256":")" + digest + "\"}}");
        Outcome o = check();
        EXPECT_FALSE(o.result) << url;
        EXPECT_FALSE(fs::exists(target(env))) << url;
        EXPECT_NE(pending_installer(), std::optional<fs::path>(target(env))) << url;
    }
}

TEST_F(UpdateCheck, AServerWhoseChainEndsInAnotherRootIsRefused) {
    nt::HttpsFileServer stranger(dir.path() / "stranger", *unknown);
    publish(stranger, "0.2.0");
    // The server's chain ends in the unknown CA, while only the trusted CA is configured as a
    // root.
    nt::UpdateTestEnv env(trusted->ca_cert, stranger.port(), stranger.port());
    const std::string error = error_of(check());
    EXPECT_TRUE(error.starts_with("could not reach the update server: ")) << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;

    // The same server is fine once its own CA is the root.
    env.env().set("NELVORA_TEST_ROOTS", unknown->ca_cert.string());
    Outcome o = check();
    EXPECT_TRUE(o.result) << error_of(o);
}

TEST_F(UpdateCheck, ALinkPlantedAtTheInstallerNameIsReplacedNotFollowed) {
    nt::HttpsFileServer server(dir.path() / "server", *trusted);
    publish(server, "0.2.0");
    nt::UpdateTestEnv env(trusted->ca_cert, server.port(), nt::closed_port());
    const fs::path victim = dir.path() / "victim";
    nt::write_text(victim, "keep me");
    fs::create_directories(target(env).parent_path());
    // The link sits exactly where the installer will be written.
    fs::create_symlink(victim, target(env));

    Outcome o = check();
    ASSERT_TRUE(o.result) << error_of(o);
    // The target file was not written through the link.
    EXPECT_EQ(nt::read_text(victim), "keep me");
    EXPECT_TRUE(S_ISREG(mode_of(target(env))));
    EXPECT_EQ(nt::read_text(target(env)), stub_installer());

    // A link in place of the private folder is not used either.
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(target(env).parent_path());
    fs::create_directory_symlink(elsewhere, target(env).parent_path());
    const std::string refused = error_of(check());
    // rfind with position 0 is a starts-with test on the error text.
    EXPECT_EQ(refused.rfind("cannot write " + target(env).string() + ": cannot use folder", 0), 0u) << refused;
    // Nothing was written through the folder link either.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(UpdateCheck, AnUpdateFolderThatCannotBeMadeIsNamedInFull) {
    nt::HttpsFileServer server(dir.path() / "server", *trusted);
    publish(server, "0.2.0");
    nt::UpdateTestEnv env(trusted->ca_cert, server.port(), nt::closed_port());
    // A regular file takes the folder's place, so the folder cannot be created.
    nt::write_text(target(env).parent_path(), "a file where the folder goes");

    Outcome o = check();
    const std::string error = error_of(o);
    EXPECT_EQ(error.rfind("cannot write " + target(env).string() + ": ", 0), 0u) << error;
}

}  // namespace
