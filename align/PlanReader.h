// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading one object of the plan file with every key checked: a key the section does not know,
// a value of the wrong type or out of its range stops the parse with PlanError, whose text names
// the key by its path ("power.targets_w.450M.High: ..."). Each section of the plan reads its
// object through this, so that every section reports the same way.
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "instr/ScpiText.h"

namespace dp {

class PlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PlanReader {
public:
    // `path` is the object's key path ("" for the file's top level).
    PlanReader(const nlohmann::json& object, std::string path);

    const std::string& Path() const { return path_; }
    // The full path of `key` inside this object.
    std::string KeyPath(const std::string& key) const;
    // Throws for the first key not among `known`.
    void AllowOnly(std::initializer_list<const char*> known) const;
    bool Has(const std::string& key) const;
    std::vector<std::string> Keys() const;

    // A number in [lowest, highest] (lowestExcluded: above lowest); nullopt when absent.
    std::optional<double> Number(const std::string& key, double lowest, double highest,
                                 bool lowestExcluded = false) const;
    // A whole number in [lowest, highest].
    std::optional<long> Integer(const std::string& key, long lowest, long highest) const;
    std::optional<std::string> String(const std::string& key) const;
    std::optional<std::vector<std::string>> Strings(const std::string& key) const;
    // An instrument's SCPI text, refused unless it fits `rule` (see instr/ScpiText.h).
    std::optional<std::string> ScpiText(const std::string& key, const ScpiTextRule& rule) const;
    // A list of SCPI texts, one command each (set-up lines).
    std::optional<std::vector<std::string>> ScpiTexts(const std::string& key,
                                                      const ScpiTextRule& rule) const;
    std::optional<bool> Boolean(const std::string& key) const;
    // The object at `key`; nullopt when absent, PlanError when it is not an object.
    std::optional<PlanReader> Object(const std::string& key) const;

    // The value as it is (for sections that take a number or an object).
    const nlohmann::json& Value(const std::string& key) const;
    // PlanError "<path of key>: <what>".
    [[noreturn]] void Fail(const std::string& key, const std::string& what) const;

private:
    const nlohmann::json* object_;
    std::string path_;
};

// Parses JSON with comments as the station's files are written: a key given twice in one object
// is refused (the second would silently win) and a syntax error keeps its line and column.
// Throws PlanError "<key path>: given twice" or "bad JSON at line L, column C: ...".
nlohmann::json ParseCommentedJson(const std::string& text);

// "a number", "a string", ...: how the plan's errors name what they found.
std::string JsonTypeName(const nlohmann::json& value);
// A number as the errors write it: "2000", "0.25".
std::string PlanNumberText(double value);

}  // namespace dp
