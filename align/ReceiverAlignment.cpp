// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/ReceiverAlignment.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "align/KeyingGuard.h"
#include "align/MedianReading.h"
#include "align/RunSupport.h"
#include "align/TuningSearch.h"
#include "data/BandPlan.h"
#include "data/Buffers.h"
#include "instr/AudioAnalyzer.h"
#include "instr/SignalGenerator.h"
#include "link/Command.h"
#include "link/TestModes.h"

namespace dp {
namespace {

using Clock = RunClock;
using std::chrono::milliseconds;

constexpr std::uint8_t kSubTuningValue = 0x20;  // the Rx Tuning page's value record: 2 bytes
// The data byte of the bandwidth record: which of the two channel widths SQL's next fields are
// measured under.
constexpr std::uint8_t kWide = 0x00;
constexpr std::uint8_t kNarrow = 0xFF;
// Each field is a little-endian 16-bit value in ParamImage; field addresses are computed from this
// width.
constexpr int kFieldBytes = 2;
constexpr const char* kTuningField = "Adjust";
// The receiver modes do not transmit: no stretch needs limiting, no rest.
constexpr KeyingLimits kReceiverLimits{milliseconds(24LL * 3600 * 1000), milliseconds(0)};

// The position of a name is also the field's place within a point's entry, since MeasureField
// turns the index into an address. Reordering the names would therefore move the values written. A
// table other than SQL and RSSI is given the single tuning field.
std::vector<std::string> TableFields(TableId id) {
    if (id == TableId::Sql) return {kSqlFields.begin(), kSqlFields.end()};
    if (id == TableId::Rssi) return {kRssiFields.begin(), kRssiFields.end()};
    return {kTuningField};
}

// One frequency point of the table, with the page's side for its band.
struct PointWork : TablePoint {
    // The data byte of the side record: 1 for the right side, 0 otherwise.
    std::uint8_t side = 0;
};

// What the SQL/RSSI and Rx Tuning runs share: the points, the records with their time and bytes
// counted, the guard, the failure texts.
class ReceiverRun {
public:
    // Most arguments are kept as references, so they must outlive the run. The guard gets the
    // generator as well as the radio, because letting go at the end concerns both.
    ReceiverRun(Radio& radio, SignalGenerator& generator, TableId table, std::uint8_t mode,
                const GeneratorPlan& generatorPlan, const ReceiverSelection& selection,
                AlignProgress& progress, const AlignStop& stop)
        : radio_(radio),
          generator_(generator),
          table_(table),
          mode_(mode),
          generatorPlan_(generatorPlan),
          selection_(selection),
          progress_(progress),
          stop_(stop),
          guard_(radio, mode, kReceiverLimits, stop, &generator) {}

protected:
    // A band must pass both the user's selection and the run's own condition. The condition lets a
    // run drop bands it has nothing to measure in before the points are counted for the progress.
    std::vector<PointWork> Points(const std::function<bool(const std::string&)>& bandWanted) const {
        const auto wanted = [&](const std::string& band) {
            return Selected(selection_.bands, band) && bandWanted(band);
        };
        std::vector<PointWork> points;
        for (const TablePoint& point : TablePoints(radio_.data.FreqBlock, table_, wanted)) {
            // The page's side: right for the two right-hand receiver bands.
            const std::uint8_t side = IsRightSideBand(point.where.bandIndex) ? 1 : 0;
            points.push_back({point, side});
        }
        return points;
    }

    // Counts the record's time and bytes whatever its status, and returns the status unjudged: the
    // callers decide when a failure ends the run. dataBytes is the record's payload, such as 4 for
    // a frequency and 1 for a side.
    LinkStatusCode Timed(const std::function<LinkStatusCode()>& send, int dataBytes) {
        const auto start = Clock::now();
        const LinkStatusCode status = send();
        CountRecord(run_.times, Since(start), dataBytes);
        return status;
    }
    LinkStatusCode SendFreq(const PointWork& point) {
        return Timed([&] { return SendFreqRecord(radio_, mode_, point.freqOffset); }, 4);
    }
    LinkStatusCode SendSide(const PointWork& point) {
        return Timed([&] { return SendSideRecord(radio_, mode_, point.side); }, 1);
    }
    LinkStatusCode SendTestStart() {
        return Timed([&] { return SendTestRecord(radio_, mode_, kTestStart); }, 1);
    }

