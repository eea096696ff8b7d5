// A bench run ended by a wrong answer while its other threads still save
// through the program: they must not see the program's statics destroyed
// under them (the texts of its statements, its registry of statement
// names), which once made a save answer "the statement name ... already
// stands for another text" right after the real failure, a fault that was
// never the program's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/support/cluster_stop.hpp"

namespace {

// Stands for a statement's text held in a function-local static: says so on
// stderr if it is destroyed, which a thread still using it would read freed.
struct TextInUse {
    std::string text = std::string(200, 'x');
    ~TextInUse() {
        const char said[] = "a static destroyed under a running thread\n";
        [[maybe_unused]] auto n = ::write(2, said, sizeof said - 1);
    }
};

const TextInUse& statement_text() {
    static const TextInUse t;
    return t;
}

// The run's end seen from `failing` threads at once while one more thread
// keeps reading the static text, as a seller mid-save does.
[[noreturn]] void fail_while_saving(int failing) {
    std::atomic<bool> reading{false};
    std::thread saver([&] {
        for (;;) {
            if (statement_text().text.size() != 200) std::_Exit(3);
            reading = true;
        }
    });
    while (!reading) std::this_thread::yield();
    std::atomic<int> ready{0};
    std::vector<std::thread> failers;
    for (int i = 0; i < failing; ++i)
        failers.emplace_back([&, i] {
            ++ready;
            while (ready < failing) std::this_thread::yield();
            mervane::bench::end_failed_run("POST /api/sales answered 503: seller " + std::to_string(i));
        });
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(FailedBenchRunEnd, EndsWithTheFirstFailureAloneAndNoStaticDestroyed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int failing : {1, 4}) {
        SCOPED_TRACE(failing);
        EXPECT_EXIT(fail_while_saving(failing), testing::ExitedWithCode(1),
                    "^POST /api/sales answered 503: seller [0-3]\n$");
    }
}

}  // namespace
