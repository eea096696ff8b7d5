// Any bytes through the dump reader: it hands on row data only inside a
// block it announced, each block of one table with at least one column,
// never the end marker line nor a NUL byte; after a problem it hands on
// nothing; and the file read in pieces gives the same as read whole (the
// same problem, or the same blocks and rows). The
// restore sends nothing to the database but what the reader hands on, and
// only for tables and columns the program's schema has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ops/restore/dump_reader.hpp"

namespace {

using mervane::restore::DumpBlock;
using mervane::restore::DumpEvents;
using mervane::restore::DumpReader;

[[noreturn]] void fuzz_broken() { std::abort(); }

class CheckedEvents final : public DumpEvents {
public:
    std::string log;  // every event, to compare two readings
    void block(const DumpBlock& b) override {
        if (open_ || after_problem) fuzz_broken();
        if (b.table.empty() || b.columns.empty()) fuzz_broken();
        for (const auto& c : b.columns)
            if (c.empty()) fuzz_broken();
        open_ = true;
        at_line_begin_ = true;
        lines_ = 0;
        line_.clear();
        log += "[" + b.table + "(";
        for (const auto& c : b.columns) log += c + ",";
        log += ")]";
    }
    void rows(std::string_view data) override {
        if (!open_ || after_problem) fuzz_broken();
        if (data.find('\0') != std::string_view::npos) fuzz_broken();
        for (char c : data) {
            line_ += c;
            if (c == '\n') {
                if (line_ == "\\.\n" || line_ == "\\.\r\n") fuzz_broken();
                ++lines_;
                line_.clear();
            }
        }
        log.append(data);
    }
    void block_end(std::uint64_t rows) override {
        if (!open_ || after_problem) fuzz_broken();
        if (!line_.empty() || rows != lines_) fuzz_broken();
        open_ = false;
        log += "<end>";
    }
    bool after_problem = false;

private:
    bool open_ = false;
    bool at_line_begin_ = true;
    std::uint64_t lines_ = 0;
    std::string line_;
};

std::string fuzz_read(std::string_view file, std::size_t piece) {
    CheckedEvents events;
    DumpReader reader(events);
    for (std::size_t at = 0; at < file.size(); at += piece) {
        reader.feed(file.substr(at, piece));
        if (reader.problem()) events.after_problem = true;
    }
    reader.finish();
    // A problem refuses the whole file: what was handed on before it (how
    // much of the line with a NUL byte, say) may depend on the cut.
    if (reader.problem()) return "!" + reader.problem()->table + reader.problem()->detail;
    return events.log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const std::string whole = fuzz_read(file, file.size() + 1);
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 13;
    if (fuzz_read(file, piece) != whole) fuzz_broken();
    return 0;
}
