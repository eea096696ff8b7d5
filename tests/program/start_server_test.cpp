// The whole start sequence with a real cluster in a temporary data directory.
#include "app/start_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/boot_progress.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/orphan_cleanup.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/whole_server.hpp"

namespace mervane::app {
namespace {

// Keeps the lines that begin with "boot ", in the order logged; rfind with position 0 matches only
// at the start. Comparing the whole list therefore catches a stage that is missing, added or out
// of place.
std::vector<std::string> boot_lines(const test::LogCapture& log) {
    std::vector<std::string> out;
    for (auto& e : log.entries())
        if (e.text.rfind("boot ", 0) == 0) out.push_back(e.text);
    return out;
}

TEST(StartServer, StagesInOrderThenServesAndASecondStartKeepsTheKey) {
    test::TempDir dir;
    test::install_seed_cluster(dir.path());
    std::string key_hex;
    {
        // Has to exist before start_server, since the stages are logged while that call runs.
        test::LogCapture log(logging::logger("mervane_desktop::server"));
        auto server = start_server(test::whole_server_config(dir.path()));
        test::ServerStopped stop{server};
        EXPECT_EQ(boot_lines(log),
                  (std::vector<std::string>{"boot 3%: Chuẩn bị máy chủ…", "boot 8%: Dọn phiên trước…",
                                            "boot 15%: Chuẩn bị Postgres…", "boot 45%: Khởi động Postgres…",
                                            "boot 60%: Kết nối cơ sở dữ liệu…", "boot 70%: Cập nhật dữ liệu…",
                                            "boot 85%: Chuẩn bị đăng nhập…", "boot 95%: Khởi động dịch vụ…",
                                            "boot 100%: Sẵn sàng"}));
        EXPECT_TRUE(log.has(spdlog::level::info, "PostgreSQL running on port " + std::to_string(server.db.port)));
        // The progress stays at its last stage once the start has returned.
        EXPECT_EQ(boot_progress_json(), "[100,\"Sẵn sàng\"]");
        // Goes through the listening port rather than the in-process client, so the socket and the
        // host check are part of what is tested.
        auto health = test::raw_exchange(server.port(),
                                         "GET /api/health HTTP/1.1\r\n" + test::own_host_line(server.port()) + "\r\n");
        ASSERT_EQ(health.size(), 1u);
        EXPECT_EQ(health[0].body, R"({"status":"ok","version":"0.1.0"})");
        // Only this PC's own names are served: a page of another name pointed here is not.
        auto foreign = test::raw_exchange(server.port(), "GET /api/health HTTP/1.1\r\nHost: evil.example:" +
                                                             std::to_string(server.port()) + "\r\n\r\n");
        ASSERT_EQ(foreign.size(), 1u);
        EXPECT_EQ(foreign[0].status, 421);
        // The route guard is in place: a write without a token never reaches its handler.
        auto guarded =
            test::raw_exchange(server.port(), "POST /api/customers HTTP/1.1\r\n" + test::own_host_line(server.port()) +
                                                  "Content-Length: 0\r\n\r\n");
        ASSERT_EQ(guarded.size(), 1u);
        EXPECT_EQ(guarded[0].body, R"({"error":"Thiếu token đăng nhập","message":"Thiếu token đăng nhập"})");
        ASSERT_EQ(server.state.jwt_key->size(), 32u);
        // Taken from the database as stored text and kept outside the block, to compare with what
        // the second start leaves there.
        key_hex = server.db.pool->acquire()
                      .query_one("SELECT value FROM app_config WHERE key = 'jwt_secret'")
                      .get<std::string>(0);

        // A second instance on the same data directory is refused while this one runs.
        try {
            // The first server is still in scope and holds the data directory, so this call has to
            // throw. Only part of the message is matched; the rest may vary.
            start_server(test::whole_server_config(dir.path()));
            ADD_FAILURE() << "second instance started";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Một phiên bản Mervane khác đang chạy"), std::string::npos)
                << e.what();
        }
    }
    // Runs after the block has ended the first server. A start that made a new key instead of
    // reading the stored one would leave a different value here.
    auto again = start_server(test::whole_server_config(dir.path()));
    test::ServerStopped stop{again};
    EXPECT_EQ(
        again.db.pool->acquire().query_one("SELECT value FROM app_config WHERE key = 'jwt_secret'").get<std::string>(0),
        key_hex);
}

TEST(StartServer, APortInUseFailsAfterTheListeningLineAt95Percent) {
    // The port is left at 0, so the system picks a free one, and getsockname then tells which. The
    // socket stays open until the checks are done, so the number cannot become free during the
    // start.
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
    // The address holds the port in network byte order, while the configuration takes a plain
    // number: port 8080 is stored as the bytes 1F 90, and ntohs turns them back into 8080 on any
    // machine.
    const uint16_t taken = ntohs(a.sin_port);

    test::TempDir dir;
    test::install_seed_cluster(dir.path());
    auto cfg = test::whole_server_config(dir.path());
    cfg.http_port = taken;
    test::LogCapture log(logging::logger("mervane_desktop::server"));
    // Only a system_error is caught; a start that fails for another reason ends the test as a
    // failure. Should the start succeed, stop is there to end that server.
    try {
        auto s = start_server(cfg);
        test::ServerStopped stop{s};
        ADD_FAILURE() << "started on a taken port";
    } catch (const std::system_error& e) {
        // Compares the code with a portable condition, so the platform's own error number need not
        // be named.
        EXPECT_EQ(e.code(), std::errc::address_in_use);
    }
    // The line is logged although the start failed, so it marks the attempt to listen, not its
    // success.
    EXPECT_TRUE(log.has(spdlog::level::info, "API server listening on http://127.0.0.1:" + std::to_string(taken)));
    // 95 is the "Khởi động dịch vụ…" stage, the last before 100. The value is shared by the whole
    // process, so a start in an earlier test may have left 100; reading 95 shows that this start
    // set it anew.
    EXPECT_EQ(boot_progress().percent, 95);
    ::close(blocker);
    // The database server of the failed start stays up, as it does for the
    // program (the next start ends it); end it the same way here.
    pg::cleanup_orphan_postgres(dir.path() / "pgdata");
}

}  // namespace
}  // namespace mervane::app
