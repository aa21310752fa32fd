/*
 * Checks the option dictionaries and reply parsing for portal screen-cast and remote-desktop
 * requests. request_path builds the object path on which a request's response arrives. The
 * select_* builders add only the options the given portal can take, response_failure turns a
 * response code into a reason, and read_start_results reads the streams, devices and restore token
 * from the Start reply. Dictionaries are compared as variant_text output, so key order and
 * GVariant type annotations are part of each expectation.
 */
#include "platform/linux/portal/portal_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nelvora::portal {
namespace {

// The sender ":1.42" loses its leading colon and its dots become underscores, giving 1_42,
// followed by the token.
TEST(PortalRequestPath, IsTheSendersNameWithoutColonAndDotsThenTheToken) {
    EXPECT_EQ(request_path(":1.42", "t7"), "/org/freedesktop/portal/desktop/request/1_42/t7");
    EXPECT_EQ(request_path(":12.3.4", "a_b"), "/org/freedesktop/portal/desktop/request/12_3_4/a_b");
}

// Consent is kept only where the portal can keep it; an older portal rejects the options it does
// not know, so they must not be sent there at all.
TEST(PortalSelectDevices, AsksConsentKeptAndHandsTheKeptOneBackOnlyWhereThePortalKeepsIt) {
    struct Case {
        std::uint32_t version;
        std::optional<std::string> token;
        const char* expected;
    };
    // Version 1 gets neither persist_mode nor restore_token, even when a token is held. From
    // version 2 on, persist_mode 2 is always sent, and an empty token is treated as none.
    const Case cases[] = {
        {1, std::nullopt, "{'handle_token': <'h'>, 'types': <uint32 3>}"},
        {1, "kept", "{'handle_token': <'h'>, 'types': <uint32 3>}"},
        {2, std::nullopt, "{'handle_token': <'h'>, 'types': <uint32 3>, 'persist_mode': <uint32 2>}"},
        {2, "", "{'handle_token': <'h'>, 'types': <uint32 3>, 'persist_mode': <uint32 2>}"},
        {2, "kept",
         "{'handle_token': <'h'>, 'types': <uint32 3>, 'persist_mode': <uint32 2>, 'restore_token': <'kept'>}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(variant_text(select_devices_options("h", c.version, c.token).get()), c.expected)
            << "version " << c.version << ", token " << c.token.value_or("(none)");
    }
}

// With arguments 4 and 7, cursor_mode 2 (embedded) is sent. A mask of 1 lacks the embedded bit,
// and 1 in place of 4 also drops the option; types 1 and multiple false stay in every case.
TEST(PortalSelectSources, OneMonitorWithThePointerDrawnInWhenThePortalOffersIt) {
    // Cursor modes: 1 hidden, 2 embedded, 4 metadata.
    EXPECT_EQ(variant_text(select_sources_options("h", 4, 7).get()),
              "{'handle_token': <'h'>, 'types': <uint32 1>, 'multiple': <false>, 'cursor_mode': <uint32 2>}");
    EXPECT_EQ(variant_text(select_sources_options("h", 4, 1).get()),
              "{'handle_token': <'h'>, 'types': <uint32 1>, 'multiple': <false>}");
    EXPECT_EQ(variant_text(select_sources_options("h", 1, 7).get()),
              "{'handle_token': <'h'>, 'types': <uint32 1>, 'multiple': <false>}");
}

// Code 0 is success and gives no reason; codes 1 and 2 each give their own user-facing message.
TEST(PortalResponse, RefusalAndOtherEndsAreReasonsSuccessIsNone) {
    EXPECT_EQ(response_failure(0), std::nullopt);
    EXPECT_EQ(response_failure(1), "sharing was not allowed on this computer");
    EXPECT_EQ(response_failure(2), "the desktop portal ended the request");
}

TEST(PortalStartResults, GiveTheStreamItsSizeTheDevicesAndAKeptConsent) {
    struct Case {
        const char* results;
        bool ok;
        std::uint32_t node;
        int width;
        std::uint32_t devices;
        std::optional<std::string> token;
    };
    // Each successful case expects exactly one stream. An empty restore_token reads as none. A
    // missing or empty streams list fails with the same message, even when devices are present.
    const Case cases[] = {
        {"{'devices': <uint32 3>, 'streams': <[(uint32 57, {'size': <(1280, 720)>, 'source_type': <uint32 1>})]>}",
         true, 57, 1280, 3, std::nullopt},
        {"{'devices': <uint32 3>, 'streams': <[(uint32 8, {'size': <(640, 480)>})]>, 'restore_token': <'abc'>,"
         " 'persist_mode': <uint32 2>}",
         true, 8, 640, 3, "abc"},
        // Screen without input: the user turned remote interaction off.
        {"{'devices': <uint32 0>, 'streams': <[(uint32 9, {'size': <(800, 600)>})]>, 'restore_token': <''>}", true, 9,
         800, 0, std::nullopt},
        {"{'devices': <uint32 3>, 'streams': <@a(ua{sv}) []>}", false, 0, 0, 0, std::nullopt},
        {"{'devices': <uint32 3>}", false, 0, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        GVariantPtr parsed = own(g_variant_parse(G_VARIANT_TYPE_VARDICT, c.results, nullptr, nullptr, nullptr));
        // A malformed case string stops the test here, before read_start_results would be handed a
        // null variant.
        ASSERT_TRUE(parsed) << c.results;
        auto read = read_start_results(parsed.get());
        ASSERT_EQ(read.ok(), c.ok) << c.results;
        if (!c.ok) {
            EXPECT_EQ(read.error().message(), "the desktop shared no screen");
            // The field checks below read from a successful result, so a failed one skips them.
            continue;
        }
        ASSERT_EQ(read->streams.size(), 1u);
        EXPECT_EQ(read->streams[0].node, c.node);
        EXPECT_EQ(read->streams[0].width, c.width);
        EXPECT_EQ(read->devices, c.devices);
        EXPECT_EQ(read->restore_token, c.token);
    }
}

}  // namespace
}  // namespace nelvora::portal
