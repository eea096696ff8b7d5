#pragma once
// A random but plausible stock history for the cost replay tests: purchases,
// sales, sale returns, transfers and stock adjustments over a few products,
// warehouses and lots, each document on its own date. Quantities never take
// stock below zero in date order. The clerks write the documents in another
// order (some back-dated), each outbound line taking the average on hand at
// the moment it is written, as the document handlers do: those are the stale
// costs. The true costs are what the same clerks would have written had they
// entered every document in date order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engines/valuation/average_cost.hpp"

namespace mervane::test {

struct ShopMovement {
    std::string id;
    std::string product_id;
    std::string warehouse_id;
    std::string lot;
    std::string type;  // "in" or "out"
    double quantity = 0;
    std::string ref_type;
    std::string ref_id;
    std::int64_t date = 0;
    double stale_cost = 0;
    double true_cost = 0;
};

struct ShopSaleLine {
    std::string id;
    std::string sale_order_id;
    std::string product_id;
    std::string lot;
    std::string warehouse_id;
    std::int64_t order_date = 0;
    std::size_t movement = 0;  // the outbound movement it wrote
    double stale_cost = 0;
    double true_cost = 0;
};

struct ShopKey {
    std::string product_id, warehouse_id, lot;
    auto operator<=>(const ShopKey&) const = default;
};

struct RandomShop {
    std::vector<ShopMovement> movements;  // in date order, outs of a document before its ins
    std::vector<ShopSaleLine> lines;
    std::map<std::string, std::string> returns;              // sale return id -> sale order id
    std::map<std::string, std::int64_t> documents;           // ref id -> date
    std::map<ShopKey, std::pair<double, double>> positions;  // final (quantity, average) in date order
};

namespace random_shop_detail {

struct Line {
    std::string product, warehouse, lot, type;
    double quantity;
    double in_cost;   // for purchases and adjustment surpluses
    int source = -1;  // for a transfer's inbound leg: the index of its outbound line
};
struct Doc {
    std::string ref_type, ref_id;
    std::int64_t date;
    std::vector<Line> lines;
    std::string returned_sale;  // sale returns only
};

using Positions = std::map<ShopKey, std::pair<double, double>>;

// Writes one document with costs taken from `pos` as it stands; `costs` gets
// each line's unit cost; `sale_costs` (per sale, product, lot: quantity, value)
// is what later returns average over.
inline void
write_doc(const Doc& d, Positions& pos, std::vector<double>& costs,
          std::map<std::string, std::map<std::pair<std::string, std::string>, std::pair<double, double>>>& sale_costs) {
    costs.assign(d.lines.size(), 0);
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        const Line& l = d.lines[i];
        ShopKey key{l.product, l.warehouse, l.lot};
        auto& p = pos[key];
        double cost;
        if (l.type == "out") {
            cost = p.second;
            if (d.ref_type == "sale") {
                auto& s = sale_costs[d.ref_id][{l.product, l.lot}];
                s.first += l.quantity;
                s.second += l.quantity * cost;
            }
        } else if (l.source >= 0) {
            cost = costs[static_cast<std::size_t>(l.source)];
        } else if (d.ref_type == "sale_return") {
            auto sale = sale_costs.find(d.returned_sale);
            cost = p.second;  // the sale not written yet: whatever the screen showed
            if (sale != sale_costs.end()) {
                auto s = sale->second.find({l.product, l.lot});
                if (s != sale->second.end() && s->second.first > 0) cost = s->second.second / s->second.first;
            }
        } else {
            cost = l.in_cost;
        }
        costs[i] = cost;
        auto [q, c] = valuation::apply_movement_cost(p.first, p.second, l.type, l.quantity, cost);
        p = {q, c};
    }
}

// A number below n.
inline int random_below(std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

// `documents` documents in date order, none taking stock below zero.
inline std::vector<Doc> random_docs(std::mt19937& rng, int documents) {
    auto pick = [&](int n) { return random_below(rng, n); };
    const std::vector<std::string> products = {"p1", "p2", "p3"};  // p3 tracks lots
    const std::vector<std::string> warehouses = {"w1", "w2", "w3"};
    auto lot_of = [&](const std::string& product) -> std::string {
        return product == "p3" ? (pick(2) ? "L1" : "L2") : "";
    };

    std::vector<Doc> docs;
    std::map<ShopKey, double> stock;
    std::vector<std::size_t> sales;
    auto stocked_key = [&]() -> const ShopKey* {
        std::vector<const ShopKey*> keys;
        for (const auto& [k, q] : stock)
            if (q >= 1) keys.push_back(&k);
        return keys.empty() ? nullptr : keys[static_cast<std::size_t>(pick(static_cast<int>(keys.size())))];
    };
    for (int n = 0; n < documents; ++n) {
        Doc d;
        d.date = 1'700'000'000 + std::int64_t{n} * 3600;
        int kind = pick(10);
        const ShopKey* key = stocked_key();
        if (!key) kind = 0;
        if (kind == 7 && sales.empty()) kind = 0;
        auto out_qty = [&](const ShopKey& k) { return 1.0 + pick(static_cast<int>(std::min(stock[k], 6.0))); };
        if (kind <= 2) {
            d.ref_type = "purchase";
            for (int i = 0, lines = 1 + pick(2); i < lines; ++i) {
                const std::string& p = products[static_cast<std::size_t>(pick(3))];
                d.lines.push_back({p, warehouses[static_cast<std::size_t>(pick(3))], lot_of(p), "in",
                                   static_cast<double>(1 + pick(10)), 50 + pick(100) + pick(100) / 100.0});
            }
        } else if (kind <= 6) {
            d.ref_type = "sale";
            d.lines.push_back({key->product_id, key->warehouse_id, key->lot, "out", out_qty(*key), 0});
            stock[*key] -= d.lines.back().quantity;
            if (const ShopKey* k2 = stocked_key(); k2 && pick(2)) {
                d.lines.push_back({k2->product_id, k2->warehouse_id, k2->lot, "out", out_qty(*k2), 0});
                stock[*k2] -= d.lines.back().quantity;
            }
            sales.push_back(docs.size());
        } else if (kind == 7) {
            d.ref_type = "sale_return";
            const Doc& sale = docs[sales[static_cast<std::size_t>(pick(static_cast<int>(sales.size())))]];
            d.returned_sale = sale.ref_id;
            const Line& l = sale.lines[static_cast<std::size_t>(pick(static_cast<int>(sale.lines.size())))];
            d.lines.push_back({l.product, l.warehouse, l.lot, "in", 1, 0});
        } else if (kind == 8) {
            d.ref_type = "transfer";
            std::string to = warehouses[static_cast<std::size_t>(pick(3))];
            if (to == key->warehouse_id) to = to == "w1" ? "w2" : "w1";
            double q = out_qty(*key);
            d.lines.push_back({key->product_id, key->warehouse_id, key->lot, "out", q, 0});
            d.lines.push_back({key->product_id, to, key->lot, "in", q, 0, 0});
            stock[*key] -= q;
        } else {
            d.ref_type = "adjustment";
            if (pick(2)) {
                d.lines.push_back({key->product_id, key->warehouse_id, key->lot, "out", out_qty(*key), 0});
                stock[*key] -= d.lines.back().quantity;
            } else {
                d.lines.push_back({key->product_id, key->warehouse_id, key->lot, "in", 1.5, 40 + pick(200) / 4.0});
            }
        }
        for (const auto& l : d.lines)
            if (l.type == "in") stock[{l.product, l.warehouse, l.lot}] += l.quantity;
        d.ref_id = d.ref_type.substr(0, 2) + std::to_string(n);
        docs.push_back(std::move(d));
    }
    return docs;
}

// The order the clerks wrote `count` documents in: a document is sometimes
// held back and entered a few documents later.
inline std::vector<std::size_t> written_order(std::mt19937& rng, std::size_t count) {
    auto pick = [&](int n) { return random_below(rng, n); };
    std::vector<std::size_t> written(count);
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = i;
    for (std::size_t i = 0; i + 1 < written.size(); ++i)
        if (pick(4) == 0)
            std::rotate(written.begin() + static_cast<std::ptrdiff_t>(i),
                        written.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        written.begin() + static_cast<std::ptrdiff_t>(std::min(written.size(), i + 2 + pick(8))));
    return written;
}

// The documents written in date order (the true costs) and in the order
// `written` (the stale costs).
inline RandomShop shop_of(const std::vector<Doc>& docs, const std::vector<std::size_t>& written) {
    std::vector<std::vector<double>> true_costs(docs.size()), stale_costs(docs.size());
    {
        Positions pos;
        std::map<std::string, std::map<std::pair<std::string, std::string>, std::pair<double, double>>> sc;
        for (std::size_t i = 0; i < docs.size(); ++i) write_doc(docs[i], pos, true_costs[i], sc);
        RandomShop out;
        for (auto& [k, v] : pos) out.positions[k] = {std::fabs(v.first) < 1e-9 ? 0.0 : v.first, v.second};
        Positions stale;
        std::map<std::string, std::map<std::pair<std::string, std::string>, std::pair<double, double>>> sc2;
        for (std::size_t i : written) write_doc(docs[i], stale, stale_costs[i], sc2);

        int m = 0, li = 0;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const Doc& d = docs[i];
            out.documents[d.ref_id] = d.date;
            if (d.ref_type == "sale_return") out.returns[d.ref_id] = d.returned_sale;
            // Outbound rows first: the order a replay meets them within one document.
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t j = 0; j < d.lines.size(); ++j) {
                    const Line& l = d.lines[j];
                    if ((l.type == "out") != (pass == 0)) continue;
                    char id[16];
                    std::snprintf(id, sizeof id, "m%05d", m++);
                    out.movements.push_back({id, l.product, l.warehouse, l.lot, l.type, l.quantity, d.ref_type,
                                             d.ref_id, d.date, stale_costs[i][j], true_costs[i][j]});
                    if (d.ref_type == "sale")
                        out.lines.push_back({"li" + std::to_string(li++), d.ref_id, l.product, l.lot, l.warehouse,
                                             d.date, out.movements.size() - 1, stale_costs[i][j], true_costs[i][j]});
                }
            }
        }
        return out;
    }
}

}  // namespace random_shop_detail

// `documents` documents; roughly one in four is written late (back-dated).
inline RandomShop random_shop(std::uint32_t seed, int documents) {
    using namespace random_shop_detail;
    std::mt19937 rng(seed);
    // Documents in date order, with the stock each leaves.
    const std::vector<Doc> docs = random_docs(rng, documents);
    const std::vector<std::size_t> written = written_order(rng, docs.size());
    return shop_of(docs, written);
}

}  // namespace mervane::test
