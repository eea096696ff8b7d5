#pragma once
// Internal to db/: the owned client result behind Result and Row.
struct pg_result;

namespace mervane::db::detail {

class ResultData {
public:
    explicit ResultData(pg_result* res) noexcept : res_(res) {}
    ~ResultData();
    ResultData(const ResultData&) = delete;
    ResultData& operator=(const ResultData&) = delete;

    pg_result* get() const noexcept { return res_; }

private:
    pg_result* res_;
};

}  // namespace mervane::db::detail
