// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/RecordsLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace dp {
namespace {

// Works out where records, outbox and broker messages go and who is recording, and keeps passwords
// out of displayed text. ChooseRecordsSettings asks the environment first, then the settings file
// through ReadIniValue, then falls back to defaults; the records location passes through
// ParseRecordsLocation. Functions that can refuse a value return the error text, and nullopt means
// success. SecretSpans is the one place that finds secrets in a URI: Shown uses it to print a
// location, MaskPassword to clean other text that may quote one.
constexpr std::string_view kPostgresqlSchemes[]{"postgresql://", "postgres://"};
constexpr std::string_view kSqliteScheme = "sqlite:";
constexpr const char* kMask = "***";

// substr cuts the count to what is there, so a text shorter than the head simply compares unequal.
bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // An all-blank text has to leave here: substr with npos as its start would throw. The '\r' in
    // the set takes care of files with Windows line ends.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// [start, end) of each secret of a PostgreSQL URI, in order and apart, found in one pass: the
// user-info's password (from its first ':' to the last '@'; a '@', '/' or '?' in the password
// stays inside) and the value of every "password=" parameter. A user-info that holds no ':' but
// cannot be a user name (a '/', '?', '&' or '=' in it) is masked whole.
std::vector<std::pair<std::size_t, std::size_t>> SecretSpans(const std::string& uri) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string::npos) return spans;
    const std::size_t authority = scheme + 3;
    const std::size_t at = uri.rfind('@');
    std::size_t next = authority;  // where the parameters' scan starts
    if (at != std::string::npos && at >= authority) {
        const std::size_t colon = uri.find(':', authority);
        if (colon < at)
            spans.emplace_back(colon + 1, at);
        else if (uri.find_first_of("/?&=", authority) < at)
            spans.emplace_back(authority, at);
        // Starting behind the user-info keeps the spans in order and apart, which Shown relies on
        // when it copies the text between them.
        next = at + 1;
    }
    constexpr std::string_view kParameter = "password=";
    for (std::size_t i = uri.find(kParameter, next); i != std::string::npos;
         i = uri.find(kParameter, i + 1)) {
        // The scan starts behind "://" at the earliest, so i - 1 is always inside the string.
        if (uri[i - 1] != '?' && uri[i - 1] != '&') continue;
        const std::size_t start = i + kParameter.size();
        const std::size_t end = std::min(uri.find('&', start), uri.size());
        spans.emplace_back(start, end);
        // The search goes on at end + 1, just past the '&', which is still there to be seen as i -
        // 1 of a parameter that follows directly. At the end of the string the find gives npos and
        // the loop stops.
        i = end;
    }
    return spans;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; a '%' not followed by two hex digits is kept as it is.
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // With "p%40ss" the digits 4 and 0 give 64, an '@'. The bound lets an escape end exactly
        // at the last character, while a cut one such as "%4" is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            // Together with the loop's own step this passes all three characters, so a decoded '%'
            // is not decoded again: "%2540" becomes "%40".
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string HostName() {
    char name[256] = {};
    // The last byte is held back and stays zero from the initialiser, because gethostname need not
    // terminate a name it had to cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

// Goes from the login variables to the account of the effective user, and to the bare user number
// where that account has no entry, as can happen in a container.
std::string LoginName(const EnvironmentLookup& environment) {
    for (const char* variable : {"LOGNAME", "USER"})
        if (auto name = environment(variable); name && !name->empty()) return *name;
    if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
    return std::to_string(::geteuid());
}

}  // namespace

std::string RecordsLocation::Shown() const {
    if (backend == RecordsBackend::Sqlite) return target;
    std::string shown;
    std::size_t from = 0;
    for (const auto& [start, end] : SecretSpans(target)) {
        shown.append(target, from, start - from);
        shown += kMask;
        from = end;
    }
    return shown.append(target, from);
}

// Unset gives nullopt and set but empty gives an empty string; ChooseRecordsSettings treats the
// two alike.
std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string MaskPassword(const std::string& text, const std::string& uri) {
    // Each secret once, raw and decoded, longest first so that a secret holding another is
    // masked whole; then one walk over the text. A secret holding '/', '?' or '#' is split there
    // by the driver, which may quote a piece on its own: each piece before or after one of them
    // is masked too where it stands on its own (not inside a word, so that a short piece leaves
    // the rest of the message readable).
    std::vector<std::pair<std::string, bool>> secrets;  // text, a piece (masked on its own only)
    auto add = [&](const std::string& secret, bool piece) {
        // An empty secret would match at every position with length zero, and the walk below would
        // never move on.
        if (secret.empty()) return;
        for (const auto& known : secrets)
            if (known.first == secret) return;
        secrets.emplace_back(secret, piece);
    };
    for (const auto& [start, end] : SecretSpans(uri)) {
        const std::string raw = uri.substr(start, end - start);
        add(raw, false);
        add(PercentDecoded(raw), false);
        // For "ab/cd?ef" the cuts add ab and cd?ef, then ab/cd and ef.
        for (std::size_t cut = raw.find_first_of("/?#"); cut != std::string::npos;
             cut = raw.find_first_of("/?#", cut + 1)) {
            add(raw.substr(0, cut), true);
            add(raw.substr(cut + 1), true);
        }
    }
    if (secrets.empty()) return text;
    // find_if below takes the first match, so length decides: with the secrets abc and ab, the
    // text "abc" becomes "***" and not "***c".
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    auto inWord = [&](std::size_t at) {
        // The bound covers a match that ends the text. The cast matters for bytes above 127, as
        // isalnum is undefined for a negative char.
        return at < text.size() && std::isalnum(static_cast<unsigned char>(text[at]));
    };
    std::string masked;
    for (std::size_t i = 0; i < text.size();) {
        const auto found = std::find_if(secrets.begin(), secrets.end(), [&](const auto& s) {
            if (text.compare(i, s.first.size(), s.first) != 0) return false;
            // The neighbours are looked up in the original text, not the masked one. The piece ab
            // stays readable in "table" but is masked in "host ab:5432".
            return !s.second || !((i > 0 && inWord(i - 1)) || inWord(i + s.first.size()));
        });
        if (found == secrets.end()) {
            masked += text[i++];
        } else {
            masked += kMask;
            i += found->first.size();
        }
    }
    return masked;
}

