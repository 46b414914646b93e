#pragma once
// A fake dashboard, a fresh data folder and manual time: the client's 30-second waits
// pass as soon as every sleeping thread waits, so its cycles run back to back, and a
// test that sleeps until a moment on the clock lets exactly that much dashboard time pass.

#include <gtest/gtest.h>

#include <memory>

#include "base/clock.h"
#include "core/data_folder.h"
#include "server_client/server_client.h"
#include "tests/fakes/fake_dashboard.h"
#include "tests/support/temp_home.h"

namespace carrowen::server_client::test {

inline constexpr double REAL_WAIT = 30.0;  // bound on real waits; never reached when all is well

class DashboardTest : public ::testing::Test {
protected:
    DashboardTest() {
        core::reset_appdata_dir_for_tests();
        dashboard_.start();
        clock::set_manual_time(START);
    }
    ~DashboardTest() override {
        clock::clear_manual_time();
        core::reset_appdata_dir_for_tests();
    }

    Endpoints endpoints() const {
        return {dashboard_.server_url(), dashboard_.app_id(), dashboard_.ip_echo_url()};
    }
    std::unique_ptr<ServerClient> make_client() {
        return std::make_unique<ServerClient>("1.0.2", "0123456789abcd", endpoints());
    }
    // Lets `seconds` of dashboard time pass (the loops run their cycles meanwhile).
    static void let_time_pass(double seconds) { clock::sleep_until(clock::now() + seconds); }

    static constexpr double START = 1'800'000'000.0;
    testing::ScopedHome home_;
    fakes::FakeDashboard dashboard_;
};

}  // namespace carrowen::server_client::test
