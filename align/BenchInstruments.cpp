// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/BenchInstruments.h"

#include <map>

#include "align/PlanReader.h"

namespace dp {
namespace {

// One connection's texts: the common ones of the first role on it, each role's own from its
// section.
void AddRoleTexts(ScpiProfile& merged, const ScpiProfile& own, const char* role) {
    // Copied to a std::string so that == compares the text; two const char* would compare
    // addresses.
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
        merged.generatorFmTone = own.generatorFmTone;
        merged.generatorFmDeviation = own.generatorFmDeviation;
        merged.generatorFmOn = own.generatorFmOn;
        merged.generatorFmOff = own.generatorFmOff;
    } else {
        // Reached for the "audio" role, which serves both the analyzer and the modulation
        // wrappers, so the deviation and AF texts come along with the SINAD ones.
        merged.audioSinad = own.audioSinad;
        merged.audioRoute = own.audioRoute;
        merged.audioTone = own.audioTone;
        merged.audioLevel = own.audioLevel;
        merged.audioOn = own.audioOn;
        merged.audioOff = own.audioOff;
        merged.deviation = own.deviation;
        merged.afInput = own.afInput;
        merged.afLevel = own.afLevel;
    }
}

// One role to serve, not one connection: several entries may share a URL. `profile` points into
// the caller's plan, so an entry must not outlive it.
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
    // The analyzer and the modulation meter sit on the same audio connection, so that connection
    // gets one line even when both exist.
    if (modulation && !audio) lines.push_back("audio: " + modulation->Device().Name());
    return lines;
}

// Goes through `connections`, which holds each URL's instrument once, so one that serves several
// roles is aborted once.
void BenchInstruments::Abort() const noexcept {
    for (const std::shared_ptr<Instrument>& connection : connections) connection->Abort();
}

// Works in passes over `wanted`: collect the roles, merge the texts per URL, connect and check
// identities, then wrap and set up. A missing meter or audio section throws in the first pass,
// before any connection is made.
BenchInstruments ConnectInstruments(const InstrumentsPlan& plan, InstrumentRoles roles,
                                    std::shared_ptr<SerialTrace> trace) {
    std::vector<RoleToConnect> wanted;
    if (roles.meter) {
        if (!plan.meter)
            throw PlanError("instruments.meter: missing (this alignment reads a meter)");
        wanted.push_back({"meter", plan.meter->url, &plan.meter->profile});
    }
    // Unlike the meter and audio roles, a generator the plan lacks is skipped without an error;
    // bench.generator then stays null and callers must test for it.
    if (roles.generator && plan.generator)
        wanted.push_back({"generator", plan.generator->url, &plan.generator->profile});
    // Both roles use the plan's one audio section, so together they add a single entry.
    if (roles.audio || roles.modulation) {
        if (!plan.audio)
            throw PlanError(roles.audio
                                ? "instruments.audio: missing (this alignment reads an audio "
                                  "analyzer)"
                                : "instruments.audio: missing (this alignment reads its "
                                  "deviation or AF level meter)");
        wanted.push_back({"audio", plan.audio->url, &plan.audio->profile});
    }
    std::map<std::string, ScpiProfile> profiles;
    for (const RoleToConnect& role : wanted) {
        // Copies the whole profile only for the first role at a URL; later roles there overwrite
        // just their own texts. With meter and generator on one URL, the entry starts as the
        // meter's profile and then takes the generator's texts, while common ones such as
        // `identify` stay the meter's.
        auto [at, added] = profiles.try_emplace(role.url, *role.profile);
        AddRoleTexts(at->second, *role.profile, role.role);
    }
    // The deviation meter is tuned with the power meter's frequency text.
    if (roles.modulation && plan.audio && !roles.meter && plan.meter)
        profiles.at(plan.audio->url).meterFrequency = plan.meter->profile.meterFrequency;
    BenchInstruments bench;
    std::map<std::string, std::shared_ptr<Instrument>> byUrl;
    // Every connection made and every role's identity checked before anything else is sent: a
    // wrong instrument at a URL gets nothing but the identity query.
    for (const RoleToConnect& role : wanted) {
        // A new URL gets a null pointer here, and the reference lets the connection made below
        // land in the map, so the next role with that URL reuses it.
        std::shared_ptr<Instrument>& connection = byUrl[role.url];
        if (!connection) {
            connection = Instrument::Connect(role.url, profiles.at(role.url), trace);
            bench.connections.push_back(connection);
        }
        // Each role's own expected identity: the connection was made with the first role's.
        const std::string& expected = role.profile->expectIdentity;
        // A substring match, so the plan may give just part of the identity; an empty expectation
        // accepts whatever answers.
        if (!expected.empty() && connection->Identity().find(expected) == std::string::npos)
            connection->Fail(
                connection->Profile().identify,
                std::string("this is not the ") + role.role + " expected (\"" + expected + "\")");
    }
    for (const RoleToConnect& role : wanted) {
        // at() cannot miss: the pass above filled an entry for each wanted role.
        const std::shared_ptr<Instrument>& connection = byUrl.at(role.url);
        const std::string name = role.role;
        if (name == "meter") {
            bench.meter = std::make_unique<PowerMeter>(connection);
            bench.meter->Setup();
        } else if (name == "generator") {
            bench.generator = std::make_unique<SignalGenerator>(connection, plan.generator->maxDbm);
            // The output goes off before the bench is handed back, whatever state the generator
            // was left in.
            bench.generator->SetOutput(false);
        } else {
            // One "audio" entry may build the analyzer, the modulation pair or both, all sharing
            // this connection.
            if (roles.audio) bench.audio = std::make_unique<AudioAnalyzer>(connection);
            if (roles.modulation) {
                bench.modulation = std::make_unique<ModulationMeter>(connection);
                bench.audioGenerator = std::make_unique<AudioGenerator>(connection);
                bench.audioGenerator->SetOutput(false);
            }
        }
    }
    return bench;
}

}  // namespace dp
