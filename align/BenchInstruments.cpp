// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/BenchInstruments.h"

#include <map>

#include "align/PlanReader.h"

namespace dp {
namespace {

// One connection's texts: the common ones of the first role on it, each role's own from its
// section.
void AddRoleTexts(ScpiProfile& merged, const ScpiProfile& own, const char* role) {
    const std::string name = role;
    if (name == "meter") {
        merged.meterSetup = own.meterSetup;
        merged.meterFrequency = own.meterFrequency;
        merged.meterRead = own.meterRead;
        merged.meterUnit = own.meterUnit;
    } else if (name == "generator") {
        merged.generatorSetup = own.generatorSetup;
        merged.generatorFrequency = own.generatorFrequency;
        merged.generatorLevel = own.generatorLevel;
        merged.generatorLevelQuery = own.generatorLevelQuery;
        merged.generatorOn = own.generatorOn;
        merged.generatorOff = own.generatorOff;
    } else {
        merged.audioSinad = own.audioSinad;
    }
}

struct RoleToConnect {
    const char* role;
    std::string url;
    const ScpiProfile* profile;
};

}  // namespace

std::vector<std::string> BenchInstruments::Describe() const {
    std::vector<std::string> lines;
    if (meter) lines.push_back("meter: " + meter->Device().Name());
    if (generator) lines.push_back("generator: " + generator->Device().Name());
    if (audio) lines.push_back("audio: " + audio->Device().Name());
    return lines;
}

void BenchInstruments::Abort() const noexcept {
    for (const std::shared_ptr<Instrument>& connection : connections) connection->Abort();
}

BenchInstruments ConnectInstruments(const InstrumentsPlan& plan, InstrumentRoles roles,
                                    std::shared_ptr<SerialTrace> trace) {
    std::vector<RoleToConnect> wanted;
    if (roles.meter) {
        if (!plan.meter)
            throw PlanError("instruments.meter: missing (this alignment reads a meter)");
        wanted.push_back({"meter", plan.meter->url, &plan.meter->profile});
    }
    if (roles.generator && plan.generator)
        wanted.push_back({"generator", plan.generator->url, &plan.generator->profile});
    if (roles.audio) {
        if (!plan.audio)
            throw PlanError("instruments.audio: missing (this alignment reads an audio analyzer)");
        wanted.push_back({"audio", plan.audio->url, &plan.audio->profile});
    }
    std::map<std::string, ScpiProfile> profiles;
    for (const RoleToConnect& role : wanted) {
        auto [at, added] = profiles.try_emplace(role.url, *role.profile);
        AddRoleTexts(at->second, *role.profile, role.role);
    }
    BenchInstruments bench;
    std::map<std::string, std::shared_ptr<Instrument>> byUrl;
    // Every connection made and every role's identity checked before anything else is sent: a
    // wrong instrument at a URL gets nothing but the identity query.
    for (const RoleToConnect& role : wanted) {
        std::shared_ptr<Instrument>& connection = byUrl[role.url];
        if (!connection) {
            connection = Instrument::Connect(role.url, profiles.at(role.url), trace);
            bench.connections.push_back(connection);
        }
        // Each role's own expected identity: the connection was made with the first role's.
        const std::string& expected = role.profile->expectIdentity;
        if (!expected.empty() && connection->Identity().find(expected) == std::string::npos)
            connection->Fail(
                connection->Profile().identify,
                std::string("this is not the ") + role.role + " expected (\"" + expected + "\")");
    }
    for (const RoleToConnect& role : wanted) {
        const std::shared_ptr<Instrument>& connection = byUrl.at(role.url);
        const std::string name = role.role;
        if (name == "meter") {
            bench.meter = std::make_unique<PowerMeter>(connection);
            bench.meter->Setup();
        } else if (name == "generator") {
            bench.generator = std::make_unique<SignalGenerator>(connection, plan.generator->maxDbm);
            bench.generator->SetOutput(false);
        } else {
            bench.audio = std::make_unique<AudioAnalyzer>(connection);
        }
    }
    return bench;
}

}  // namespace dp