    // The test end record, then the generator's output off: what lies between two points.
    void EndTest(const PointWork& point) {
        // LinkFailed throws, so the generator's output is not switched off here when the end
        // record fails; that is left to the release in Finish.
        if (!EndCounted(guard_, run_.times))
            LinkFailed("The test end record was not acknowledged", point);
        Generator([&] { generator_.SetOutput(false); });
    }

    // A generator setting, its time counted.
    void Generator(const std::function<void()>& setting) {
        // The time goes to the meter set-up total, apart from the records and the readings, so
        // every generator setting whose time should count has to pass through here.
        const auto start = Clock::now();
        setting();
        run_.times.meterSetup += Since(start);
    }
    // `band` belongs to the caller and remembers the band whose loss was last set. The loss is
    // looked up only when the band changes, and before the callers set a level at the new point.
    void GeneratorAt(const PointWork& point, std::string& band) {
        if (point.where.band != band) {
            band = point.where.band;
            generator_.SetLossDb(ReceiverLossDb(generatorPlan_.loss, band));
        }
        Generator([&] { generator_.SetFrequency(point.hz); });
    }

    // Waits, ending the run when a stop comes first.
    void Wait(milliseconds duration) { WaitCounted(stop_, duration, run_.times); }

    // Always throws, which lets callers go on without a return after it. The status keeps its
    // default where the caller has none to report, as in EndTest.
    [[noreturn]] void LinkFailed(const std::string& what, const PointWork& point,
                                 LinkStatusCode status = kLinkOk) {
        ThrowLinkFailure(what, point.where, radio_.link, status);
    }
    // The qualification is needed: inside the class the plain name would find this member and call
    // itself without end.
    void CheckStop() const { dp::CheckStop(stop_); }

    AlignRow Row(const PointWork& point, const std::string& field) const {
        return RowAt(point.where, field);
    }
    // Rows are stored one by one as values are found, so a run that ends early still returns those
    // finished before it.
    void Found(const AlignRow& row) {
        run_.rows.push_back(row);
        progress_.ValueFound(row);
    }

    // Runs `body` and fills in how the run ended; the field being measured keeps its old value,
    // the radio is let go and the generator switched off.
    AlignRun Finish(const std::function<void()>& body) {
        const auto begin = Clock::now();
        NoteEnding(run_, stop_, body);
        // Still set only when the body ended between taking a field up and storing its result. The
        // image may then hold a trial value, as in the tuning search, and the old one is put back.
        if (measuring_)
            WriteLE(radio_.data.ParamImage, measuring_->first, kFieldBytes, measuring_->second);
        guard_.Release();
        // Asked after the release, so that it tells how the generator was left and not how it
        // stood during the run.
        run_.generatorMayBeOnAt = guard_.GeneratorMayBeOnAt();
        // An earlier failure text is kept, since it names what ended the run; this one is used
        // only when there is none.
        if (!radio_.link.OutstandingStarts.empty() && run_.failure.empty())
            run_.failure = "the radio did not acknowledge the test end record: it may still be " +
                           std::string("in the ") + ModeName() + " test mode";
        // Summarizes the rows collected so far, also after a stop or a failure, with the time of
        // the whole run including the release.
        run_.summary = Summarize(run_.rows, Since(begin));
        return run_;
    }
    const char* ModeName() const { return mode_ == kModeRxTuning ? "Rx Tuning" : "Sql/Rssi"; }

    Radio& radio_;
    SignalGenerator& generator_;
    const TableId table_;
    const std::uint8_t mode_;
    const GeneratorPlan& generatorPlan_;
    const ReceiverSelection& selection_;
    AlignProgress& progress_;
    const AlignStop& stop_;
    // Told of each test start through Started and asked by Keyed whether the mode is on; Finish
    // releases it however the body ended.
    KeyingGuard guard_;
    AlignRun run_;
    // The field whose value is being measured (address, old value), put back on a failure.
    std::optional<std::pair<std::uint16_t, std::uint32_t>> measuring_;
};

// Measures the SQL or RSSI fields: the generator gives each field's planned level, the radio is
// polled for its own reading, and the settled reading becomes the stored value. Nothing is
// searched; a field needs one level and a few readings.
class ThresholdRun : public ReceiverRun {
public:
    ThresholdRun(Radio& radio, SignalGenerator& generator, const ThresholdPlan& plan,
                 const GeneratorPlan& generatorPlan, const ReceiverSelection& selection,
                 AlignProgress& progress, const AlignStop& stop)
        : ReceiverRun(radio, generator, plan.table, kModeSqlRssi, generatorPlan, selection,
                      progress, stop),
          plan_(plan) {}

