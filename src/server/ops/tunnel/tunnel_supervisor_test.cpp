// The supervisor's reconnection over scripted sessions and connection
// attempts: no network, no clock; the pauses it asks for are recorded.
#include <gtest/gtest.h>

#include <deque>

#include "ops/tunnel/tunnel_engine.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/log_capture.hpp"

namespace mervane::tunnel {
namespace {

struct ScriptedWorld {
    // Outcome of each session in turn; a session beyond the script is lost.
    std::deque<SessionOutcome> sessions;
    // Result of each connection attempt in turn: an id, or "" for a failure.
    std::deque<std::string> attempts;
    std::vector<int> pauses;
    int sessions_run = 0;
    // Raises the stop signal during the pause with this index.
    int stop_in_pause = -1;
    StopSignal stop;

    SupervisorParts parts() {
        SupervisorParts p;
        p.run_session = [this](std::unique_ptr<RelayLink>) {
            ++sessions_run;
            if (sessions.empty()) return SessionOutcome::Lost;
            auto o = sessions.front();
            sessions.pop_front();
            if (o == SessionOutcome::Stopped) stop.raise();
            return o;
        };
        p.connect = [this]() -> RelayConnection {
            if (attempts.empty()) throw std::runtime_error("script ended");
            auto id = attempts.front();
            attempts.pop_front();
            if (id.empty()) throw std::runtime_error("Không kết nối được máy chủ trung chuyển Mervane");
            return {id, std::make_unique<RelayLink>()};
        };
        p.relay_domain = [] { return std::string("relay.test"); };
        p.pause = [this](std::chrono::seconds d) {
            pauses.push_back(static_cast<int>(d.count()));
            if (static_cast<int>(pauses.size()) - 1 == stop_in_pause) stop.raise();
            return stop.raised();
        };
        return p;
    }
};

TEST(TunnelSupervisor, BacksOffToThirtyAndStartsOverAfterASuccess) {
    test::LogCapture log(logging::logger("mervane_desktop::server::tunnel"));
    ScriptedWorld w;
    // Lost; six failures; success "b"; lost again; one failure; success "c";
    // then stopped from inside the session.
    w.sessions = {SessionOutcome::Lost, SessionOutcome::Lost, SessionOutcome::Stopped};
    w.attempts = {"", "", "", "", "", "", "b", "", "c"};
    PublicUrl url("https://a.relay.test");
    tunnel_supervisor(std::make_unique<RelayLink>(), w.stop, url, w.parts());
    EXPECT_EQ(w.pauses, (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 1, 2}));
    EXPECT_EQ(w.sessions_run, 3);
    EXPECT_EQ(url.get(), "https://c.relay.test");
    std::vector<std::string> warnings;
    for (auto& e : log.entries())
        if (e.level == spdlog::level::warn) warnings.push_back(e.text);
    const std::string f = "Tunnel reconnect failed: Không kết nối được máy chủ trung chuyển Mervane — thử lại sau ";
    EXPECT_EQ(warnings,
              (std::vector<std::string>{f + "2s", f + "4s", f + "8s", f + "16s", f + "30s", f + "30s", f + "2s"}));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel reconnected: https://b.relay.test"));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel reconnected: https://c.relay.test"));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel supervisor exited"));
}

TEST(TunnelSupervisor, AStopDuringAPauseEndsWithoutAnotherAttempt) {
    test::LogCapture log(logging::logger("mervane_desktop::server::tunnel"));
    ScriptedWorld w;
    w.attempts = {"", "", ""};
    w.stop_in_pause = 2;  // during the 4-second pause
    PublicUrl url("https://a.relay.test");
    tunnel_supervisor(std::make_unique<RelayLink>(), w.stop, url, w.parts());
    EXPECT_EQ(w.pauses, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(w.attempts.size(), 1u);  // the third attempt never ran
    EXPECT_FALSE(log.mentions("Tunnel supervisor exited"));
}

TEST(TunnelSupervisor, ALossAfterTheStopEndsAtOnce) {
    ScriptedWorld w;
    w.stop.raise();
    PublicUrl url("https://a.relay.test");
    tunnel_supervisor(std::make_unique<RelayLink>(), w.stop, url, w.parts());
    EXPECT_TRUE(w.pauses.empty());
    EXPECT_EQ(w.sessions_run, 1);
}

}  // namespace
}  // namespace mervane::tunnel
