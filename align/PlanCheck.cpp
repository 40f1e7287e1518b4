// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/PlanCheck.h"

#include <algorithm>
#include <cstdio>

#include "align/KeyingGuard.h"
#include "data/TableMap.h"

namespace dp {
namespace {

using std::chrono::milliseconds;

// What a run spends besides its waits, from the bench's figures at 9600 baud: a meter or
// SINAD reading, a radio query, the records that key a point.
constexpr milliseconds kReading{20};
// Charged once per reading in the threshold and modulation estimates, where the radio itself is
// asked for a value as well as or instead of an instrument.
constexpr milliseconds kQuery{15};
// Charged once per point in the power, tuning and threshold steps. ModulationStep charges it per
// keying instead, which for Signal Mod means several times at one point.
constexpr milliseconds kKeying{120};
// Readings a search takes on average without history (the bench's figures).
constexpr double kPowerReadings = 1.7;
// These means scale the expected time only. The worst-case keying warnings multiply by the plan's
// own maximum readings instead, so changing a mean here cannot raise or silence a warning.
constexpr double kTuningReadings = 8.0;
// ThresholdStep caps this by the plan's own number of readings, so a plan asking for 2 is
// estimated with 2.
constexpr double kThresholdReadings = 3.0;
constexpr double kModulationReadings = 1.6;
constexpr double kRxTestReadings = 2.0;
// An audio generator, meter or RF generator setting.
constexpr milliseconds kSetting{10};

// "%g" keeps six significant digits and drops trailing zeros, so 1.0 reads "1" and 0.2 reads
// "0.2". The result is for display and should not be parsed back where precision matters.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The first division is between integers and cuts the duration down to whole tenths of a second:
// 12345 ms gives 123, then 12.3, shown as "12.3 s". Dividing by 1000.0 at once would show more
// digits.
std::string Seconds(milliseconds duration) { return Number(duration.count() / 100 / 10.0) + " s"; }

// The bands of `table` with points and how many each has.
std::vector<std::pair<std::string, int>> BandsWithPoints(TableId table) {
    // The table keeps its bands and their point counts in two parallel lists, so one index has to
    // serve both. Bands without points are dropped here, which spares the callers a zero check.
    const BandTable& bands = CalibTable(table);
    std::vector<std::pair<std::string, int>> found;
    for (std::size_t i = 0; i < bands.bands.size(); ++i)
        if (bands.counts[i] > 0) found.emplace_back(bands.bands[i].name, bands.counts[i]);
    return found;
}

// Sums values and points over the bands to estimate the time, and remembers the largest number of
// levels in one band for the keying check. Warnings go straight into `review`, while the step
// itself is returned for the caller to append.
PlanStep PowerStep(const PowerPlan& power, const MeterPlan& meter, PlanReview& review) {
    PlanStep step{"power", {}, {}};
    int values = 0;
    int points = 0;
    int mostLevels = 0;
    for (const auto& [band, count] : BandsWithPoints(TableId::Power)) {
        std::string targets;
        int levels = 0;
        // Walking kPowerLevels rather than the target map keeps the text in alignment order; the
        // map would sort "High" before "Low".
        for (const char* level : kPowerLevels)
            if (auto watts = power.TargetW(band, level)) {
                targets += (targets.empty() ? "" : ", ") + std::string(level) + " " +
                           Number(*watts) + " W";
                ++levels;
            }
        // A band without targets still gets a line, so the reader sees it is left alone, but it
        // adds neither values nor points and therefore no time.
        if (levels == 0) {
            step.lines.push_back(band + ": not aligned (no targets)");
            continue;
        }
        step.lines.push_back(band + ": " + std::to_string(count) + " points, " + targets +
                             ", loss " + Number(meter.loss.For(band)) + " dB");
        // Each level is a value to set at every point of the band: 4 levels at 5 points make 20.
        values += levels * count;
        points += count;
        mostLevels = std::max(mostLevels, levels);
    }
    step.lines.push_back(std::to_string(values) + " levels within " + Number(power.toleranceDb) +
                         " dB, at most " + std::to_string(power.maxReadings) +
                         " readings each, settling " + std::to_string(meter.settle.count()) +
                         " ms");
    // Every reading waits for the level to settle first, so with the default 100 ms a reading
    // costs 120 ms.
    const milliseconds perReading = meter.settle + kReading;
    // With 20 values at 5 points and 120 ms per reading this is 20 * 1.7 * 120 = 4080 ms, plus 5 *
    // 120 ms of keying, 4680 ms in all. The cast is needed because the mean makes the product a
    // double, which milliseconds does not take implicitly.
    step.expected = milliseconds(static_cast<long>(values * kPowerReadings * perReading.count())) +
                    points * kKeying;
    // A point whose levels all take their most readings is keyed this long.
    const milliseconds worstPoint = mostLevels * power.maxReadings * perReading;
    // With four levels, 8 readings and a settling time of 700 ms the worst point takes 4 * 8 * 720
    // = 23040 ms, over the default 20000 ms, so the plan is warned about. Exactly the limit still
    // passes.
    if (worstPoint > power.maxKey)
        review.warnings.push_back(
            "power.max_key_s: " + Seconds(power.maxKey) + " is shorter than a point whose levels " +
            "take power.max_readings each (" + Seconds(worstPoint) + "): such a point rests " +
            "power.rest_s (" + Seconds(power.rest) + ") in between");
    // Equal times are reported too: the time-out has to exceed the settling time to stay quiet.
    if (meter.profile.timeout <= meter.settle)
        review.warnings.push_back(
            "instruments.meter.timeout_ms: " + std::to_string(meter.profile.timeout.count()) +
            " ms is not longer than its settle_ms");
    return step;
}

// Each point counts as one search here, so there are no fields or levels to multiply by. The
// caller must have found both the generator and the audio instrument, as both are taken by
// reference.
PlanStep TuningStep(const RxTuningPlan& tuning, const GeneratorPlan& generator,
                    const AudioPlan& audio, PlanReview& review) {
    PlanStep step{"rx_tuning", {}, {}};
    int points = 0;
    for (const auto& [band, count] : BandsWithPoints(TableId::RxTuning)) points += count;
    // One line stands for all bands together, so it shows the generator's default loss and not a
    // band's own.
    step.lines.push_back(std::to_string(points) + " points at " + Number(tuning.levelDbm) +
                         " dBm (+" + Number(generator.loss.defaultDb) + " dB loss), window " +
                         std::to_string(tuning.window) + ", at most " +
                         std::to_string(tuning.maxReadings) + " SINAD readings, settling " +
                         std::to_string(tuning.settle.count()) + " ms, weak below " +
                         Number(tuning.minSinadDb) + " dB");
    // At a settling time of 100 ms, 10 points cost 10 * 8 * 120 = 9600 ms of readings and 10 * 120
    // ms of keying, 10.8 s together.
    const milliseconds perReading = tuning.settle + kReading;
    step.expected = milliseconds(static_cast<long>(points * kTuningReadings * perReading.count())) +
                    points * kKeying;
    if (audio.profile.timeout <= tuning.settle)
        review.warnings.push_back(
            "instruments.audio.timeout_ms: " + std::to_string(audio.profile.timeout.count()) +
            " ms is not longer than rx_tuning.settle_ms");
    return step;
}

// Serves both the "sql" and the "rssi" section: plan.table picks the bands and field names, while
// `section` is just the name the step is listed under.
PlanStep ThresholdStep(const ThresholdPlan& plan, const char* section) {
    PlanStep step{section, {}, {}};
    int fields = 0;
    int points = 0;
    const BandTable& table = CalibTable(plan.table);
    for (std::size_t i = 0; i < table.bands.size(); ++i) {
        if (table.counts[i] == 0) continue;
        const std::string band = table.bands[i].name;
        // Both arms build a vector of strings so that the conditional has a single type. The const
        // reference extends the temporary's life to the end of this pass of the loop; no reference
        // to it may be kept beyond that.
        const auto& names = plan.table == TableId::Sql
                                ? std::vector<std::string>(kSqlFields.begin(), kSqlFields.end())
                                : std::vector<std::string>(kRssiFields.begin(), kRssiFields.end());
        std::string levels;
        int here = 0;
        for (const std::string& field : names)
            if (auto dbm = plan.LevelDbm(band, field)) {
                levels += (levels.empty() ? "" : ", ") + field + " " + Number(*dbm) + " dBm";
                ++here;
            }
        // Unlike the power and modulation steps, a band without levels is passed over without a
        // line.
        if (here == 0) continue;
        step.lines.push_back(band + ": " + std::to_string(table.counts[i]) + " points, " + levels);
        fields += here * table.counts[i];
        points += table.counts[i];
    }
    step.lines.push_back(std::to_string(fields) + " fields, settling " +
                         std::to_string(plan.settle.count()) + " ms, up to " +
                         std::to_string(plan.readings) + " readings " +
                         std::to_string(plan.interval.count()) + " ms apart (three within " +
                         std::to_string(plan.maxSpread) + " counts end them)");
    // The explicit double lets an integer count be compared with the mean: 5 planned readings give
    // 3, 2 give 2.
    const double readings = std::min<double>(plan.readings, kThresholdReadings);
    // Settling is paid once per field, a query per reading, and the interval only between
    // readings, hence readings - 1, held at zero or more. For 10 fields at 5 points, 3 readings,
    // 100 ms settling and a 50 ms interval: 1000 + 450 + 1000 + 600 = 3050 ms.
    step.expected =
        fields * plan.settle +
        milliseconds(static_cast<long>(fields * readings * kQuery.count() +
                                       fields * std::max(readings - 1, 0.0) *
                                           static_cast<double>(plan.interval.count()))) +
        points * kKeying;
    return step;
}

// One modulation table's section as the check tells it, with the keys it is named by.
struct ModulationSection {
    // Lets ModulationStep and ReviewAgainstLimits treat the four modulation tables alike. The
    // strings are the plan file's own keys, so that warnings name what the user has to edit.
    TableId table;
    const char* section;
    const char* targetsKey;
    const char* unit;
    // This and `search` refer into the Plan the section was made from, so a section must not
    // outlive that plan.
    const ModulationTargets& targets;
    const ModulationSearch& search;
};

std::string Khz(double khz) { return Number(khz) + " kHz"; }

std::string Input(const char* name, const AudioInput& input) {
    return std::string(name) + " " + Number(input.mv) + " mV at " + Number(input.hz) + " Hz";
}

// The time the transmitter stays keyed at a point whose values all take max_readings, as the
// alignment keys it: Tx Mod and Tone Mod once for the point, Signal Mod once per signal.
milliseconds LongestKeyed(TableId table, int fields, const ModulationSearch& search) {
    // With 8 readings and 100 ms settling a value takes 8 * 135 = 1080 ms. Three fields of Tx Mod
    // then stay keyed for 3240 ms, but Signal Mod for 1080 ms however many signals it has, since
    // it releases between them.
    const milliseconds perValue = search.maxReadings * (search.settle + kReading + kQuery);
    return table == TableId::SignalMod ? perValue : fields * perValue;
}

// `m` carries what the four tables share; `plan` is needed for the table's own inputs, the
// instruments and the power section's keying limits. Values, points and keyings are counted apart
// because each is charged a different time.
PlanStep ModulationStep(const ModulationSection& m, const Plan& plan, PlanReview& review) {
    PlanStep step{m.section, {}, {}};
    const BandTable& table = CalibTable(m.table);
    int values = 0;
    int points = 0;
    int keyings = 0;
    int mostFields = 0;
    const std::vector<std::string> names = ModulationFields(m.table);
    for (std::size_t i = 0; i < table.bands.size(); ++i) {
        if (table.counts[i] == 0) continue;
        const std::string band = table.bands[i].name;
        std::string targets;
        int here = 0;
        for (const std::string& field : names)
            if (auto target = m.targets.For(band, field)) {
                targets +=
                    (targets.empty() ? "" : ", ") + field + " " + Number(*target) + " " + m.unit;
                ++here;
            }
        const std::string count =
            std::to_string(table.counts[i]) + (table.counts[i] == 1 ? " point" : " points");
        if (here == 0) {
            step.lines.push_back(band + ": not aligned (no targets)");
            continue;
        }
        step.lines.push_back(band + ": " + count + ", " + targets);
        values += here * table.counts[i];
        points += table.counts[i];
        // Two signals at 5 points of Signal Mod are 10 keyings; for the other tables the fields of
        // a point share one, making 5.
        keyings += (m.table == TableId::SignalMod ? here : 1) * table.counts[i];
        // Keyed time is judged at the band with the most targets, as that is where a point lasts
        // longest.
        mostFields = std::max(mostFields, here);
    }
    // Reading plan.txMod unchecked relies on ModulationSections, which makes a TxMod section only
    // when txMod is set. The RxTest branch below relies on the same for rxTest.
    if (m.table == TableId::TxMod)
        step.lines.push_back("tones: " + Input("MOD", plan.txMod->modInput) + ", " +
                             Input("MIC", plan.txMod->micInput) + ", " +
                             Input("limit", plan.txMod->limitInput) +
                             "; MOD and MIC with the limit control at its highest");
    if (m.table == TableId::RxTest) {
        const RxTestPlan& rx = *plan.rxTest;
        // The step is described even when the plan has no generator; the loss then shows as 0.
        const double loss =
            plan.instruments.generator ? plan.instruments.generator->loss.defaultDb : 0.0;
        step.lines.push_back("the generator at each band's test frequency, " + Number(rx.levelDbm) +
                             " dBm (+" + Number(loss) + " dB loss), FM " + Number(rx.toneHz) +
                             " Hz at " + Khz(rx.deviationKhz) +
                             "; DISC at the discriminator, AUDIO at the speaker");
    }
    step.lines.push_back(std::to_string(values) + " values within " +
                         Number(m.search.tolerancePct) + " % of the target, at most " +
                         std::to_string(m.search.maxReadings) + " readings each, settling " +
                         std::to_string(m.search.settle.count()) + " ms");
    const double readings = m.table == TableId::RxTest ? kRxTestReadings : kModulationReadings;
    const milliseconds perReading = m.search.settle + kReading + kQuery;
    // For 20 values at 5 points of Tx Mod, settling 100 ms: 20 * 1.6 * 135 = 4320 ms of readings,
    // 5 * 120 ms of keying and 5 * 2 * 10 ms of settings, 5020 ms in all.
    step.expected = milliseconds(static_cast<long>(values * readings * perReading.count())) +
                    keyings * kKeying + points * 2 * kSetting;

    const std::string settleKey = std::string(m.section) + ".settle_ms";
    if (plan.instruments.audio && plan.instruments.audio->profile.timeout <= m.search.settle)
        review.warnings.push_back("instruments.audio.timeout_ms: " +
                                  std::to_string(plan.instruments.audio->profile.timeout.count()) +
                                  " ms is not longer than " + settleKey);
    // Rx Test is left out because there the generator feeds the receiver, and a section without
    // any target has no value to key for.
    if (m.table != TableId::RxTest && values > 0) {
        // The power section's keying limits hold for modulation as well. Without that section the
        // defaults of KeyingLimits apply, and the warning then says "the keying limit" instead of
        // naming a key the plan does not have.
        const KeyingLimits limits =
            plan.power ? KeyingLimits{plan.power->maxKey, plan.power->rest} : KeyingLimits{};
        const milliseconds longest = LongestKeyed(m.table, mostFields, m.search);
        const std::string keyed = plan.power ? "power.max_key_s" : "the keying limit";
        if (longest > limits.maxKey)
            review.warnings.push_back(
                std::string(m.section) + ".max_readings: a point whose values take " +
                std::to_string(m.search.maxReadings) + " readings each is keyed " +
                Seconds(longest) + ", longer than " + keyed + " (" + Seconds(limits.maxKey) +
                "): such a point rests " + Seconds(limits.rest) + " in between");
    }
    return step;
}

// The order here is the order in which the steps and their warnings appear. A section is added
// only when its part of the plan is present, which the code using the sections depends on.
std::vector<ModulationSection> ModulationSections(const Plan& plan) {
    std::vector<ModulationSection> sections;
    if (plan.txMod)
        sections.push_back({TableId::TxMod, "tx_mod", "deviation_khz", "kHz",
                            plan.txMod->deviationKhz, plan.txMod->search});
    if (plan.toneMod)
        sections.push_back({TableId::ToneMod, "tone_mod", "deviation_khz", "kHz",
                            plan.toneMod->deviationKhz, plan.toneMod->search});
    if (plan.signalMod)
        sections.push_back({TableId::SignalMod, "signal_mod", "deviation_khz", "kHz",
                            plan.signalMod->deviationKhz, plan.signalMod->search});
    if (plan.rxTest)
        sections.push_back(
            {TableId::RxTest, "rx_test", "af_mv", "mV", plan.rxTest->afMv, plan.rxTest->search});
    return sections;
}

}  // namespace

// The history step has a zero duration, so it does not alter the total.
milliseconds PlanReview::Expected() const {
    milliseconds total{0};
    for (const PlanStep& step : steps) total += step.expected;
    return total;
}

// Describes the plan without rejecting anything: doubts end up in `warnings`. Limits are not
// looked at here; ReviewAgainstLimits adds its warnings to the finished review.
PlanReview ReviewPlan(const Plan& plan) {
    PlanReview review;
    const InstrumentsPlan& instruments = plan.instruments;
    if (instruments.meter) review.instruments.push_back("meter: " + instruments.meter->url);
    if (instruments.generator)
        review.instruments.push_back("generator: " + instruments.generator->url + ", never above " +
                                     Number(instruments.generator->maxDbm) + " dBm");
    if (instruments.audio) review.instruments.push_back("audio: " + instruments.audio->url);
    // Power needs the meter and tuning needs both generator and audio; when one is missing the
    // step is left out without a warning. The step functions may write to review.warnings during
    // this call because the push goes to a different vector, review.steps.
    if (plan.power && instruments.meter)
        review.steps.push_back(PowerStep(*plan.power, *instruments.meter, review));
    if (plan.rxTuning && instruments.generator && instruments.audio)
        review.steps.push_back(
            TuningStep(*plan.rxTuning, *instruments.generator, *instruments.audio, review));
    if (plan.sql) review.steps.push_back(ThresholdStep(*plan.sql, "sql"));
    if (plan.rssi) review.steps.push_back(ThresholdStep(*plan.rssi, "rssi"));
    for (const ModulationSection& section : ModulationSections(plan))
        review.steps.push_back(ModulationStep(section, plan, review));
    if (plan.history.use) {
        // Both filters can apply at once: station "ST-3" and prefix "A24" give "the last 20
        // alignments of station ST-3 of serials A24... on other radios".
        std::string narrowed;
        if (!plan.history.station.empty()) narrowed += " of station " + plan.history.station;
        if (!plan.history.serialPrefix.empty())
            narrowed += " of serials " + plan.history.serialPrefix + "...";
        review.steps.push_back(
            {"history",
             {"each search starts from the middle of what the last " +
              std::to_string(plan.history.last) + " alignments" + narrowed +
              " on other radios set (at least " + std::to_string(kLeastHistory) + ")"},
             {}});
    }
    return review;
}

// Compares the plan's targets with the limits and appends a warning for each one outside its
// range. The plan stays unchanged, and earlier warnings in `review` are kept.
void ReviewAgainstLimits(const Plan& plan, const Limits& limits, PlanReview& review) {
    const std::string file = limits.file.empty() ? "the limits" : limits.file.string();
    if (plan.power)
        for (const auto& [band, count] : BandsWithPoints(TableId::Power))
            for (const char* level : kPowerLevels) {
                const std::optional<double> watts = plan.power->TargetW(band, level);
                const std::optional<LimitRange> range = limits.For("Power", band, level);
                // A level that is not aligned, or one the limits say nothing about, cannot be out
                // of range and is skipped.
                if (!watts || !range || range->Holds(*watts)) continue;
                // A band's own targets replace the default set as a whole, so the band's presence
                // alone decides which key the value came from.
                const std::string key = plan.power->bandTargets.count(band) ? band : "default";
                review.warnings.push_back("power.targets_w." + key + "." + level + ": " +
                                          Number(*watts) + " W at " + band + " is outside " + file +
                                          "'s range (" +
                                          (range->min ? Number(*range->min) : "open") + " to " +
                                          (range->max ? Number(*range->max) : "open") + " W)");
            }
    for (const ModulationSection& m : ModulationSections(plan)) {
        const BandTable& table = CalibTable(m.table);
        for (std::size_t i = 0; i < table.bands.size(); ++i) {
            if (table.counts[i] == 0) continue;
            const std::string band = table.bands[i].name;
            for (const std::string& field : ModulationFields(m.table)) {
                const std::optional<double> target = m.targets.For(band, field);
                const std::optional<LimitRange> range = limits.For(TableName(m.table), band, field);
                if (!target || !range || range->Holds(*target)) continue;
                const auto own = m.targets.bandTargets.find(band);
                // Here the key is chosen per field: if the band has an entry of its own that lacks
                // this field, the target is reported under "default", so the band's entry must be
                // searched for the field too.
                const std::string key =
                    own != m.targets.bandTargets.end() && own->second.count(field) ? band
                                                                                   : "default";
                review.warnings.push_back(
                    std::string(m.section) + "." + m.targetsKey + "." + key + "." + field + ": " +
                    Number(*target) + " " + m.unit + " at " + band + " is outside " + file +
                    "'s range (" + (range->min ? Number(*range->min) : "open") + " to " +
                    (range->max ? Number(*range->max) : "open") + " " + m.unit + ")");
            }
        }
    }
    if (plan.rxTuning) {
        // Despite its name this ends up as the highest of the bands' SINAD minimums, because one
        // min_sinad_db serves all bands. With minimums of 12 and 14 dB it becomes 14, and a plan
        // with 12 is warned about.
        double least = 0;
        bool any = false;
        for (const auto& [band, count] : BandsWithPoints(TableId::RxTuning))
            if (auto range = limits.For("Rx Tuning", band, "SINAD"); range && range->min) {
                // `any` marks the first minimum found, so that the initial 0 is not taken for a
                // limit; a negative minimum would otherwise be lost.
                least = any ? std::max(least, *range->min) : *range->min;
                any = true;
            }
        if (any && plan.rxTuning->minSinadDb < least)
            review.warnings.push_back(
                "rx_tuning.min_sinad_db: " + Number(plan.rxTuning->minSinadDb) +
                " dB keeps values that " + file + " fails (SINAD from " + Number(least) + " dB)");
    }
}

}  // namespace dp