    AlignRun Run() {
        return Finish([&] {
            const std::vector<std::string> fields = TableFields(table_);
            // A field is measured only when it is selected and the plan has a level for it in this
            // band. The index is kept beside the level because it decides both the address and the
            // bandwidth.
            const auto fieldsOf = [&](const std::string& band) {
                std::vector<std::pair<int, double>> wanted;  // (field index, level)
                for (std::size_t i = 0; i < fields.size(); ++i)
                    if (Selected(selection_.fields, fields[i]))
                        if (auto dbm = plan_.LevelDbm(band, fields[i]))
                            wanted.emplace_back(static_cast<int>(i), *dbm);
                return wanted;
            };
            // A band without a field to measure is left out entirely, so no point is announced or
            // keyed for nothing.
            const std::vector<PointWork> points =
                Points([&](const std::string& band) { return !fieldsOf(band).empty(); });
            int values = 0;
            // Counted per point because bands can differ in their fields: two points with four
            // fields and one with two make ten values.
            for (const PointWork& point : points)
                values += static_cast<int>(fieldsOf(point.where.band).size());
            progress_.Planned(static_cast<int>(points.size()), values);
            std::string band;
            for (std::size_t i = 0; i < points.size(); ++i) {
                CheckStop();
                progress_.PointStarted(points[i].where, static_cast<int>(i),
                                       static_cast<int>(points.size()));
                GeneratorAt(points[i], band);
                AlignPoint(points[i], fieldsOf(points[i].where.band));
            }
        });
    }

private:
    // SQL's W fields (0, 1) and N fields (2, 3) are measured under their own bandwidth record;
    // RSSI has none.
    static std::optional<std::uint8_t> BandwidthOf(TableId table, int field) {
        // An absent bandwidth also compares equal to another absent one, which puts all RSSI
        // fields into a single group in AlignPoint.
        if (table != TableId::Sql) return std::nullopt;
        return field < 2 ? kWide : kNarrow;
    }

    // The narrow fields first: the radio keeps the last bandwidth record, and RSSI, which has
    // none of its own, is then measured on the wide channel whether SQL ran before it or not.
    void AlignPoint(const PointWork& point, const std::vector<std::pair<int, double>>& fields) {
        std::vector<std::pair<int, double>> ordered = fields;
        // With all four SQL fields the order 0, 1, 2, 3 becomes 2, 3, 0, 1. The partition is
        // stable, so fields of one width keep their order; for RSSI nothing moves.
        std::stable_partition(ordered.begin(), ordered.end(), [&](const auto& field) {
            return BandwidthOf(table_, field.first) == kNarrow;
        });
        std::size_t next = 0;
        // One pass per bandwidth: start the test, measure the fields that share it, end the test.
        // Full SQL takes two passes at a point, RSSI one. The inner loop measures at least the
        // field that chose the bandwidth, so the outer loop always advances.
        while (next < ordered.size()) {
            const std::optional<std::uint8_t> bandwidth = BandwidthOf(table_, ordered[next].first);
            Key(point, bandwidth);
            for (; next < ordered.size() && BandwidthOf(table_, ordered[next].first) == bandwidth;
                 ++next)
                MeasureField(point, ordered[next].first, ordered[next].second);
            EndTest(point);
        }
    }

    // The page's Auto start: frequency; then, when that went through, side, bandwidth (SQL)
    // and test start without a check between them; the mode is on when the start went through.
    void Key(const PointWork& point, std::optional<std::uint8_t> bandwidth) {
        CheckStop();
        // Checked before anything else is sent: at this moment the test has not been started, so
        // the run can end without a mode to leave.
        if (const LinkStatusCode freq = SendFreq(point); freq != kLinkOk)
            LinkFailed("Auto start (frequency record) failed", point, freq);
        SendSide(point);
        if (bandwidth) Timed([&] { return SendBandwidthRecord(radio_, mode_, *bandwidth); }, 1);
        const LinkStatusCode start = SendTestStart();
        // Told before the status is judged, so that the guard knows of the start attempt when
        // LinkFailed throws and Finish releases it.
        guard_.Started();
        if (start != kLinkOk || !guard_.Keyed()) LinkFailed("Auto start failed", point, start);
    }

