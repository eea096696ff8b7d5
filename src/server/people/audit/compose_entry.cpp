/*
 * Builds one audit row's text from facts gathered around a request. The entry point seeds a
 * working state with the target's label, id and earlier reference, hands it to one branch chosen
 * by action and then by what the body names, and records the reference that branch settled on as
 * doc_no. Branches that need the record's present state ask the snapshot callback, at most once
 * each, so composing belongs after the change. Delete relies on the earlier snapshot instead.
 */
#include "people/audit/compose_entry.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::audit {
namespace {

// Scratch state of one call. The first two members refer to the caller's arguments, so it must not
// outlive them.
struct Working {
    const AuditFacts& f;
    const SnapshotReader& snapshot;
    AuditEntry out;
    std::optional<std::string> doc;

    std::string ref(const std::optional<std::string>& d) const { return entity_ref_text(f.entity_label, d); }
    RecordSnapshot after(const std::optional<std::string>& id) const {
        // Without a known entity or id the reader is not called, and the empty snapshot lets the
        // branches fall back to other facts.
        if (f.entity && id) return snapshot(*f.entity, *id);
        return {};
    }
};

void compose_create(Working& w) {
    const auto& f = w.f;
    w.out.entity_id = f.response.id;
    w.doc = f.response.doc_no;
    auto amount = f.response.total;
    // The id must be taken from the answer first, as the new record is looked up by it. Stored
    // values then replace the answer's one by one: an answer total of 5 and a stored 2'000'000
    // show 2.000.000đ.
    auto a = w.after(w.out.entity_id);
    if (a.doc) w.doc = a.doc;
    if (a.amt) amount = a.amt;
    if (f.rest.empty()) {
        w.out.summary = with_amount_suffix(fmt::format("Thêm {}", w.ref(w.doc)), amount);
        return;
    }
    auto label = audit_action_label(f.rest).value_or("Thêm");
    // Import counts take the place of both reference and amount, so a total in the answer is not
    // shown.
    if (f.import_summary)
        w.out.summary = fmt::format("{} — {}: {}", label, f.entity_label, *f.import_summary);
    else
        w.out.summary = with_amount_suffix(fmt::format("{} — {}", label, w.ref(w.doc)), amount);
}

void compose_update(Working& w) {
    const auto& f = w.f;
    const auto& b = f.before;
    auto a = w.after(w.out.entity_id);
    // The earlier reference is preferred, so doc_no stays BH001 after a change to BH002 and only
    // the summary shows the new number.
    w.doc = b.doc ? b.doc : a.doc;
    std::string base = f.rest.empty()
                           ? fmt::format("Sửa {}", w.ref(w.doc))
                           : fmt::format("{} — {}", audit_action_label(f.rest).value_or("Sửa"), w.ref(w.doc));
    // A renumbered document shows both numbers.
    if (b.doc && a.doc && *b.doc != *a.doc) base = fmt::format("{} → {}", base, *a.doc);
    // A change is shown only when both amounts are known. 1000 to 2500 gives "(1.000đ → 2.500đ)";
    // 1000 to 1000.4 is below the limit and shows the earlier amount alone.
    if (b.amt && a.amt && std::fabs(*b.amt - *a.amt) >= 0.5)
        w.out.summary = fmt::format("{} ({}đ → {}đ)", base, core::format_amount(*b.amt), core::format_amount(*a.amt));
    else
        w.out.summary = with_amount_suffix(std::move(base), b.amt ? b.amt : a.amt);
}

void compose_delete(Working& w) {
    w.doc = w.f.before.doc;
    w.out.summary = with_amount_suffix(fmt::format("Xoá {}", w.ref(w.doc)), w.f.before.amt);
}

void compose_active_toggle(Working& w) {
    // Used when there is no body. As a static object it can be bound by reference, just like the
    // request's own JSON, without a copy.
    static const boost::json::value empty = boost::json::object();
    const auto& body = w.f.request_json ? *w.f.request_json : empty;
    std::string key;
    // Stays true unless the body holds a boolean false; a missing or non-boolean is_active does
    // not change it.
    bool active = true;
    if (auto* o = body.if_object()) {
        if (auto* e = o->if_contains("entity"); e && e->is_string()) key = std::string(e->get_string());
        if (auto* a = o->if_contains("is_active"); a && a->is_bool()) active = a->get_bool();
    }
    // Entity keys are written with hyphens, so "expense_codes" must become "expense-codes" before
    // the lookup.
    for (auto& c : key)
        if (c == '_') c = '-';
    auto id = json_text_field(body, "id");
    const AuditEntity* row = find_audit_entity(key);
    std::string_view label = row ? row->label : std::string_view("Bản ghi");
    // Drops the seeded reference, so an unknown entity or a missing id leaves the label alone in
    // the summary.
    w.doc.reset();
    if (row && id) w.doc = w.snapshot(*row, *id).doc;
    w.out.entity_type = std::string(label);
    w.out.entity_id = id;
    w.out.summary = fmt::format("{} {}", active ? "Bật hoạt động" : "Ngừng hoạt động", entity_ref_text(label, w.doc));
}

void compose_rename(Working& w) {
    static const boost::json::value empty = boost::json::object();
    const auto& body = w.f.request_json ? *w.f.request_json : empty;
    w.out.entity_id = json_text_field(body, "id");
    // The number as the route stores it: without the blanks around it.
    w.doc = json_text_field(body, "new_no");
    if (w.doc) w.doc = core::trimmed(*w.doc);
    w.out.summary = fmt::format("Đổi số chứng từ ({}) thành {}", json_text_field(body, "doc_type").value_or(""),
                                w.doc.value_or(""));
}

void compose_other(Working& w) {
    const auto& f = w.f;
    auto keyword = audit_action_label(f.rest);
    std::string_view label = keyword.value_or("Thao tác");
    // With neither a keyword nor a table, a tail such as "vat-repair/apply" becomes the reference
    // and the doc_no, ahead of any number in the answer.
    const bool tableless = !f.entity || !f.entity->has_table();
    // A tool path without a keyword: the path's tail is the only reference there is.
    if (!w.doc && tableless && !f.rest.empty() && !keyword) w.doc = f.rest;
    // The answer's number goes into the text only. Converting a quotation can show BH010 while
    // doc_no stays empty.
    w.out.summary =
        with_amount_suffix(fmt::format("{} — {}", label, w.ref(w.doc ? w.doc : f.response.doc_no)), f.before.amt);
}

}  // namespace

AuditEntry compose_audit_entry(const AuditFacts& facts, const SnapshotReader& snapshot) {
    Working w{facts, snapshot, {facts.entity_label, facts.entity_id, std::nullopt, {}}, facts.before.doc};
    // The action is tested before from_body, so the two body-driven branches are reached only by
    // other actions.
    if (facts.action == "create")
        compose_create(w);
    else if (facts.action == "update")
        compose_update(w);
    else if (facts.action == "delete")
        compose_delete(w);
    else if (facts.from_body == route_table::AuditFromBody::active_toggle)
        compose_active_toggle(w);
    else if (facts.from_body == route_table::AuditFromBody::document_rename)
        compose_rename(w);
    else
        compose_other(w);
    w.out.doc_no = w.doc;
    // A member of a local is not moved implicitly; the explicit move avoids copying the strings.
    return std::move(w.out);
}

}  // namespace mervane::audit
