// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/RecordsLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace dp {
namespace {

constexpr std::string_view kPostgresqlSchemes[]{"postgresql://", "postgres://"};
constexpr std::string_view kSqliteScheme = "sqlite:";
constexpr const char* kMask = "***";

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// [start, end) of the password in a URI: after "user:" in the authority, and the value of a
// "password=" parameter.
std::vector<std::pair<std::size_t, std::size_t>> PasswordSpans(const std::string& uri) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string::npos) return spans;
    const std::size_t authority = scheme + 3;
    const std::size_t authorityEnd = uri.find_first_of("/?", authority);
    const std::size_t at =
        uri.rfind('@', authorityEnd == std::string::npos ? uri.size() - 1 : authorityEnd - 1);
    if (at != std::string::npos && at >= authority) {
        const std::size_t colon = uri.find(':', authority);
        if (colon != std::string::npos && colon < at) spans.emplace_back(colon + 1, at);
    }
    const std::size_t query = uri.find('?');
    for (std::size_t at = query; at != std::string::npos && at < uri.size();) {
        const std::size_t start = at + 1;
        const std::size_t end = std::min(uri.find('&', start), uri.size());
        if (uri.compare(start, 9, "password=") == 0) spans.emplace_back(start + 9, end);
        at = end < uri.size() ? end : std::string::npos;
    }
    return spans;
}

std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded +=
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

void ReplaceAll(std::string& text, const std::string& what) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + std::char_traits<char>::length(kMask)))
        text.replace(at, what.size(), kMask);
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

std::string LoginName(const EnvironmentLookup& environment) {
    for (const char* variable : {"LOGNAME", "USER"})
        if (auto name = environment(variable); name && !name->empty()) return *name;
    if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
    return std::to_string(::geteuid());
}

}  // namespace

std::string RecordsLocation::Shown() const {
    if (backend == RecordsBackend::Sqlite) return target;
    std::string shown = target;
    const auto spans = PasswordSpans(target);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        shown.replace(span->first, span->second - span->first, kMask);
    return shown;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string MaskPassword(const std::string& text, const std::string& uri) {
    std::string masked = text;
    for (const auto& [start, end] : PasswordSpans(uri)) {
        const std::string raw = uri.substr(start, end - start);
        ReplaceAll(masked, raw);
        try {
            ReplaceAll(masked, PercentDecoded(raw));
        } catch (const std::exception&) {
            // Not percent-encoding after all: the raw text is masked already.
        }
    }
    return masked;
}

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
        location = {RecordsBackend::Sqlite, (path.is_absolute() ? path : base / path).string()};
        return std::nullopt;
    }
    RecordsLocation shown{RecordsBackend::Postgresql, value};
    return std::string(kRecordsVariable) + ": \"" + shown.Shown() +
           "\" is neither postgresql://USER@HOST/DB nor sqlite:PATH";
}

std::optional<std::string> ReadIniValue(const std::filesystem::path& file,
                                        const std::string& section, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text.front() == '[') {
            inSection = text == "[" + section + "]";
            continue;
        }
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
        if (auto password = environment(kBrokerPasswordVariable); password && !password->empty())
            location.password = *password;
        settings.broker = location;
    }
    std::optional<std::string> station = environment(kStationVariable);
    if (!station || station->empty())
        station = ReadIniValue(settingsFile, kRecordsSection, kStationKey);
    settings.station = station && !station->empty() ? *station : HostName();
    const std::optional<std::string> named = environment(kOperatorVariable);
    settings.operatorName = named && !named->empty() ? *named : LoginName(environment);
    return std::nullopt;
}

}  // namespace dp