    void MeasureField(const PointWork& point, int field, double levelDbm) {
        const std::vector<std::string> names = TableFields(table_);
        // Field 3 of an entry lies 2 * 3 = 6 bytes after its start.
        const auto address = static_cast<std::uint16_t>(point.entry + kFieldBytes * field);
        const std::uint32_t old = ReadLE(radio_.data.ParamImage, address, kFieldBytes);
        measuring_ = {address, old};
        CheckStop();
        Generator([&] { generator_.SetLevelDbm(levelDbm); });
        // The level is set first, so the output comes on at this field's level. EndTest switches
        // it off, so it comes on again for the first field of each group and stays on for the
        // rest.
        if (!generator_.OutputOn()) Generator([&] { generator_.SetOutput(true); });
        const std::uint8_t query = table_ == TableId::Sql ? kSubSqlReading : kSubRssiReading;
        std::vector<std::optional<std::uint16_t>> readings;
        for (int n = 0; n < plan_.readings; ++n) {
            // The first wait lets the new level settle; the later ones only space the polls.
            Wait(n == 0 ? plan_.settle : plan_.interval);
            const std::optional<MeasurementReply> reply = Query(query);
            // No reply at all ends the run, unlike a reply without a value, which is recorded
            // below as an empty reading.
            if (!reply)
                throw RunFailure{std::string("The radio did not answer the ") + TableName(table_) +
                                 " reading query at " + point.where.table + " " + point.where.band +
                                 " point " + std::to_string(point.where.point) + " (" +
                                 names[field] + ")"};
            // An acknowledged reply carries no reading to use. It still takes a place in the list,
            // so it uses up one of the plan's readings and appears in the row's count.
            readings.push_back(reply->acknowledged ? std::nullopt
                                                   : std::optional<std::uint16_t>(reply->value));
            if (!reply->acknowledged)
                progress_.Reading(point.where, names[field], levelDbm, reply->value, reply->value);
            // Ends the polling early once the latest readings agree within the allowed spread;
            // otherwise it runs to the plan's number of readings.
            if (LastThreeAgree(readings, plan_.maxSpread)) break;
        }
        const ReadingsOutcome outcome =
            SettledReadings(readings, plan_.maxSpread, kThresholdHighest);
        // Without a settled value the image is not touched, so the old value stays in force.
        if (outcome.value) WriteLE(radio_.data.ParamImage, address, kFieldBytes, *outcome.value);
        // From here the field is finished, and a later failure must not put its old value back.
        measuring_.reset();

        AlignRow row = Row(point, names[field]);
        row.target = levelDbm;
        row.tolerance = plan_.maxSpread;
        row.oldValue = old;
        // Without a settled value the row shows the old value as the new one, with the flag
        // telling why; the median is reported separately.
        row.newValue = outcome.value.value_or(old);
        row.measured = outcome.median;
        row.readings = static_cast<int>(readings.size());
        row.flag = ReadingFlagName(outcome.flag);
        row.address = address;
        row.valueBytes = kFieldBytes;
        Found(row);
    }

    // The page's poll, under the exchange lock so that a signal's end record never interleaves.
    std::optional<MeasurementReply> Query(std::uint8_t sub) {
        const auto start = Clock::now();
        const std::optional<MeasurementReply> reply = QueryRadioMeasurement(radio_, mode_, sub);
        // A query is a reading: its time, wire included, counts there and not as a record's.
        run_.times.reading += Since(start);
        return reply;
    }

    const ThresholdPlan& plan_;
};

// Finds each point's tuning value by trying values live in the radio and reading the SINAD on the
// audio analyzer. One test start serves the whole search at a point; only the value record is sent
// again between readings.
class RxTuningRun : public ReceiverRun {
public:
    RxTuningRun(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                const ReceiverSelection& selection, const StartHistory& history,
                AlignProgress& progress, const AlignStop& stop)
        : ReceiverRun(radio, generator, TableId::RxTuning, kModeRxTuning, generatorPlan, selection,
                      progress, stop),
          audio_(audio),
          plan_(plan),
          history_(history) {}

