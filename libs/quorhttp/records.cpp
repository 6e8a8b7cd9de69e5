/*
 * Converts between cpp-httplib requests and responses and the fixed-size C records that handlers
 * and senders exchange. On the serving side, FillRequestRecord copies a received request into a
 * record and returns the HTTP status that refuses it, and AnswerFromRecord checks a handler's
 * response record and turns it into a cpp-httplib response. On the sending side, RequestFromRecord
 * parses the record's host into a Destination and builds the request, and FillResponseRecord
 * stores the received answer. A header travels either as a kind plus value, for the three names in
 * kNamedKinds, or as a whole "Name: value" line; headerToRecord and headerFromRecord are inverses
 * of that encoding. Text fields are NUL-terminated arrays, written by copyText and read by textOf.
 */
#include "records.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace quorhttp {
namespace {

// Headers whose name matches one of these are stored as kind plus bare value rather than as a full
// line.
struct NamedKind {
    uint8_t kind;
    std::string_view name;
};

// Searched by name when filling a record and by kind when reading one, so each kind and each name
// appears once.
constexpr std::array<NamedKind, 3> kNamedKinds = {{
    {QUORHTTP_HEADER_CONNECTION, "Connection"},
    {QUORHTTP_HEADER_CACHE, "Cache-Control"},
    {QUORHTTP_HEADER_CONTENT_TYPE, "Content-Type"},
}};

// cpp-httplib adds these to every request it receives, for the connection's
// own addresses; they are not the client's.
constexpr std::array<std::string_view, 4> kConnectionNames = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                              "LOCAL_PORT"};

// cpp-httplib frames every body itself; a second framing from a record would
// make the message ambiguous.
constexpr std::array<std::string_view, 2> kFramingNames = {"Content-Length", "Transfer-Encoding"};

// The characters besides letters and digits that an HTTP token, and so a header name, may contain.
constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";

// Case-insensitive, and the four-iterator std::equal also requires equal lengths, so "Host" and
// "Hos" differ.
bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return sameName(name, n); });
}

