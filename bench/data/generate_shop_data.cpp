// Fills a migrated database with a generated shop (see shop_data.hpp):
//   bench_data <host> <port> <user> <password> <dbname> [movements] [document_lines]
// The password may also come from PGPASSWORD (pass "-").
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../data/shop_data.hpp"
#include "platform/db/pool.hpp"

int main(int argc, char** argv) {
    using namespace mervane;
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s host port user password dbname [movements] [document_lines]\n", argv[0]);
        return 2;
    }
    db::ConnSettings s;
    s.host = argv[1];
    s.port = static_cast<std::uint16_t>(std::stoi(argv[2]));
    s.user = argv[3];
    s.password = std::string(argv[4]) == "-" && std::getenv("PGPASSWORD") ? std::getenv("PGPASSWORD") : argv[4];
    s.dbname = argv[5];
    bench_data::ShopSize size;
    if (argc > 6) size.movements = std::stoll(argv[6]);
    if (argc > 7) size.document_lines = std::stoll(argv[7]);
    db::PoolOptions options;
    options.min_connections = 1;
    options.max_connections = 1;
    auto pool = db::Pool::open(s, options);
    auto tx = pool->begin();
    bench_data::generate_shop_data(tx, size);
    tx.commit();
    std::printf("generated %lld movements, %lld document lines\n", static_cast<long long>(size.movements),
                static_cast<long long>(size.document_lines));
    return 0;
}
