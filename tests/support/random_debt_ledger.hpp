/*
 * Writes partners into the given session first, then documents that refer to them, with every
 * random value drawn from one seeded generator. Small lambdas make the amounts, days and ids, and
 * a switch turns each pass of the loop into at most one document. Ids of orders already written
 * are kept, so returns and deposits can point back at them. Because all draws share one stream,
 * adding, dropping or moving a draw changes everything generated after it.
 */
#pragma once
// A random debt history for the tests that compare two ways of computing a
// partner's debt. Dates are whole days from 2023-11-14 (day 0 .. 59).
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/partner_documents.hpp"

namespace mervane::test {

// Widened before multiplying, since n above 24855 would overflow a 32-bit int. Day 1 is
// 1,700,086,400.
constexpr std::int64_t debt_ledger_day(int n) { return 1'700'000'000 + std::int64_t{n} * 86400; }

// A random debt history over many partners: every kind of document, the
// markers in every case, lines that move no debt, deposit refunds, returns
// with and without an order (and with a customer field that disagrees with
// the order's), nettings of either side.
inline void random_debt_ledger(db::Session& c, std::uint32_t seed, int customers, int suppliers, int documents) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. n must be positive, because zero would be a modulo by zero, so both
    // partner counts must be at least 1 when documents are written.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // From 1000 to 500024.75 in steps of a quarter, which a double holds exactly; the divisions
    // further down can still round.
    auto money = [&] { return 1000.0 * (1 + pick(500)) + pick(100) / 4.0; };
    // Drawn apart from the loop index, so documents are not written in date order and a return may
    // be dated before its order.
    auto day = [&] { return debt_ledger_day(pick(60)); };
    auto descr = [&]() -> std::optional<std::string> {
        switch (pick(6)) {
            case 0: return std::nullopt;
            case 1: return std::string("điều chỉnh #TANGNO");
            case 2: return std::string("#giamno");
            case 3: return std::string("#TangNo và #GIAMNO");
            default: return std::string("thu tiền");
        }
    };
    auto customer = [&] { return "rk" + std::to_string(pick(customers)); };
    auto supplier = [&] { return "rs" + std::to_string(pick(suppliers)); };
    for (int i = 0; i < customers; ++i)
        add_customer(c, {.id = "rk" + std::to_string(i), .opening_balance = pick(3) ? 0.0 : money()});
    for (int i = 0; i < suppliers; ++i) add_supplier(c, "rs" + std::to_string(i), pick(3) ? 0.0 : money());
    std::vector<std::string> sales, purchases;
    for (int n = 0; n < documents; ++n) {
        // One number sequence serves every kind of document, so an id is not reused across kinds
        // within a run.
        const std::string id = "rd" + std::to_string(n);
        auto lines = [&] {
            std::vector<VoucherLine> l{{money()}};
            if (pick(3) == 0) l.push_back({money(), pick(2) == 0});
            return l;
        };
        // Repeated labels are weights: sales, receipts and payments each get two chances in
        // eleven, the rest one.
        switch (pick(11)) {
            case 0:
            case 1:
                add_sale_order(c, {.id = id, .partner_id = customer(), .date = day(), .total = money()});
                sales.push_back(id);
                break;
            case 2:
                add_purchase_order(c, {.id = id, .partner_id = supplier(), .date = day(), .total = money()});
                purchases.push_back(id);
                break;
            case 3:
                // The empty test comes first to keep pick from being called with zero below.
                // Otherwise two returns in three name an order.
                if (!sales.empty() && pick(3)) {
                    // The return's own customer may be someone else: the order's customer owns it.
                    add_sale_return(c, {.id = id,
                                        .order_id = sales[pick(static_cast<int>(sales.size()))],
                                        .partner_id = customer(),
                                        .date = day(),
                                        .total = money() / 10,
                                        .ky_tra = pick(2) == 0});
                } else {
                    add_sale_return(c, {.id = id, .partner_id = customer(), .date = day(), .total = money() / 10});
                }
                break;
            case 4:
                if (!purchases.empty() && pick(3)) {
                    add_purchase_return(c, {.id = id,
                                            .order_id = purchases[pick(static_cast<int>(purchases.size()))],
                                            .partner_id = supplier(),
                                            .date = day(),
                                            .total = money() / 10,
                                            .ky_tra = pick(2) == 0});
                } else {
                    add_purchase_return(c, {.id = id, .partner_id = supplier(), .date = day(), .total = money() / 10});
                }
                break;
            case 5:
                // With no sale yet this pass writes nothing, so fewer than the requested documents
                // may result. One sale can be drawn several times.
                if (!sales.empty()) add_deposit_app(c, sales[pick(static_cast<int>(sales.size()))], money() / 20);
                break;
            case 6:
            case 7: {
                // Two in three name a customer. The rest carry a supplier id, and a quarter of
                // those are typed "other", so the type and the id must be read together.
                const bool to_customer = pick(3) != 0;
                add_receipt(c, {.id = id,
                                .type = to_customer ? "customer" : (pick(4) ? "supplier" : "other"),
                                .entity_id = to_customer ? customer() : supplier(),
                                .date = day(),
                                .lines = lines(),
                                .description = descr(),
                                .refund_deposit_id = pick(6) ? std::nullopt : std::optional<std::string>("dep")});
                break;
            }
            case 8:
            case 9: {
                const bool to_supplier = pick(3) != 0;
                add_payment(c, {.id = id,
                                .type = to_supplier ? "supplier" : (pick(4) ? "customer" : "other"),
                                .entity_id = to_supplier ? supplier() : customer(),
                                .date = day(),
                                .lines = lines(),
                                .description = descr(),
                                .refund_deposit_id = pick(6) ? std::nullopt : std::optional<std::string>("dep")});
                break;
            }
            default: {
                // 0 is customer only, 1 supplier only, 2 both, so at least one side is present.
                const int side = pick(3);
                // About one amount in four is negative; sizes run from 200 to about 100005.
                add_netting(c, id, side != 1 ? std::optional<std::string>(customer()) : std::nullopt,
                            side != 0 ? std::optional<std::string>(supplier()) : std::nullopt, day(),
                            (pick(4) ? 1 : -1) * money() / 5);
            }
        }
    }
}

}  // namespace mervane::test
