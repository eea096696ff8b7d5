#pragma once
// The text pieces of the sales-by-employee CSV file.
#include <cstdint>
#include <string>

namespace mervane::reports {

// The byte order mark and the header line, line feed included.
std::string sales_csv_head();

// A whole number of dong: halves to the even neighbour, no grouping, never
// an exponent, "-" for a negative value.
std::string sales_csv_amount(double x);

// "%d/%m/%Y" of the instant in UTC; empty outside the calendar.
std::string sales_csv_date(std::int64_t instant);

// "sales_by_employee_%Y%m%d_%H%M%S.csv" in UTC.
std::string sales_csv_file_name(std::int64_t now);

}  // namespace mervane::reports
