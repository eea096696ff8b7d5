/*
 * Starts postgres on a port that a socket of the test already holds, and checks that the thrown
 * core::Failure gives both the exit code and the bind error from the server's log.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/failure.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/embedded_db.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::pg {
namespace {

TEST(StartPostgres, APortTakenMeanwhileIsNamedInTheError) {
    test::TempDir tmp;
    test::install_seed_cluster(tmp.path());
    auto run_as = postgres_run_as();
    auto bin = find_pg_binaries(run_as, std::chrono::seconds(30));
    auto paths = ClusterPaths::in(tmp.path());
    prepare_cluster_access(paths, run_as);

    // Another program listens on the port between our choice and the server's bind.
    int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    // sin_port stays 0 from the braces above, so bind lets the kernel choose a free port and
    // getsockname reads back which one it was.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    ServerOptions options;
    options.port = ntohs(addr.sin_port);
    options.timeout = std::chrono::seconds(30);
    try {
        // If the server did start, stop() ends it, since dropping the handle would leave it
        // running. ADD_FAILURE does not return, so the socket is still closed below.
        start_postgres(bin, paths, run_as, options).stop();
        ADD_FAILURE() << "started on a taken port";
    } catch (const core::Failure& e) {
        std::string text = e.what();
        // The message must begin with the exit text, but the bind error may stand anywhere after
        // it, as the log tail can hold other lines too.
        EXPECT_EQ(text.rfind("postgres exited with code 1 before it accepted connections; its log: ", 0), 0u) << text;
        EXPECT_NE(text.find("could not bind IPv4 address \"127.0.0.1\": Address already in use"), std::string::npos)
            << text;
    }
    ::close(other);
}

}  // namespace
}  // namespace mervane::pg
