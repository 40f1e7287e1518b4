// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/PlanReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>

namespace dp {

// Turns the plan's text into a JSON tree and hands out its values checked. ParseCommentedJson
// builds the tree and tracks its position, so that a repeated key or an oversized number is
// reported by path. A PlanReader then wraps one object of that tree: its typed getters give
// nullopt for an absent key and go through Fail, which throws PlanError, for a wrong type or
// range. Object steps down a level with a longer path. A reader holds only a pointer into the
// tree, so the tree must outlive it.
PlanReader::PlanReader(const nlohmann::json& object, std::string path)
    : object_(&object), path_(std::move(path)) {}

std::string PlanReader::KeyPath(const std::string& key) const {
    // The top level has an empty path, so its keys stand alone: "power" there, then
    // "power.max_key_s" one level down.
    return path_.empty() ? key : path_ + "." + key;
}

void PlanReader::AllowOnly(std::initializer_list<const char*> known) const {
    // The library's default object type keeps keys sorted, so with several unknown keys the
    // alphabetically first is reported, not the first in the file.
    for (const auto& item : object_->items()) {
        const bool isKnown = std::any_of(known.begin(), known.end(),
                                         [&](const char* name) { return item.key() == name; });
        if (isKnown) continue;
        std::string names;
        for (const char* name : known) names += (names.empty() ? "" : ", ") + std::string(name);
        Fail(item.key(), "unknown key (known here: " + names + ")");
    }
}

bool PlanReader::Has(const std::string& key) const { return object_->contains(key); }

std::vector<std::string> PlanReader::Keys() const {
    std::vector<std::string> keys;
    for (const auto& item : object_->items()) keys.push_back(item.key());
    return keys;
}

// An absent key makes at() throw the library's own exception, not PlanError, so the getters ask
// Has first.
const nlohmann::json& PlanReader::Value(const std::string& key) const { return object_->at(key); }

void PlanReader::Fail(const std::string& key, const std::string& what) const {
    throw PlanError(KeyPath(key) + ": " + what);
}

std::optional<double> PlanReader::Number(const std::string& key, double lowest, double highest,
                                         bool lowestExcluded) const {
    if (!Has(key)) return std::nullopt;
    const nlohmann::json& value = Value(key);
    if (!value.is_number()) Fail(key, "expected a number, found " + JsonTypeName(value));
    const double number = value.get<double>();
    // The comparisons are negated so that a NaN fails them too. With lowest 0, a value of 0 passes
    // normally but is refused when lowestExcluded is set.
    const bool tooLow = lowestExcluded ? !(number > lowest) : !(number >= lowest);
    // The isfinite test still matters when a caller passes an infinite highest.
    if (tooLow || !(number <= highest) || !std::isfinite(number)) {
        Fail(key, PlanNumberText(number) + " is out of range (" +
                      (lowestExcluded ? "above " : "from ") + PlanNumberText(lowest) + " to " +
                      PlanNumberText(highest) + ")");
    }
    return number;
}

std::optional<long> PlanReader::Integer(const std::string& key, long lowest, long highest) const {
    if (!Has(key)) return std::nullopt;
    const nlohmann::json& value = Value(key);
    // The test is on how the number was written: 5 passes, 5.0 is stored as floating point and is
    // refused.
    if (!value.is_number_integer())
        Fail(key, "expected a whole number, found " + JsonTypeName(value));
    // A whole number past a long's range is read as unsigned: compared as it was written.
    const bool tooLarge = value.is_number_unsigned() &&
                          value.get<std::uint64_t>() > static_cast<std::uint64_t>(highest);
    // tooLarge must come first: with a 64-bit long, 18446744073709551615 would convert to -1 and
    // pass a range of -5 to 5.
    const bool outside = tooLarge || value.get<long>() < lowest || value.get<long>() > highest;
    if (outside)
        Fail(key, value.dump() + " is out of range (from " + std::to_string(lowest) + " to " +
                      std::to_string(highest) + ")");
    return value.get<long>();
}

std::optional<std::string> PlanReader::String(const std::string& key) const {
    if (!Has(key)) return std::nullopt;
    const nlohmann::json& value = Value(key);
    if (!value.is_string()) Fail(key, "expected a string, found " + JsonTypeName(value));
    return value.get<std::string>();
}

std::optional<std::vector<std::string>> PlanReader::Strings(const std::string& key) const {
    if (!Has(key)) return std::nullopt;
    const nlohmann::json& value = Value(key);
    if (!value.is_array()) Fail(key, "expected a list of strings, found " + JsonTypeName(value));
    // An empty list gives an empty vector, which callers can tell from the nullopt of an absent
    // key.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string())
            Fail(key + "[" + std::to_string(i) + "]",
                 "expected a string, found " + JsonTypeName(value[i]));
        lines.push_back(value[i].get<std::string>());
    }
    return lines;
}