    AlignRun Run() {
        return Finish([&] {
            // The table has just one field, so the field selection either keeps all points of the
            // wanted bands or none. That is also why points and values are planned as the same
            // number.
            const std::vector<PointWork> points = Points(
                [&](const std::string&) { return Selected(selection_.fields, kTuningField); });
            progress_.Planned(static_cast<int>(points.size()), static_cast<int>(points.size()));
            // Returns after the plan is announced but before the generator is touched.
            if (points.empty()) return;
            Generator([&] { generator_.Setup(); });
            std::string band;
            std::optional<int> lastResult;    // this band's last result that is not flagged
            std::optional<int> storedOfLast;  // the stored value at its point, before
            for (std::size_t i = 0; i < points.size(); ++i) {
                CheckStop();
                const PointWork& point = points[i];
                // Has to come before GeneratorAt, which updates `band`: after it the change could
                // no longer be seen, and the first point of a band would start from the previous
                // band's result.
                if (point.where.band != band) {
                    lastResult.reset();
                    storedOfLast.reset();
                }
                progress_.PointStarted(point.where, static_cast<int>(i),
                                       static_cast<int>(points.size()));
                GeneratorAt(point, band);
                Generator([&] { generator_.SetLevelDbm(plan_.levelDbm); });
                // Read before AlignPoint, which writes its trial values and its result over the
                // same two bytes.
                const auto stored =
                    static_cast<int>(ReadLE(radio_.data.ParamImage, point.entry, kFieldBytes));
                // A flagged result says little of where the next peak lies: it does not lead.
                if (const std::optional<int> value = AlignPoint(point, lastResult, storedOfLast)) {
                    lastResult = value;
                    storedOfLast = stored;
                }
            }
        });
    }

private:
    // Only the address is passed: the value sent is the one in ParamImage, so the image has to be
    // written before this is called.
    LinkStatusCode SendValue(std::uint16_t address) {
        return Timed(
            [&] { return SendImageRecord(radio_, mode_, kSubTuningValue, kFieldBytes, address); },
            kFieldBytes);
    }

    // The page's Test: frequency, side, value and test start, one after the other without a
    // check between them; the mode is on when the start went through.
    void Key(const PointWork& point) {
        CheckStop();
        const LinkStatusCode freq = SendFreq(point);
        const LinkStatusCode side = SendSide(point);
        const LinkStatusCode value = SendValue(point.entry);
        const LinkStatusCode start = SendTestStart();
        // The statuses are kept and judged only after all four records went out. The guard is told
        // first, so a failure in any of them is thrown with the start already known to it. The
        // start's own status is judged before the others.
        guard_.Started();
        if (start != kLinkOk || !guard_.Keyed())
            LinkFailed("Test (test start record) failed", point, start);
        if (freq != kLinkOk) LinkFailed("Test (frequency record) failed", point, freq);
        if (side != kLinkOk) LinkFailed("Test (side record) failed", point, side);
        if (value != kLinkOk) LinkFailed("Test (value record) failed", point, value);
    }

    // The value found, or nullopt when it is flagged.
    std::optional<int> AlignPoint(const PointWork& point, std::optional<int> lastResult,
                                  std::optional<int> storedOfLast) {
        const std::uint16_t address = point.entry;
        const std::uint32_t old = ReadLE(radio_.data.ParamImage, address, kFieldBytes);
        measuring_ = {address, old};
        TuningGoal goal;
        goal.window = plan_.window;
        goal.maxReadings = plan_.maxReadings;
        goal.minSinadDb = plan_.minSinadDb;
        goal.highest = kRxTuningHighest;
        const std::string& band = point.where.band;
        // The history's own value, without this radio's offset. It is kept for the end of the
        // method, where the result is compared with it.
        const std::optional<double> fromLine =
            history_.Find(TableId::RxTuning, band, point.where.point, kTuningField);
        // The history leads where it has this point. Otherwise the start comes from the band's
        // last unflagged result, the stored value there and the stored value here.
        const int start = StartFromHistory(history_, offsets_, TableId::RxTuning, band,
                                           point.where.point, kTuningField, 0, kRxTuningHighest)
                              .value_or(TuningStart(lastResult, storedOfLast, static_cast<int>(old),
                                                    kRxTuningHighest));

        // Key sends the value from the image, so the start must already be in it.
        WriteLE(radio_.data.ParamImage, address, kFieldBytes, static_cast<std::uint32_t>(start));
        Generator([&] { generator_.SetOutput(true); });
        Key(point);
        // The value the radio currently holds. Key has just sent the start, so a first reading at
        // the start sends no second value record.
        int live = start;
        const MeasureSinad measure = [&](int value) {
            // Called for every reading, so a stop takes effect within the search; the exception
            // leaves measuring_ set and Finish restores the old value.
            CheckStop();
            if (value != live) {
                WriteLE(radio_.data.ParamImage, address, kFieldBytes,
                        static_cast<std::uint32_t>(value));
                if (const LinkStatusCode sent = SendValue(address); sent != kLinkOk)
                    LinkFailed("The value record failed", point, sent);
                live = value;
            }
            // Waits even when the value is unchanged, which gives the first reading after the test
            // start its settling time too.
            Wait(plan_.settle);
            const auto reading = Clock::now();
            const double sinad = audio_.ReadSinadDb();
            run_.times.reading += Since(reading);
            progress_.Reading(point.where, kTuningField, plan_.minSinadDb,
                              static_cast<std::uint32_t>(value), sinad);
            return sinad;
        };
        const TuningOutcome outcome = SearchTuning(goal, start, measure);
        // Too little SINAD anywhere says more of the set-up (no signal, a wrong cable) than of
        // the unit: the point keeps its value, flagged.
        const std::uint32_t found = outcome.weak ? old : static_cast<std::uint32_t>(outcome.value);
        // The last value tried need not be the one chosen, so the image is written again. A weak
        // outcome puts the old value back: with 900 stored and 950 tried, 900 remains.
        WriteLE(radio_.data.ParamImage, address, kFieldBytes, found);
        measuring_.reset();
        EndTest(point);

        AlignRow row = Row(point, kTuningField);
        // In this table's rows the target is the least SINAD asked for and the tolerance is the
        // search window, not a wanted value and its allowed error.
        row.target = plan_.minSinadDb;
        row.tolerance = plan_.window;
        row.oldValue = old;
        row.newValue = found;
        row.measured = outcome.sinadDb;
        row.readings = outcome.readings;
        row.flag = outcome.Flag();
        row.address = address;
        row.valueBytes = kFieldBytes;
        Found(row);
        // Stops here before the offsets are updated, so a flagged result influences neither the
        // history's later starts nor the next point's.
        if (row.Flagged()) return std::nullopt;
        if (fromLine) offsets_.Found(band, kTuningField, outcome.value, *fromLine);
        return outcome.value;
    }