// An empty name is never a token.
bool isToken(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || kTokenSymbols.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// Text that can stand in a status line or a header value as it is.
bool isFieldText(std::string_view text)
{
    // Tab may stand inside a value; any other byte below 0x20, such as CR or LF, and DEL would
    // break the message's framing.
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// Stricter than isFieldText: tab counts as a control here, for paths and hosts.
bool hasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Strips spaces and tabs at both ends; an all-blank text gives an empty view, and " a b\t" gives
// "a b".
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Fails without writing when the text plus its terminator exceeds the array (with N = 4, "abc"
// fits and "abcd" does not) or contains a NUL that would cut it short when read back.
template <std::size_t N>
bool copyText(std::string_view text, char (&field)[N])
{
    if (text.size() >= N || text.find('\0') != std::string_view::npos)
        return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// A field with no NUL among its N bytes yields nullopt, so reading never runs past the array.
template <std::size_t N>
std::optional<std::string_view> textOf(const char (&field)[N])
{
    const void* end = std::memchr(field, '\0', N);
    if (!end)
        return std::nullopt;
    return std::string_view(field, static_cast<std::size_t>(static_cast<const char*>(end) - field));
}

// The name match is case-insensitive, so "content-type" becomes the Content-Type kind and comes
// back in that spelling; any other header is stored as a line such as "X-Id: 7". False when the
// text does not fit.
bool headerToRecord(const std::string& name, const std::string& value, QuorHTTPHeader& header)
{
    for (const NamedKind& named : kNamedKinds) {
        if (sameName(name, named.name)) {
            header.kind = named.kind;
            return copyText(value, header.value);
        }
    }
    header.kind = QUORHTTP_HEADER_LINE;
    return copyText(name + ": " + value, header.value);
}

bool headerFromRecord(const QuorHTTPHeader& header, std::string& name, std::string& value)
{
    const auto text = textOf(header.value);
    if (!text)
        return false;
    if (header.kind == QUORHTTP_HEADER_LINE) {
        const auto colon = text->find(':');
        if (colon == std::string_view::npos)
            return false;
        name = trimmed(text->substr(0, colon));
        value = trimmed(text->substr(colon + 1));
    } else {
        const auto named = std::find_if(kNamedKinds.begin(), kNamedKinds.end(),
                                        [&](const NamedKind& n) { return n.kind == header.kind; });
        if (named == kNamedKinds.end())
            return false;
        name = named->name;
        value = trimmed(*text);
    }
    // Framing headers make the whole header fail rather than being dropped, as do names that are
    // not tokens and values with controls other than tab.
    return isToken(name) && !isOneOf(name, kFramingNames) && isFieldText(value);
}

// A count above the maximum fails before any header is read, and one bad header fails them all;
// httplib::Headers is a multimap, so repeated names are all kept.
template <typename Record>
bool headersFromRecord(const Record& record, httplib::Headers& headers)
{
    if (record.headerCount > QUORHTTP_MAX_HEADERS)
        return false;
    for (int i = 0; i < record.headerCount; ++i) {
        std::string name;
        std::string value;
        if (!headerFromRecord(record.headers[i], name, value))
            return false;
        headers.emplace(std::move(name), std::move(value));
    }
    return true;
}

// A negative length fails, and a null body is accepted only with length 0, giving an empty body;
// exactly bodyLength bytes are copied, so the body may hold NULs.
template <typename Record>
bool bodyFromRecord(const Record& record, std::string& body)
{
    if (record.bodyLength < 0 || (record.bodyLength > 0 && record.body == nullptr))
        return false;
    body.assign(record.body ? record.body : "", static_cast<std::size_t>(record.bodyLength));
    return true;
}

// At most five digits keeps atoi from overflowing; the range check then refuses "0" and "99999".
std::optional<int> portOf(std::string_view digits)
{
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int port = std::atoi(std::string(digits).c_str());
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool parseDestination(std::string_view text, Destination& destination)
{
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return false;
        // For "[::1]:443" the bracket closes at 4, giving host "::1" and rest ":443".
        host = text.substr(1, close - 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return false;
            port = rest.substr(1);
            if (port.empty())
                return false;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty())
            return false;
    }
    // An empty host, as from "[]", and hosts with controls or spaces fail here before the
    // destination is written.
    if (host.empty() || hasControl(host) || host.find(' ') != std::string_view::npos)
        return false;
    destination.host = host;
    destination.port = 80;
    if (!port.empty()) {
        const auto number = portOf(port);
        if (!number)
            return false;
        destination.port = *number;
    }
    return true;
}

} // namespace

// Zeroing leaves every text field an empty string, every count 0 and the body null; the end mark
// is set after the memset.
void ClearRecord(QuorHTTPRequest& request)
{
    std::memset(&request, 0, sizeof request);
    request.endMark = -1;
}

void ClearRecord(QuorHTTPResponse& response)
{
    std::memset(&response, 0, sizeof response);
    response.endMark = -1;
}

// One byte more than the body holds a trailing NUL, so a callback may read it as a C string;
// fLength leaves that byte out. When malloc fails fData stays null and nothing is copied.
LentBody::LentBody(std::string_view bytes)
    : fData(static_cast<char*>(std::malloc(bytes.size() + 1))), fLength(bytes.size())
{
    if (!fData)
        return;
    std::memcpy(fData, bytes.data(), bytes.size());
    fData[bytes.size()] = '\0';
}

// fData is null after a failed allocation or after Settle saw the callback take the body, so
// nothing is freed twice.
LentBody::~LentBody()
{
    std::free(fData);
}

// The order of the checks decides which status wins: method (405), then controls (400), then
// target length (414), then headers.
int FillRequestRecord(const httplib::Request& request, QuorHTTPRequest& record)
{
    if (request.method == "GET")
        record.method = QUORHTTP_METHOD_GET;
    else if (request.method == "POST")
        record.method = QUORHTTP_METHOD_POST;
    else
        return 405;
    if (hasControl(request.target) || hasControl(request.path))
        return 400;
    if (!copyText(request.target, record.path))
        return 414;
    copyText(request.remote_addr, record.host);

    int count = 0;
    for (const auto& [name, value] : request.headers) {
        // These are skipped before counting, so they never use up a header slot.
        if (isOneOf(name, kConnectionNames))
            continue;
        // Checked before headerToRecord, which would also fail on a NUL, so the refusal is 400
        // rather than 431.
        if (value.find('\0') != std::string::npos)
            return 400;
        // The count is tested before writing, so the header after the last slot gives 431 instead
        // of writing past the array.
        if (count == QUORHTTP_MAX_HEADERS || !headerToRecord(name, value, record.headers[count]))
            return 431;
        ++count;
    }
    record.headerCount = static_cast<uint8_t>(count);
    return 0;
}

// A status outside 200 to 599 fails, so a record left cleared with status 0 never goes out;
// everything is checked into locals first, leaving the answer untouched on failure.
bool AnswerFromRecord(const QuorHTTPResponse& record, httplib::Response& answer, std::string& statusText)
{
    const auto text = textOf(record.statusText);
    if (record.status < 200 || record.status > 599 || !text || !isFieldText(*text))
        return false;
    httplib::Headers headers;
    std::string body;
    if (!headersFromRecord(record, headers) || !bodyFromRecord(record, body))
        return false;
    answer.status = record.status;
    // merge keeps the headers already in the answer and adds the record's.
    answer.headers.merge(headers);
    answer.body = std::move(body);
    statusText = *text;
    return true;
}

// The destination may already be written when a later check fails. An empty path becomes "/"; any
// other path must start with '/'.
bool RequestFromRecord(const QuorHTTPRequest& record, Destination& destination, httplib::Request& request)
{
    const auto path = textOf(record.path);
    const auto host = textOf(record.host);
    if (!path || !host || !parseDestination(*host, destination))
        return false;
    if (hasControl(*path) || (!path->empty() && !path->starts_with('/')))
        return false;
    if (record.method == QUORHTTP_METHOD_GET)
        request.method = "GET";
    else if (record.method == QUORHTTP_METHOD_POST)
        request.method = "POST";
    else
        return false;
    request.path = path->empty() ? std::string("/") : std::string(*path);
    return headersFromRecord(record, request.headers) && bodyFromRecord(record, request.body);
}

// The status range 0 to 999 fits int16_t, and the header count is checked before the loop, so it
// cannot write past the headers array.
bool FillResponseRecord(const httplib::Response& answer, QuorHTTPResponse& record)
{
    if (answer.status < 0 || answer.status > 999 || !copyText(answer.reason, record.statusText) ||
        answer.headers.size() > QUORHTTP_MAX_HEADERS)
        return false;
    record.status = static_cast<int16_t>(answer.status);
    int count = 0;
    for (const auto& [name, value] : answer.headers) {
        if (!headerToRecord(name, value, record.headers[count]))
            return false;
        ++count;
    }
    record.headerCount = static_cast<uint8_t>(count);
    return true;
}

} // namespace quorhttp
