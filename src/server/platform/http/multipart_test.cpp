/*
 * Builds upload requests in memory and drives MultipartReader over them, comparing the fields it
 * yields or the refusal it throws. Request builders feed read_all, which drains a reader into
 * owning copies; multipart_refusal wraps read_all and turns a thrown MultipartError into text and
 * status. Table tests cover the boundary header, accepted bodies and refused ones, and smaller
 * tests pin the header limit, the order of failures and what repeated calls give. The last test
 * throws randomly edited input at the same two calls, from_request and then next_field until it
 * returns nothing.
 */
#include "platform/http/multipart.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace mervane::http {
namespace {

using namespace std::string_literals;

// The default boundary is what the literal "--XyZ" lines in the bodies rely on. The header is
// stored capitalised while from_request asks for it in lower case, so the lookup has to ignore
// case for these requests to get past the boundary check.
Request multipart_request(std::string body, std::string content_type = "multipart/form-data; boundary=XyZ") {
    Request req;
    req.method = "POST";
    req.headers.push_back({"Content-Type", std::move(content_type)});
    req.body = std::move(body);
    return req;
}

// An owning copy of a MultipartField. The field's data is a view into the request body, so copying
// it into a string lets results outlive the request, and the defaulted == lets whole vectors be
// compared.
struct Got {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    std::string data;
    bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{" << g.name << ", " << g.filename.value_or("<none>") << ", " << g.content_type.value_or("<none>")
              << ", " << testing::PrintToString(g.data) << "}";
}

// Every field of the body, checking that each one borrows from the body.
std::vector<Got> read_all(const Request& req) {
    auto reader = MultipartReader::from_request(req);
    std::vector<Got> out;
    // Ends when next_field returns nothing after the closing delimiter. A refusal passes straight
    // through to the caller and drops the fields gathered so far, so a good part followed by a
    // broken one counts as a refusal.
    while (auto f = reader.next_field()) {
        // EXPECT rather than ASSERT, because the fatal macros need a function returning void.
        // Empty data must still point into the body, with start and end equal.
        EXPECT_GE(f->data.data(), req.body.data());
        EXPECT_LE(f->data.data() + f->data.size(), req.body.data() + req.body.size());
        out.push_back({f->name, f->filename, f->content_type, std::string(f->data)});
    }
    return out;
}

// Reports whichever step refuses first, from_request or a later next_field. Without a refusal it
// returns a marker text, so the caller's comparison fails visibly, and *status is left as it was;
// exceptions of other types are not caught.
std::string multipart_refusal(const Request& req, int* status = nullptr) {
    try {
        read_all(req);
    } catch (const MultipartError& e) {
        if (status) *status = e.status();
        return e.what();
    }
    return "<no refusal>";
}

TEST(Multipart, BoundaryFromContentType) {
    // The longest boundary accepted: 70 characters pass, and the cases that append one more "b"
    // make 71 and are refused. Quotes around the value do not count towards the length.
    const std::string b70(70, 'b');
    struct Case {
        std::optional<std::string> content_type;  // nullopt = no header at all
        bool usable;
    };
    // The refused rows fail at different steps. A lone trailing ";" parses as an empty parameter
    // list and fails for lack of a boundary, "boundary=" parses but is empty, and "boundary"
    // without "=" or with an unclosed quote fails in the parameter walk. Without any ";" the whole
    // of "multipart/form-databoundary=XyZ" is compared as the media type.
    const Case cases[] = {
        {"multipart/form-data; boundary=XyZ", true},
        {"Multipart/Form-Data; BOUNDARY=\"XyZ\"", true},
        {"multipart/form-data;boundary=XyZ;charset=utf-8", true},
        {"multipart/form-data; charset=utf-8; boundary=\"XyZ\"", true},
        {"multipart/form-data ; boundary = XyZ ", true},
        {"multipart/form-data; boundary=" + b70, true},
        {"multipart/form-data; boundary=\"" + b70 + "\"", true},
        {std::nullopt, false},
        {"", false},
        {"application/json", false},
        {"multipart/mixed; boundary=XyZ", false},
        {"text/plain; boundary=XyZ", false},
        {"multipart/form-data", false},
        {"multipart/form-data;", false},
        {"multipart/form-data; charset=utf-8", false},
        {"multipart/form-data; boundary=", false},
        {"multipart/form-data; boundary=\"\"", false},
        {"multipart/form-data; boundary=" + b70 + "b", false},
        {"multipart/form-data; boundary=\"" + b70 + "b\"", false},
        {"multipart/form-data; boundary=\"XyZ", false},
        {"multipart/form-data; boundary", false},
        {"multipart/form-data; boundary=XyZ; boundary=Other", false},
        {"multipart/form-databoundary=XyZ", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.content_type.value_or("<no header>"));
        Request req;
        // No header and an empty header are separate cases: nullopt adds nothing to the request,
        // "" adds a header with an empty value.
        if (c.content_type) req.headers.push_back({"content-type", *c.content_type});
        if (c.usable) {
            // The body is empty, which does not matter here: from_request does not parse it, and
            // the refusal would come from next_field.
            EXPECT_NO_THROW(MultipartReader::from_request(req));
            continue;
        }
        try {
            MultipartReader::from_request(req);
            ADD_FAILURE() << "accepted";
        } catch (const MultipartError& e) {
            EXPECT_EQ(e.status(), 400);
            // The text is spelt out instead of using kInvalidBoundaryText, so an edit to that
            // constant, which clients see as the answer, fails here.
            EXPECT_STREQ(e.what(), "Invalid `boundary` for `multipart/form-data` request");
            Response r = e.response();
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
            EXPECT_EQ(r.body, "Invalid `boundary` for `multipart/form-data` request");
        }
    }
}

TEST(Multipart, QuotedBoundaryWithSpacesAndEscapes) {
    // The header carries the quote as \" and read_quoted unescapes it, so the boundary becomes a
    // b"c, which is how the body writes it. The backslashes in the body literal belong to C++ and
    // are not sent.
    Request req = multipart_request("--a b\"c\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--a b\"c--\r\n",
                                    R"(multipart/form-data; boundary="a b\"c")");
    EXPECT_EQ(read_all(req), (std::vector<Got>{{"f", std::nullopt, std::nullopt, "v"}}));
}

TEST(Multipart, GoodBodies) {
    // Stops right after "name=", so each case supplies the value itself, quoted or not, with any
    // further parameters.
    const std::string cd = "Content-Disposition: form-data; name=";
    struct Case {
        std::string what;
        std::string body;
        // In these rows {} for filename or content type means absent, while "" means present but
        // empty; the last case expects the latter.
        std::vector<Got> fields;
    };
    // Two rows pin where data ends. With the delimiter right after the blank line, the search
    // starts two bytes before the data, finds the blank line's own CRLF, and the end is clamped to
    // the start, giving "". With two CRLFs before "--XyZ" the second belongs to the delimiter and
    // the first stays as data. The binary row needs the s suffix, or its literal would stop at the
    // NUL.
    const std::vector<Case> cases = {
        {"two fields in order",
         "--XyZ\r\n" + cd +
             "\"note\"\r\n\r\nhello\r\n"
             "--XyZ\r\n" +
             cd +
             "\"file\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG\r\n"
             "--XyZ--\r\n",
         {{"note", {}, {}, "hello"}, {"file", "a.png", "image/png", "\x89PNG"}}},
        {"preamble and epilogue ignored",
         "This is a preamble\r\nwith --XyZ inside a line\r\n--XyZ\r\n" + cd +
             "\"a\"\r\n\r\n1\r\n--XyZ--\r\nepilogue --XyZ\r\n",
         {{"a", {}, {}, "1"}}},
        {"no parts", "--XyZ--", {}},
        {"closing delimiter without CRLF, padding after delimiters",
         "--XyZ \t\r\n" + cd + "\"a\"\r\n\r\n1\r\n--XyZ  \r\n" + cd + "\"b\"\r\n\r\n2\r\n--XyZ--",
         {{"a", {}, {}, "1"}, {"b", {}, {}, "2"}}},
        {"empty data", "--XyZ\r\n" + cd + "\"a\"\r\n\r\n\r\n--XyZ--\r\n", {{"a", {}, {}, ""}}},
        {"empty data, delimiter right after the blank line",
         "--XyZ\r\n" + cd + "\"a\"\r\n\r\n--XyZ--",
         {{"a", {}, {}, ""}}},
        {"data that is only a line break", "--XyZ\r\n" + cd + "\"a\"\r\n\r\n\r\n\r\n--XyZ--", {{"a", {}, {}, "\r\n"}}},
        {"binary data with CR, LF, NUL and dashes",
         "--XyZ\r\n" + cd + "\"bin\"\r\n\r\n"s + "\r\n\n\r\0\r\n--\r\n-\xff--"s + "\r\n--XyZ--",
         {{"bin", {}, {}, "\r\n\n\r\0\r\n--\r\n-\xff--"s}}},
        {"boundary-like text inside data does not end the part",
         "--XyZ\r\n" + cd + "\"a\"\r\n\r\nx--XyZ\r\n\r\n--XyZX\r\n\r\n--XyZ \tz\r\n\r\n--Xy\r\n-XyZ\r\n--XyZ--",
         {{"a", {}, {}, "x--XyZ\r\n\r\n--XyZX\r\n\r\n--XyZ \tz\r\n\r\n--Xy\r\n-XyZ"}}},
        {"header names and parameters ignore case, other headers ignored",
         "--XyZ\r\nCONTENT-TYPE:text/plain\r\nContent-Transfer-Encoding: 8bit\r\ncontent-disposition:  Form-Data ; "
         "NAME=a ; FileName=\"r.txt\"  \r\n\r\nq\r\n--XyZ--",
         {{"a", "r.txt", "text/plain", "q"}}},
        {"quoted names with escapes and semicolons",
         "--XyZ\r\n" + cd + R"("a\"b;c\\d"; filename="x;y.txt")" + "\r\n\r\n1\r\n--XyZ--",
         {{"a\"b;c\\d", "x;y.txt", {}, "1"}}},
        {"backslashes of a path are kept",
         "--XyZ\r\n" + cd + R"("f"; filename="C:\fakepath\a.png")" + "\r\n\r\n1\r\n--XyZ--",
         {{"f", R"(C:\fakepath\a.png)", {}, "1"}}},
        {"a name ending in a backslash, as browsers send it",
         "--XyZ\r\n" + cd + R"("f"; filename="dir\")" + "\r\n\r\n1\r\n--XyZ--",
         {{"f", "dir\\", {}, "1"}}},
        {"raw UTF-8 file name",
         "--XyZ\r\n" + cd + "\"f\"; filename=\"b\xC3\xA1o c\xC3\xA1o.xlsx\"\r\n\r\n1\r\n--XyZ--",
         {{"f", "b\xC3\xA1o c\xC3\xA1o.xlsx", {}, "1"}}},
        {"filename* wins over filename",
         "--XyZ\r\n" + cd +
             "\"f\"; filename=\"fallback.txt\"; "
             "filename*=UTF-8''t%E1%BB%87p%20%C4%91%C3%ADnh%20k%C3%A8m.pdf\r\n\r\n1\r\n--XyZ--",
         {{"f", "t\xE1\xBB\x87p \xC4\x91\xC3\xADnh k\xC3\xA8m.pdf", {}, "1"}}},
        {"filename* in Latin-1 with a language",
         "--XyZ\r\n" + cd + "\"f\"; filename*=iso-8859-1'fr'caf%E9.txt\r\n\r\n1\r\n--XyZ--",
         {{"f", "caf\xC3\xA9.txt", {}, "1"}}},
        {"undecodable filename* leaves filename",
         "--XyZ\r\n" + cd +
             "\"f\"; filename=\"a.txt\"; filename*=KOI8-R''%C1\r\n\r\n1\r\n"
             "--XyZ\r\n" +
             cd +
             "\"g\"; filename=\"b.txt\"; filename*=UTF-8''%FF\r\n\r\n2\r\n"
             "--XyZ\r\n" +
             cd + "\"h\"; filename*=UTF-8''%4\r\n\r\n3\r\n--XyZ--",
         {{"f", "a.txt", {}, "1"}, {"g", "b.txt", {}, "2"}, {"h", {}, {}, "3"}}},
        {"empty name and empty filename",
         "--XyZ\r\n" + cd + "\"\"; filename=\"\"\r\n\r\n\r\n--XyZ--",
         {{"", "", {}, ""}}},
    };
    // Worked values from the filename* rows: %E9 in Latin-1 becomes the two bytes C3 A9, since
    // 0xE9 >> 6 is 3 and its low six bits are 0x29. "%4" lacks its second digit, so decoding gives
    // nothing and, with no plain filename to fall back on, the field has none.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Request req = multipart_request(c.body);
        // Catching the refusal here marks one case as failed and lets the loop go on; uncaught, it
        // would end the test at the first refused body.
        try {
            EXPECT_EQ(read_all(req), c.fields);
        } catch (const MultipartError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

TEST(Multipart, BadBodies) {
    // Unlike the prefix in GoodBodies this is a complete header line with its CRLF, so one more
    // "\r\n" after it forms the blank line.
    const std::string cd = "Content-Disposition: form-data; name=\"a\"\r\n";
    // Its last CRLF already belongs to the next delimiter, so appending "--XyZ" completes one.
    const std::string part = "--XyZ\r\n" + cd + "\r\nv\r\n";
    struct Case {
        std::string what;
        std::string body;
    };
    // Cases that look alike fail at different calls. After part, a bare "--XyZ" has neither "--"
    // nor CRLF behind it, so the first part has no end and is refused itself. With "--XyZ\r\n" the
    // first part is delivered and the second call fails on an empty header block.
    const std::vector<Case> cases = {
        {"empty body", ""},
        {"no delimiter", "hello"},
        {"opening line not a delimiter", "--XyZX\r\n" + cd + "\r\nv\r\n--XyZX--"},
        {"delimiter without line end", "--XyZ" + cd},
        {"no final boundary", "--XyZ\r\n" + cd + "\r\nvalue"},
        {"body ends after a delimiter", part + "--XyZ"},
        {"body ends after a delimiter line", part + "--XyZ\r\n"},
        {"body ends inside headers", "--XyZ\r\n" + cd},
        {"header without colon", "--XyZ\r\nContent-Disposition form-data\r\n\r\nv\r\n--XyZ--"},
        {"header with empty name", "--XyZ\r\n: x\r\n" + cd + "\r\nv\r\n--XyZ--"},
        {"header name with a space", "--XyZ\r\nContent-Disposition : form-data; name=\"a\"\r\n\r\nv\r\n--XyZ--"},
        {"folded header line", "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"a\"\r\n\r\nv\r\n--XyZ--"},
        {"bare LF in a header", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\nX: y\r\n\r\nv\r\n--XyZ--"},
        {"control byte in a header", "--XyZ\r\nContent-Disposition: form-data; name=\"a\x01\"\r\n\r\nv\r\n--XyZ--"},
        {"no Content-Disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nv\r\n--XyZ--"},
        {"no headers at all", "--XyZ\r\n\r\nv\r\n--XyZ--"},
        {"disposition not form-data", "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--XyZ--"},
        {"disposition without name", "--XyZ\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nv\r\n--XyZ--"},
        {"disposition type alone", "--XyZ\r\nContent-Disposition: form-data\r\n\r\nv\r\n--XyZ--"},
        {"name given twice", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; name=\"b\"\r\n\r\nv\r\n--XyZ--"},
        {"two Content-Disposition headers", "--XyZ\r\n" + cd + cd + "\r\nv\r\n--XyZ--"},
        {"two Content-Type headers", "--XyZ\r\n" + cd + "Content-Type: a/b\r\nContent-Type: c/d\r\n\r\nv\r\n--XyZ--"},
        {"unterminated quote", "--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--XyZ--"},
        {"text after a quoted value", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"b\r\n\r\nv\r\n--XyZ--"},
        {"parameter without value", "--XyZ\r\nContent-Disposition: form-data; name\r\n\r\nv\r\n--XyZ--"},
        {"header block over 8 KiB", "--XyZ\r\n" + cd + "X-Pad: " + std::string(8200, 'p') + "\r\n\r\nv\r\n--XyZ--"},
        {"good part, then a broken one", part + "--XyZ\r\nbroken\r\n\r\nv\r\n--XyZ--"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, because multipart_refusal writes it only when something was thrown;
        // a 0 left here means the body was accepted.
        int status = 0;
        EXPECT_EQ(multipart_refusal(multipart_request(c.body), &status), "Error parsing `multipart/form-data` request");
        EXPECT_EQ(status, 400);
    }
}

TEST(Multipart, HeaderBlockLimitIsInclusive) {
    // Block = header lines plus the blank line; 8192 bytes pass, 8193 do not.
    const std::string cd = "Content-Disposition: form-data; name=\"a\"\r\n";
    auto body_with_block = [&](std::size_t block) {
        std::string pad_line_fixed = "X: \r\n";
        std::string pad(block - cd.size() - pad_line_fixed.size() - 2, 'p');
        std::string headers = cd + "X: " + pad + "\r\n\r\n";
        EXPECT_EQ(headers.size(), block);
        return "--XyZ\r\n" + headers + "v\r\n--XyZ--";
    };
    EXPECT_EQ(read_all(multipart_request(body_with_block(8192))).size(), 1u);
    // At 8193 the reader's 8192-byte window cuts between the CR and LF of the blank line, so the
    // end of the headers is not found.
    EXPECT_EQ(multipart_refusal(multipart_request(body_with_block(8193))),
              "Error parsing `multipart/form-data` request");
}

TEST(Multipart, FieldsComeOneAtATimeAndErrorsStay) {
    // The second part's header line has no colon. The first call stops at the delimiter before it,
    // so the fault shows up on the second call.
    Request req =
        multipart_request("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ\r\nbad\r\n\r\n");
    auto reader = MultipartReader::from_request(req);
    auto first = reader.next_field();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "a");
    EXPECT_EQ(first->data, "1");
    EXPECT_THROW(reader.next_field(), MultipartError);
    // Rethrown from the status and text that the first failure stored; nothing is parsed again.
    EXPECT_THROW(reader.next_field(), MultipartError);

    Request done = multipart_request("--XyZ--");
    auto r2 = MultipartReader::from_request(done);
    EXPECT_FALSE(r2.next_field());
    // The closing delimiter put the reader in its Done state, so asking again keeps returning
    // nothing instead of throwing.
    EXPECT_FALSE(r2.next_field());
}

TEST(Multipart, BodyThatDidNotArriveWholeIsNotParsed) {
    // A body that would parse without a refusal, so the error can come only from body_state.
    // from_request records the failure without throwing, and the first next_field raises it.
    Request big = multipart_request("--XyZ--");
    big.body_state = BodyState::TooLarge;
    int status = 0;
    EXPECT_EQ(multipart_refusal(big, &status), "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(status, 413);

    Request cut = multipart_request("--XyZ--");
    cut.body_state = BodyState::Unreadable;
    cut.body_error = "connection reset";
    EXPECT_EQ(multipart_refusal(cut, &status), "Failed to buffer the request body: connection reset");
    EXPECT_EQ(status, 400);

    // The boundary is judged before the body.
    big.headers = {{"content-type", "application/json"}};
    // big is still marked TooLarge, so getting this text instead of the 413 one shows that
    // from_request throws before it looks at body_state.
    EXPECT_EQ(multipart_refusal(big, &status), "Invalid `boundary` for `multipart/form-data` request");
}

// Mutated and random bodies: the reader either yields fields that lie inside
// the body or refuses with its 400; nothing else, and it always ends.
TEST(Multipart, MutatedBodiesNeverMisbehave) {
    // All are accepted before editing, so a few changes leave much of the structure intact and
    // reach deep into the parser. Between them they hold a preamble, padding after a delimiter, an
    // unquoted name, an escaped quote, a filename* and a part without data.
    const std::vector<std::string> seeds = {
        "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"; filename*=UTF-8''%C3%A1.png\r\n"
        "Content-Type: image/png\r\n\r\n\x89PNG\r\n\x1a\n\r\n--XyZ--\r\n",
        "pre\r\n--XyZ \r\ncontent-disposition: form-data; name=a\r\n\r\n\r\n--XyZ\r\n"
        "Content-Disposition: form-data; name=\"q\\\"\"\r\n\r\n--XyZ--",
        "--XyZ--",
    };
    // Characters the parser gives meaning to, a few letters of the boundary, and NUL and 0xFF. The
    // s suffix keeps the bytes from the NUL onwards.
    const std::string alphabet = "\r\n-\"\\;=:%' XyZa\x00\xff"s;
    // A fixed seed repeats the same run with the same standard library; uniform_int_distribution
    // may map the numbers differently in another one.
    std::mt19937 rng(20240611u);
    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap for 0; that is why sizes that
    // may be zero are passed with + 1.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int iter = 0; iter < 20000; ++iter) {
        std::string body = seeds[pick(seeds.size())];
        int edits = 1 + static_cast<int>(pick(4));
        for (int e = 0; e < edits; ++e) {
            // at may equal the size, which insert, erase and resize accept as the end; overwriting
            // a byte needs the extra check in case 0.
            std::size_t at = body.empty() ? 0 : pick(body.size() + 1);
            switch (pick(6)) {
                case 0:
                    if (!body.empty() && at < body.size()) body[at] = alphabet[pick(alphabet.size())];
                    break;
                case 1: body.insert(at, 1, alphabet[pick(alphabet.size())]); break;
                case 2: body.erase(at, pick(8)); break;
                case 3: body.insert(at, pick(2) ? "\r\n--XyZ" : "\r\n\r\n"); break;
                case 4: body.resize(at); break;
                // substr makes a copy first, so the body can be inserted into itself; this repeats
                // pieces such as delimiters or parameters.
                case 5: body.insert(at, body.substr(pick(body.size() + 1), pick(16))); break;
            }
        }
        if (iter % 10 == 0) {  // some pure noise too
            body.resize(pick(64));
            for (char& c : body) c = static_cast<char>(pick(256));
        }
        std::string content_type = "multipart/form-data; boundary=XyZ";
        if (iter % 7 == 0) {  // and the header the boundary comes from
            for (int e = 0; e < 3; ++e) content_type[pick(content_type.size())] = alphabet[pick(alphabet.size())];
            // Often yields two boundary parameters, which must be refused; landing elsewhere it
            // may merely break the header.
            if (pick(2)) content_type.insert(pick(content_type.size() + 1), "; boundary=\"X\\y\"");
        }
        // body is copied into the request, so the range checks below must use req.body and not the
        // local string.
        Request req = multipart_request(body, content_type);
        try {
            auto reader = MultipartReader::from_request(req);
            std::size_t fields = 0;
            while (auto f = reader.next_field()) {
                ASSERT_GE(f->data.data(), req.body.data());
                ASSERT_LE(f->data.data() + f->data.size(), req.body.data() + req.body.size());
                // Each field uses up at least its own delimiter line, so there can be no more
                // fields than bytes. A reader stuck in place fails here instead of looping
                // forever.
                ASSERT_LE(++fields, req.body.size()) << "reader does not advance";
            }
        } catch (const MultipartError& e) {
            // body_state is left alone here, so the 413 and the other buffering refusals cannot
            // occur. An edited header may still give a usable boundary that the body does not
            // contain, so either text is accepted.
            ASSERT_EQ(e.status(), 400);
            ASSERT_TRUE(e.what() == "Error parsing `multipart/form-data` request"s ||
                        e.what() == "Invalid `boundary` for `multipart/form-data` request"s)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace mervane::http
