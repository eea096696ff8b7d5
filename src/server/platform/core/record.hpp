#pragma once
// Declares a plain struct as a record: its members are described (Boost.Describe)
// and its name is known, so the one generic decoder and encoder (json_codec.hpp)
// can read and write it, and type-mismatch texts can say "struct <Name>".
//
//   struct CreateWarehouseRequest { std::string code; std::optional<std::string> name; };
//   MERVANE_RECORD(CreateWarehouseRequest, (code, name))
//
// Use it at namespace scope, right after the struct, in the struct's namespace.
#include <boost/describe/class.hpp>
#include <string_view>

#define MERVANE_RECORD(Type, Members)                                                                                  \
    BOOST_DESCRIBE_STRUCT(Type, (), Members)                                                                           \
    [[maybe_unused]] inline constexpr std::string_view mervane_record_name(const Type*) { return #Type; }