// Judges only the form of the value; whether the server answers or the file opens shows when the
// store is opened. An error does not mean location is untouched: a bare scheme is assigned before
// it is refused.
std::optional<std::string> ParseRecordsLocation(const std::string& value,
                                                const std::filesystem::path& base,
                                                RecordsLocation& location) {
    for (std::string_view scheme : kPostgresqlSchemes) {
        if (!StartsWith(value, scheme)) continue;
        location = {RecordsBackend::Postgresql, value};
        if (value.size() == scheme.size())
            return std::string(kRecordsVariable) + ": no server in " + location.Shown();
        return std::nullopt;
    }
    if (StartsWith(value, kSqliteScheme)) {
        const std::filesystem::path path = value.substr(kSqliteScheme.size());
        if (path.empty()) return std::string(kRecordsVariable) + ": sqlite: names no file";
        // A relative path is taken from base, not from the working directory: sqlite:r.db with
        // base /srv/dp gives /srv/dp/r.db.
        location = {RecordsBackend::Sqlite, (path.is_absolute() ? path : base / path).string()};
        return std::nullopt;
    }
    RecordsLocation shown{RecordsBackend::Postgresql, value};
    return std::string(kRecordsVariable) + ": \"" + shown.Shown() +
           "\" is neither postgresql://USER@HOST/DB nor sqlite:PATH";
}

// The first match wins, and names are compared exactly, case included. A file that cannot be read
// gives nullopt like a missing key, while "key=" gives an empty string.
std::optional<std::string> ReadIniValue(const std::filesystem::path& file,
                                        const std::string& section, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string text = Trimmed(line);
        // Comments are recognised only at the start of a line; a ';' or '#' after a value belongs
        // to the value.
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text.front() == '[') {
            inSection = text == "[" + section + "]";
            continue;
        }
        // Split at the first '=', so a value may hold more of them, as in a URI ending in
        // ?sslmode=require.
        const std::size_t equals = text.find('=');
        if (inSection && equals != std::string::npos && Trimmed(text.substr(0, equals)) == key)
            return Trimmed(text.substr(equals + 1));
    }
    return std::nullopt;
}

std::optional<std::string> ChooseRecordsSettings(const std::filesystem::path& dataFolder,
                                                 const std::filesystem::path& settingsFile,
                                                 RecordsSettings& settings,
                                                 const EnvironmentLookup& environment) {
    // Starts from a clean state, so that a broker or station of an earlier call does not survive
    // one that sets none.
    settings = RecordsSettings{};
    settings.outbox = dataFolder / kOutboxFileName;
    std::optional<std::string> outbox = environment(kOutboxVariable);
    if (!outbox || outbox->empty())
        outbox = ReadIniValue(settingsFile, kRecordsSection, kOutboxVariable);
    if (outbox && !outbox->empty()) {
        const std::filesystem::path path = *outbox;
        settings.outbox = path.is_absolute() ? path : dataFolder / path;
    }
    std::optional<std::string> where = environment(kRecordsVariable);
    if (!where || where->empty())
        where = ReadIniValue(settingsFile, kRecordsSection, kRecordsVariable);
    if (where && !where->empty()) {
        // A wrong location ends the call instead of falling back to the default file, where
        // records would gather unnoticed. The settings below are then not filled in yet.
        if (auto wrong = ParseRecordsLocation(*where, dataFolder, settings.primary)) return wrong;
    } else {
        settings.primary = {RecordsBackend::Sqlite, (dataFolder / kRecordsFileName).string()};
    }
    std::optional<std::string> broker = environment(kBrokerVariable);
    if (!broker || broker->empty())
        broker = ReadIniValue(settingsFile, kRecordsSection, kBrokerKey);
    if (broker && !broker->empty()) {
        BrokerLocation location;
        if (auto wrong = ParseBrokerLocation(*broker, location)) return wrong;
        // Applied after parsing, so it replaces any password the location holds. It is asked of
        // the environment alone, not of the settings file.
        if (auto password = environment(kBrokerPasswordVariable); password && !password->empty())
            location.password = *password;
        settings.broker = location;
    }
    std::optional<std::string> station = environment(kStationVariable);
    if (!station || station->empty())
        station = ReadIniValue(settingsFile, kRecordsSection, kStationKey);
    settings.station = station && !station->empty() ? *station : HostName();
    // The operator is not looked up in the settings file: without the variable it is the login
    // name, so it follows whoever runs the program.
    const std::optional<std::string> named = environment(kOperatorVariable);
    settings.operatorName = named && !named->empty() ? *named : LoginName(environment);
    return std::nullopt;
}

}  // namespace dp
