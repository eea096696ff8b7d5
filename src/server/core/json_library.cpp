// Boost.JSON is used header-only; its out-of-line parts are compiled here, in
// exactly one translation unit of the program, so that no other file pays for them.
#include <boost/json/src.hpp>
