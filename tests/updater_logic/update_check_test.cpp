// The check against the fake dashboard: what is asked, and which answers count as an offer.
#include <gtest/gtest.h>

#include "core/data_folder.h"
#include "tests/fakes/fake_dashboard.h"
#include "tests/support/temp_home.h"
#include "updater_logic/update_check.h"

namespace carrowen::updater_logic {
namespace {

// Asks a fake dashboard on this computer for an update and checks both sides: the path and query
// that arrived, and whether the answer became an offer. The server starts with nothing to offer; a
// test sets an offer or a failure mode and then calls check_for_update. Whatever goes wrong shows
// up as an empty result, so the list of received requests is what tells a declined answer from a
// question never asked.
class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() { dashboard_.start(); }
    // Built anew on each call, so the address is read after the constructor has started the
    // server.
    UpdateEndpoints endpoints() const { return {dashboard_.server_url(), dashboard_.app_id()}; }
    testing::ScopedHome home_;
    fakes::FakeDashboard dashboard_;
};

TEST_F(UpdateCheckTest, AnOfferComesBackWholeAndTheRequestNamesVersionPlatformAndDevice) {
    dashboard_.offer_update(fakes::update_offer("1.0.3", true));
    const auto offer = check_for_update("1.0.2", std::string("dev-1"), endpoints());
    ASSERT_TRUE(offer);
    EXPECT_EQ((*offer)["version"], "1.0.3");
    EXPECT_EQ((*offer)["is_forced"], true);
    EXPECT_TRUE((*offer)["url"].get<std::string>().starts_with("http://127.0.0.1:"));

    EXPECT_FALSE(check_for_update("1.0.3", std::nullopt, endpoints())) << "the offered version runs already";
    dashboard_.offer_update(std::nullopt);
    EXPECT_FALSE(check_for_update("1.0.2", std::nullopt, endpoints())) << "no offer is not an offer";
    const auto asked = dashboard_.received("/api/updates/");
    // All three checks reached the server, including the one whose version equals the offer, so
    // that one is turned down only after asking.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].path, "/api/updates/" + dashboard_.app_id());
    EXPECT_EQ(asked[0].query, "current_version=1.0.2&platform=" + get_platform_string() + "&device_id=dev-1");
    // Index 2 is the third check, made without a device id; index 0 is the first, made with one.
    EXPECT_EQ(asked[2].query, "current_version=1.0.2&platform=" + get_platform_string())
        << "no device id: the key is left out";
}

TEST_F(UpdateCheckTest, EverythingButATrueOfferGivesNothing) {
    EXPECT_FALSE(check_for_update("1.0.2", std::nullopt, endpoints())) << "update_available false";
    // From here on a newer version is on offer, so an empty result below comes from the failure
    // mode or the endpoint, not from a lack of updates.
    dashboard_.offer_update(fakes::update_offer("1.0.3"));
    for (const auto mode : {fakes::DashboardMode::error_500, fakes::DashboardMode::html,
                            fakes::DashboardMode::half_json}) {
        dashboard_.set_mode(mode);
        EXPECT_FALSE(check_for_update("1.0.2", std::nullopt, endpoints()));
    }
    // Back to normal answers, so that the unknown app id is the only thing wrong in the next
    // check.
    dashboard_.set_mode(fakes::DashboardMode::normal);
    EXPECT_FALSE(check_for_update("1.0.2", std::nullopt, UpdateEndpoints{dashboard_.server_url(), "other-app"}))
        << "404 for an unknown app";
    // Counts requests to every path, so the check without an app id may not contact the server at
    // all.
    const auto before = dashboard_.received().size();
    EXPECT_FALSE(check_for_update("1.0.2", std::nullopt, UpdateEndpoints{dashboard_.server_url(), ""}));
    EXPECT_EQ(dashboard_.received().size(), before) << "no app id: no request at all";
    EXPECT_FALSE(check_for_update("1.0.2", std::nullopt, UpdateEndpoints{"http://192.0.2.1/api", "x"}))
        << "a plain http dashboard away from this computer is never asked";
}

}  // namespace
}  // namespace carrowen::updater_logic
