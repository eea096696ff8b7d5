// The loopback relay of the tests, built into the benchmark as well.
#include "tests/support/fake_relay.cpp"