    AudioAnalyzer& audio_;
    const RxTuningPlan& plan_;
    const StartHistory& history_;
    // Collects how far this radio's results lie from the history's. It lives as long as the run,
    // so each unflagged point that the history holds can improve the starts of those after it.
    HistoryOffsets offsets_;
};

}  // namespace

// Returns a text for the first unknown name, bands before fields, and nullopt when all are known.
// An empty selection names nothing and passes.
std::optional<std::string> CheckReceiverSelection(const std::vector<TableId>& tables,
                                                  const ReceiverSelection& selection) {
    for (const std::string& band : selection.bands) {
        bool found = false;
        // One table having points in the band is enough; the others need not know it.
        for (const TableId id : tables) found |= IsBandWithPoints(id, band);
        if (!found) return "no band \"" + band + "\" in the receiver's tables";
    }
    for (const std::string& field : selection.fields) {
        bool found = false;
        std::string names;
        for (const TableId id : tables)
            for (const std::string& name : TableFields(id)) {
                found |= field == name;
                // The known names are gathered during the search for use in the message. For the
                // tuning table alone, an unknown field X gives: no field "X" (Adjust).
                names += (names.empty() ? "" : ", ") + name;
            }
        if (!found) return "no field \"" + field + "\" (" + names + ")";
    }
    return std::nullopt;
}

AlignRun AlignThresholds(Radio& radio, SignalGenerator& generator, const ThresholdPlan& plan,
                         const GeneratorPlan& generatorPlan, const ReceiverSelection& selection,
                         AlignProgress& progress, const AlignStop& stop) {
    // The run object holds references to these arguments and is used up within the call; its guard
    // and results are not shared with another run.
    ThresholdRun run(radio, generator, plan, generatorPlan, selection, progress, stop);
    return run.Run();
}

AlignRun AlignRxTuning(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                       const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                       const ReceiverSelection& selection, AlignProgress& progress,
                       const AlignStop& stop) {
    // The empty history holds no point, so each start comes from the results and stored values.
    // The temporary lives until the call has returned, which covers the reference the run keeps to
    // it.
    return AlignRxTuning(radio, generator, audio, plan, generatorPlan, selection, StartHistory{},
                         progress, stop);
}

AlignRun AlignRxTuning(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                       const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                       const ReceiverSelection& selection, const StartHistory& history,
                       AlignProgress& progress, const AlignStop& stop) {
    RxTuningRun run(radio, generator, audio, plan, generatorPlan, selection, history, progress,
                    stop);
    return run.Run();
}

}  // namespace dp