std::optional<std::string> PlanReader::ScpiText(const std::string& key,
                                                const ScpiTextRule& rule) const {
    // Absence and a wrong type are settled by String; only text that is present is held against
    // the rule.
    std::optional<std::string> text = String(key);
    if (!text) return text;
    if (auto problem = ScpiTextProblem(*text, rule))
        Fail(key, QuotedScpiText(*text) + " " + *problem);
    return text;
}

std::optional<std::vector<std::string>> PlanReader::ScpiTexts(const std::string& key,
                                                              const ScpiTextRule& rule) const {
    // Strings checks the type of the whole list first, so a non-string entry is reported before an
    // earlier entry that breaks the rule.
    std::optional<std::vector<std::string>> lines = Strings(key);
    if (!lines) return lines;
    for (std::size_t i = 0; i < lines->size(); ++i)
        if (auto problem = ScpiTextProblem((*lines)[i], rule))
            Fail(key + "[" + std::to_string(i) + "]", QuotedScpiText((*lines)[i]) + " " + *problem);
    return lines;
}

std::optional<bool> PlanReader::Boolean(const std::string& key) const {
    if (!Has(key)) return std::nullopt;
    const nlohmann::json& value = Value(key);
    if (!value.is_boolean()) Fail(key, "expected true or false, found " + JsonTypeName(value));
    return value.get<bool>();
}

std::optional<PlanReader> PlanReader::Object(const std::string& key) const {
    if (!Has(key)) return std::nullopt;
    const nlohmann::json& value = Value(key);
    if (!value.is_object()) Fail(key, "expected an object, found " + JsonTypeName(value));
    return PlanReader(value, KeyPath(key));
}

namespace {

// Where the parser is: one frame per open object or list, so that a repeated key can be named by
// its whole path.
struct JsonFrame {
    bool isObject = true;
    std::string path;
    // Kept per frame, so the same key may appear in two different objects.
    std::set<std::string> keys;
    std::string key;        // the object's key being read
    std::size_t index = 0;  // the list's next element
};

std::string ChildPath(const JsonFrame& parent) {
    // The third element of the list "a" is "a[2]"; a list inside a list gives "a[2][0]".
    if (!parent.isObject) return parent.path + "[" + std::to_string(parent.index) + "]";
    return parent.path.empty() ? parent.key : parent.path + "." + parent.key;
}

}  // namespace

nlohmann::json ParseCommentedJson(const std::string& text) {
    // Declared outside the try block because the handler for oversized numbers reads the position
    // the parser had reached.
    std::vector<JsonFrame> frames;
    auto opened = [&](bool isObject) {
        JsonFrame frame;
        frame.isObject = isObject;
        if (!frames.empty()) {
            // The path is taken before the index moves on and before the new frame is pushed,
            // while back() is still the parent.
            frame.path = ChildPath(frames.back());
            if (!frames.back().isObject) ++frames.back().index;
        }
        frames.push_back(std::move(frame));
    };
    const nlohmann::json::parser_callback_t watch = [&](int, nlohmann::json::parse_event_t event,
                                                        nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start: opened(true); break;
            case Event::array_start: opened(false); break;
            case Event::object_end:
            case Event::array_end: frames.pop_back(); break;
            case Event::key: {
                JsonFrame& frame = frames.back();
                frame.key = parsed.get<std::string>();
                // PlanError is not one of the library's exceptions, so it passes through both
                // handlers below unchanged.
                if (!frame.keys.insert(frame.key).second)
                    throw PlanError(ChildPath(frame) + ": given twice");
                break;
            }
            case Event::value:
                // Only scalars arrive here; nested objects and lists were counted when they
                // opened, so each list element advances the index once. A file holding a lone
                // scalar has no frame.
                if (!frames.empty() && !frames.back().isObject) ++frames.back().index;
                break;
        }
        // Returning false would drop the value from the tree.
        return true;
    };
    try {
        // The two flags turn on exceptions, which the handlers below rely on, and the skipping of
        // comments.
        return nlohmann::json::parse(text, watch, true, true);
    } catch (const nlohmann::json::parse_error& failure) {
        // The library's text names the line and column after its own prefix, which goes.
        std::string what = failure.what();
        if (const std::size_t at = what.find(" at line "); at != std::string::npos)
            what = what.substr(at + 1);
        throw PlanError("bad JSON " + what);
    } catch (const nlohmann::json::exception&) {
        // A number too large for a double: the parser names no place, the key being read does.
        const std::string path = frames.empty() ? std::string() : ChildPath(frames.back());
        // In {"a": [1, 1e999]} the first element moved the index to 1, so the error names "a[1]".
        // The path is empty when the file is a single number.
        throw PlanError((path.empty() ? std::string("a number") : path) +
                        ": the number is out of range of a double");
    }
}

std::string JsonTypeName(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::object: return "an object";
        case nlohmann::json::value_t::array: return "a list";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::boolean: return "true or false";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return "a number";
        default: return "a value";
    }
}

std::string PlanNumberText(double value) {
    // A stream's default precision is six significant digits, so 0.25 stays "0.25" but 1234567
    // becomes "1.23457e+06".
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace dp
