// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/Verification.h"

#include <algorithm>
#include <functional>

#include "align/KeyingGuard.h"
#include "align/MedianReading.h"
#include "align/RunSupport.h"
#include "data/BandPlan.h"
#include "data/Buffers.h"
#include "instr/AudioAnalyzer.h"
#include "instr/InstrumentError.h"
#include "instr/PowerMeter.h"
#include "instr/SignalGenerator.h"
#include "link/Command.h"
#include "link/TestModes.h"

namespace dp {
namespace {

using Clock = RunClock;
using std::chrono::milliseconds;

constexpr std::uint8_t kSubTuningValue = 0x20;  // the Rx Tuning page's value record: 2 bytes
constexpr std::uint8_t kWide = 0x00;
constexpr std::uint8_t kNarrow = 0xFF;
// Both the width of a stored receiver value and the distance between fields: field 3 starts 6
// bytes after the point's entry.
constexpr int kReceiverFieldBytes = 2;
// The receiver modes do not transmit: no stretch needs limiting, no rest.
constexpr KeyingLimits kReceiverLimits{milliseconds(24LL * 3600 * 1000), milliseconds(0)};

// What the three verifications share: the guard, the records with their time counted, the rows
// judged against the limits, and how the run ends.
class VerifyRunner {
public:
    // Bands, limits, progress and stop are kept by reference, so the caller's objects must outlive
    // the runner. The guard gets the same mode that the records are sent with.
    VerifyRunner(Radio& radio, TableId table, std::uint8_t mode, KeyingLimits keying,
                 SignalGenerator* generator, const std::vector<std::string>& bands,
                 const Limits& limits, AlignProgress& progress, const AlignStop& stop)
        : radio_(radio),
          table_(table),
          mode_(mode),
          bands_(bands),
          limits_(limits),
          progress_(progress),
          stop_(stop),
          guard_(radio, mode, keying, stop, generator) {}

protected:
    std::vector<TablePoint> Points() const {
        return TablePoints(radio_.data.FreqBlock, table_,
                           [&](const std::string& band) { return Selected(bands_, band); });
    }

    // Sends one record and books its time, whether or not it succeeded. The duration also stays in
    // lastExchange_, from which PowerVerify estimates how long the end record will take.
    LinkStatusCode Timed(const std::function<LinkStatusCode()>& send, int dataBytes) {
        const auto start = Clock::now();
        const LinkStatusCode status = send();
        lastExchange_ = Since(start);
        CountRecord(run_.times, lastExchange_, dataBytes);
        return status;
    }
    LinkStatusCode SendFreq(const TablePoint& point) {
        return Timed([&] { return SendFreqRecord(radio_, mode_, point.freqOffset); }, 4);
    }
    void Wait(milliseconds duration) { WaitCounted(stop_, duration, run_.times); }
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // argument.
    void CheckStop() const { dp::CheckStop(stop_); }
    // Does not return, so the code after a call may rely on the exchange having succeeded. The
    // default status serves failures noticed by the guard and not by a record's own status.
    [[noreturn]] void LinkFailed(const std::string& what, const TablePoint& point,
                                 LinkStatusCode status = kLinkOk) {
        ThrowLinkFailure(what, point.where, radio_.link, status);
    }
    // Ends the keyed stretch through the guard, which keeps its view of the radio in step with
    // what was sent. A missing acknowledgement ends the run.
    void EndMode(const TablePoint& point, const char* record) {
        if (!EndCounted(guard_, run_.times))
            LinkFailed(std::string("The ") + record + " was not acknowledged", point);
    }

    // Adds a row even when nothing was measured, so that a missing reading shows in the results.
    // `value` is what the radio has stored; `measured` is what the instrument or the radio
    // reported for it.
    void Measured(const TablePoint& point, const std::string& field, std::uint32_t value,
                  std::optional<double> measured, const char* unit, int readings) {
        VerifyRow row;
        row.table = point.where.table;
        row.band = point.where.band;
        row.point = point.where.point;
        row.mhz = point.where.mhz;
        row.field = field;
        row.value = value;
        row.measured = measured;
        row.unit = unit;
        row.readings = readings;
        // Judged before the row is stored, as push_back copies it, and before row.min is passed on
        // to the progress below.
        JudgeRow(row, limits_);
        run_.rows.push_back(row);
        if (measured) progress_.Reading(point.where, field, row.min.value_or(0), value, *measured);
    }

    // Runs the body and turns each way it can end into fields of the result. Rows gathered before
    // a stop or failure stay in it. The radio is let go after the handlers, so this happens on the
    // normal path and after a caught exception alike.
    VerifyRun Finish(const std::function<void()>& body) {
        const auto begin = Clock::now();
        try {
            body();
            // Reached when the body returns without throwing, which includes a run that had no
            // points to measure.
            run_.finished = true;
        } catch (const RunStopped&) {
            run_.stopped = true;
        } catch (const RunFailure& failure) {
            run_.failure = failure.text;
        } catch (const InstrumentError& error) {
            run_.failure = error.what();
            // Lets the caller tell a failing instrument from a failing radio link; the text alone
            // would not.
            run_.instrumentFailed = true;
        } catch (const std::exception& error) {
            // Nothing else is expected; whatever it is ends the run, the radio let go.
            run_.failure = std::string("unexpected: ") + error.what();
        }
        guard_.Release();
        // Checked after the release, so it sees what is still outstanding once the guard has let
        // go. An earlier failure keeps its text, being the first cause. A run marked finished or
        // stopped can also carry this text, so callers must look at the failure as well.
        if (!radio_.link.OutstandingStarts.empty() && run_.failure.empty())
            run_.failure =
                "the radio did not acknowledge the end of its test mode: it may still "
                "be keyed";
        run_.duration = Since(begin);
        return run_;
    }

    Radio& radio_;
    const TableId table_;
    const std::uint8_t mode_;
    const std::vector<std::string>& bands_;
    const Limits& limits_;
    AlignProgress& progress_;
    const AlignStop& stop_;
    KeyingGuard guard_;
    VerifyRun run_;
    // Zero until the first record has been timed.
    milliseconds lastExchange_{0};
};

// Measures the output power at the stored level bytes, one reading per level at each point. The
// levels of a point share one keyed stretch as far as the guard's limit allows; otherwise the
// radio is unkeyed, rests and is keyed again at the same level.
class PowerVerify : public VerifyRunner {
public:
    PowerVerify(Radio& radio, PowerMeter& meter, SignalGenerator* generator, const PowerPlan& plan,
                const MeterPlan& meterPlan, const std::vector<std::string>& bands,
                const Limits& limits, AlignProgress& progress, const AlignStop& stop)
        : VerifyRunner(radio, TableId::Power, kModePower, KeyingLimits{plan.maxKey, plan.rest},
                       generator, bands, limits, progress, stop),
          meter_(meter),
          meterPlan_(meterPlan) {}

    VerifyRun Run() {
        return Finish([&] {
            const std::vector<TablePoint> points = Points();
            // The second figure counts readings: 5 points with 3 levels each would announce 15.
            progress_.Planned(static_cast<int>(points.size()),
                              static_cast<int>(points.size() * kPowerLevels.size()));
            // Empty at first, so the first point sets its band's loss; later points do so when the
            // band changes.
            std::string band;
            for (std::size_t i = 0; i < points.size(); ++i) {
                CheckStop();
                const TablePoint& point = points[i];
                if (point.where.band != band) {
                    band = point.where.band;
                    meter_.SetLossDb(meterPlan_.loss.For(band));
                }
                // Set before VerifyPoint keys the radio, so the meter's setup takes nothing from
                // the keyed time.
                meter_.SetFrequency(point.hz);
                progress_.PointStarted(point.where, static_cast<int>(i),
                                       static_cast<int>(points.size()));
                VerifyPoint(point);
            }
        });
    }

private:
    LinkStatusCode SendLevel(std::uint16_t address) {
        return Timed(
            [&] { return SendImageRecord(radio_, kModePower, kSubPowerLevel, 1, address); }, 1);
    }

    // The Power page's PTT Start with the level's stored byte.
    void Key(const TablePoint& point, std::uint16_t levelAddress) {
        // The last chance to stop before the transmitter is keyed, on the first start and after a
        // rest.
        CheckStop();
        // Nothing has been started yet, so a failure here can be thrown at once.
        if (const LinkStatusCode freq = SendFreq(point); freq != kLinkOk)
            LinkFailed("PTT Start (frequency record) failed", point, freq);
        // This status is kept and judged further down. The guard hears of the start first, so a
        // failure thrown after it leaves the release in Finish knowing that the radio may be
        // keyed.
        const LinkStatusCode level = SendLevel(levelAddress);
        const LinkStatusCode start = Timed([&] { return SendPttStart(radio_, kModePower); }, 1);
        guard_.Started();
        if (level != kLinkOk) LinkFailed("PTT Start (level record) failed", point, level);
        // An accepted start record is not enough: the guard must also consider the radio keyed.
        if (start != kLinkOk || !guard_.Keyed()) LinkFailed("PTT Start failed", point, start);
    }

    void VerifyPoint(const TablePoint& point) {
        for (std::size_t level = 0; level < kPowerLevels.size(); ++level) {
            // The levels of a point are consecutive bytes of the image: with an entry of 100,
            // level 2 is at 102.
            const auto address = static_cast<std::uint16_t>(point.entry + level);
            // The first level comes with the start. The later ones replace the level record while
            // the radio stays keyed.
            if (level == 0) {
                Key(point, address);
            } else if (const LinkStatusCode sent = SendLevel(address); sent != kLinkOk) {
                LinkFailed("The level record failed", point, sent);
            }
            // The settling, the reading as long as the last, and the end record after it.
            if (!guard_.Fits(meterPlan_.settle + lastReading_ + lastExchange_)) {
                EndMode(point, "PTT End");
                progress_.Resting(guard_.Limits().rest);
                // A rest cut short ends the run as stopped; the transmission has already ended by
                // then.
                if (!guard_.Rest()) throw RunStopped{};
                // Starts again at the level that was about to be read, so the rest skips none.
                Key(point, address);
            }
            Wait(meterPlan_.settle);
            // A stop during the settling is noticed here, before a reading is begun.
            CheckStop();
            const auto start = Clock::now();
            const double watts = meter_.ReadWatts();
            // Carried over to the next level and to the next point, where Fits uses it again.
            lastReading_ = Since(start);
            run_.times.reading += lastReading_;
            Measured(point, kPowerLevels[level], radio_.data.ParamImage[address], watts, "W", 1);
        }
        // The radio is unkeyed before the caller moves the meter to the next point's frequency or
        // band loss.
        EndMode(point, "PTT End");
    }

    PowerMeter& meter_;
    const MeterPlan& meterPlan_;
    milliseconds lastReading_{0};
};

// The receiver's verifications: the generator per point, the page's side.
class ReceiverVerify : public VerifyRunner {
public:
    // Shared by the receiver tables. The generator is required here and is also handed to the
    // guard, and the limits are those of a mode that does not transmit.
    ReceiverVerify(Radio& radio, SignalGenerator& generator, TableId table, std::uint8_t mode,
                   const GeneratorPlan& generatorPlan, const std::vector<std::string>& bands,
                   const Limits& limits, AlignProgress& progress, const AlignStop& stop)
        : VerifyRunner(radio, table, mode, kReceiverLimits, &generator, bands, limits, progress,
                       stop),
          generator_(generator),
          generatorPlan_(generatorPlan) {}

protected:
    static std::uint8_t SideOf(const TablePoint& point) {
        return IsRightSideBand(point.where.bandIndex) ? 1 : 0;
    }
    // `band` is the caller's record of the band last set up, updated here. The path loss is set on
    // a change of band, the frequency at each point, and the time of both counts as setup.
    void GeneratorAt(const TablePoint& point, std::string& band) {
        const auto start = Clock::now();
        if (point.where.band != band) {
            band = point.where.band;
            generator_.SetLossDb(ReceiverLossDb(generatorPlan_.loss, band));
        }
        generator_.SetFrequency(point.hz);
        run_.times.meterSetup += Since(start);
    }
    LinkStatusCode SendSide(const TablePoint& point) {
        return Timed([&] { return SendSideRecord(radio_, mode_, SideOf(point)); }, 1);
    }
    LinkStatusCode SendTestStart() {
        return Timed([&] { return SendTestRecord(radio_, mode_, kTestStart); }, 1);
    }
    // The test end record, then the generator's output off: what lies between two points.
    void EndTest(const TablePoint& point) {
        // The test ends before the signal goes away. If the end is not acknowledged this throws
        // and the line after it is not reached.
        EndMode(point, "test end record");
        generator_.SetOutput(false);
    }

    SignalGenerator& generator_;
    const GeneratorPlan& generatorPlan_;
};

// Compares what the radio reads at a known input level with the threshold it has stored. A point's
// fields are grouped by bandwidth, with one test start and end for each group, and the result of a
// field is the difference in counts.
class ThresholdVerify : public ReceiverVerify {
public:
    ThresholdVerify(Radio& radio, SignalGenerator& generator, const ThresholdPlan& plan,
                    const GeneratorPlan& generatorPlan, const std::vector<std::string>& bands,
                    const Limits& limits, AlignProgress& progress, const AlignStop& stop)
        : ReceiverVerify(radio, generator, plan.table, kModeSqlRssi, generatorPlan, bands, limits,
                         progress, stop),
          plan_(plan) {}

    VerifyRun Run() {
        return Finish([&] {
            // A name's position in this list is the field's index, and the field's address and
            // bandwidth both follow from it.
            const std::span<const char* const> names = LimitFieldNames(table_);
            // A field is measured at its plan level; one the plan leaves as it is has none.
            const auto fieldsOf = [&](const std::string& band) {
                std::vector<std::pair<int, double>> fields;
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (auto dbm = plan_.LevelDbm(band, names[i]))
                        fields.emplace_back(static_cast<int>(i), *dbm);
                // Narrow first, as the alignment measures them: the radio keeps the last
                // bandwidth record.
                std::stable_partition(fields.begin(), fields.end(), [&](const auto& field) {
                    // For SQL fields 0, 1, 2, 3 the order becomes 2, 3, 0, 1. The stable form
                    // keeps the order within a bandwidth, and the grouping in VerifyPoint relies
                    // on equal bandwidths lying side by side. Other tables have no bandwidth, so
                    // their order stays.
                    return BandwidthOf(field.first) == kNarrow;
                });
                return fields;
            };
            std::vector<TablePoint> points = Points();
            // Points without a field to measure go before the totals are announced, so the radio
            // is not keyed for them and the progress counts match the loop.
            std::erase_if(points,
                          [&](const TablePoint& p) { return fieldsOf(p.where.band).empty(); });
            int values = 0;
            for (const TablePoint& point : points)
                values += static_cast<int>(fieldsOf(point.where.band).size());
            progress_.Planned(static_cast<int>(points.size()), values);
            std::string band;
            for (std::size_t i = 0; i < points.size(); ++i) {
                CheckStop();
                progress_.PointStarted(points[i].where, static_cast<int>(i),
                                       static_cast<int>(points.size()));
                GeneratorAt(points[i], band);
                VerifyPoint(points[i], fieldsOf(points[i].where.band));
            }
        });
    }

private:
    std::optional<std::uint8_t> BandwidthOf(int field) const {
        // No value means that no bandwidth record is sent, and that all the fields of a point form
        // one group.
        if (table_ != TableId::Sql) return std::nullopt;
        return field < 2 ? kWide : kNarrow;
    }

    // The page's Auto start: frequency, side, bandwidth (SQL), test start.
    void Key(const TablePoint& point, std::optional<std::uint8_t> bandwidth) {
        CheckStop();
        if (const LinkStatusCode freq = SendFreq(point); freq != kLinkOk)
            LinkFailed("Auto start (frequency record) failed", point, freq);
        SendSide(point);
        if (bandwidth) Timed([&] { return SendBandwidthRecord(radio_, mode_, *bandwidth); }, 1);
        const LinkStatusCode start = SendTestStart();
        // Told before the status is judged: a start that went unacknowledged may still have taken
        // effect and has to be ended on release.
        guard_.Started();
        if (start != kLinkOk || !guard_.Keyed()) LinkFailed("Auto start failed", point, start);
    }

    void VerifyPoint(const TablePoint& point, const std::vector<std::pair<int, double>>& fields) {
        std::size_t next = 0;
        // One pass for each bandwidth group. The inner loop starts on a field that matches its own
        // bandwidth, so a pass consumes at least one field and the outer loop ends.
        while (next < fields.size()) {
            const std::optional<std::uint8_t> bandwidth = BandwidthOf(fields[next].first);
            Key(point, bandwidth);
            for (; next < fields.size() && BandwidthOf(fields[next].first) == bandwidth; ++next)
                VerifyField(point, fields[next].first, fields[next].second);
            EndTest(point);
        }
    }

    void VerifyField(const TablePoint& point, int field, double levelDbm) {
        const std::string name = LimitFieldNames(table_)[field];
        // With an entry of 200, field 3 is at 206.
        const auto address = static_cast<std::uint16_t>(point.entry + kReceiverFieldBytes * field);
        const std::uint32_t stored = ReadLE(radio_.data.ParamImage, address, kReceiverFieldBytes);
        CheckStop();
        // The level is set before the output is switched on, so the signal does not first appear
        // at the previous field's level. EndTest switches the output off, hence the check at the
        // first field of a group.
        generator_.SetLevelDbm(levelDbm);
        if (!generator_.OutputOn()) generator_.SetOutput(true);
        const std::uint8_t query = table_ == TableId::Sql ? kSubSqlReading : kSubRssiReading;
        std::vector<std::optional<std::uint16_t>> readings;
        for (int n = 0; n < plan_.readings; ++n) {
            // The first reading waits for the new level to settle, the later ones just for the
            // interval between readings.
            Wait(n == 0 ? plan_.settle : plan_.interval);
            const std::optional<MeasurementReply> reply = Query(query);
            // Silence ends the run. A reply that is a mere acknowledgement does not: it enters the
            // list as an empty reading.
            if (!reply)
                throw RunFailure{std::string("The radio did not answer the ") + TableName(table_) +
                                 " reading query at " + point.where.table + " " + point.where.band +
                                 " point " + std::to_string(point.where.point) + " (" + name + ")"};
            readings.push_back(reply->acknowledged ? std::nullopt
                                                   : std::optional<std::uint16_t>(reply->value));
        }
        const ReadingsOutcome outcome =
            MedianOfReadings(readings, plan_.maxSpread, kThresholdHighest);
        std::optional<double> offset;
        // A median of 130 against a stored 125 gives +5. The cast keeps the result negative when
        // the median is below the unsigned stored value. In the other cases the row has no
        // measured value, which JudgeRow counts as failed where a limit applies.
        if (outcome.median && outcome.acknowledged == 0) offset = *outcome.median - double(stored);
        Measured(point, name, stored, offset, "counts", static_cast<int>(readings.size()));
    }

    // Booked as reading time and not through Timed, so lastExchange_ keeps the duration of the
    // last record.
    std::optional<MeasurementReply> Query(std::uint8_t sub) {
        const auto start = Clock::now();
        const std::optional<MeasurementReply> reply = QueryRadioMeasurement(radio_, mode_, sub);
        run_.times.reading += Since(start);
        return reply;
    }

    const ThresholdPlan& plan_;
};

// Checks the stored tuning values by the SINAD they give. Each point has its own test start and
// end, with a single reading between them.
class RxTuningVerify : public ReceiverVerify {
public:
    RxTuningVerify(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                   const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                   const std::vector<std::string>& bands, const Limits& limits,
                   AlignProgress& progress, const AlignStop& stop)
        : ReceiverVerify(radio, generator, TableId::RxTuning, kModeRxTuning, generatorPlan, bands,
                         limits, progress, stop),
          audio_(audio),
          plan_(plan) {}

    VerifyRun Run() {
        return Finish([&] {
            const std::vector<TablePoint> points = Points();
            progress_.Planned(static_cast<int>(points.size()), static_cast<int>(points.size()));
            // Returns before the generator is touched; the run still counts as finished.
            if (points.empty()) return;
            generator_.Setup();
            std::string band;
            for (std::size_t i = 0; i < points.size(); ++i) {
                CheckStop();
                const TablePoint& point = points[i];
                progress_.PointStarted(point.where, static_cast<int>(i),
                                       static_cast<int>(points.size()));
                GeneratorAt(point, band);
                // Level and output come before the test start, so the signal is already there when
                // the receiver begins to settle.
                generator_.SetLevelDbm(plan_.levelDbm);
                generator_.SetOutput(true);
                Key(point);
                Wait(plan_.settle);
                CheckStop();
                const auto reading = Clock::now();
                const double sinad = audio_.ReadSinadDb();
                run_.times.reading += Since(reading);
                // The radio and the generator are released before the row is added. If the end
                // fails, the reading just taken is therefore not in the results.
                EndTest(point);
                Measured(point, "SINAD",
                         ReadLE(radio_.data.ParamImage, point.entry, kReceiverFieldBytes), sinad,
                         "dB", 1);
            }
        });
    }

private:
    // The page's Test with the stored value: frequency, side, value, test start.
    void Key(const TablePoint& point) {
        CheckStop();
        // All four records are sent before any status is looked at. The guard then knows of the
        // start whichever of them failed, and can end it.
        const LinkStatusCode freq = SendFreq(point);
        const LinkStatusCode side = SendSide(point);
        const LinkStatusCode value = Timed(
            [&] {
                return SendImageRecord(radio_, mode_, kSubTuningValue, kReceiverFieldBytes,
                                       point.entry);
            },
            kReceiverFieldBytes);
        const LinkStatusCode start = SendTestStart();
        guard_.Started();
        if (start != kLinkOk || !guard_.Keyed())
            LinkFailed("Test (test start record) failed", point, start);
        // Reached when the start itself succeeded; reports the first failure in the order of
        // sending.
        for (const LinkStatusCode sent : {freq, side, value})
            if (sent != kLinkOk)
                LinkFailed("Test (frequency, side or value record) failed", point, sent);
    }

    AudioAnalyzer& audio_;
    const RxTuningPlan& plan_;
};

}  // namespace

// Fills in the limits and the verdict, replacing whatever the row held. The verdict has three
// states: empty when no limit applies to this table, band and field, otherwise true or false.
void JudgeRow(VerifyRow& row, const Limits& limits) {
    const std::optional<LimitRange> range = limits.For(row.table, row.band, row.field);
    // A range may lack either end, so an empty min or max does not mean that the row has no limit.
    row.min = range ? range->min : std::nullopt;
    row.max = range ? range->max : std::nullopt;
    if (!range)
        row.pass.reset();
    else
        // A limit with nothing measured is not met: the radio did not show it.
        row.pass = row.measured && range->Holds(*row.measured);
}

// The generator may be null here: it goes to the guard and takes no part in the power readings.
VerifyRun VerifyPower(Radio& radio, PowerMeter& meter, SignalGenerator* generator,
                      const PowerPlan& plan, const MeterPlan& meterPlan,
                      const std::vector<std::string>& bands, const Limits& limits,
                      AlignProgress& progress, const AlignStop& stop) {
    PowerVerify run(radio, meter, generator, plan, meterPlan, bands, limits, progress, stop);
    return run.Run();
}

// The plan's table decides which thresholds are checked, while the test mode is the same whichever
// it names.
VerifyRun VerifyThresholds(Radio& radio, SignalGenerator& generator, const ThresholdPlan& plan,
                           const GeneratorPlan& generatorPlan,
                           const std::vector<std::string>& bands, const Limits& limits,
                           AlignProgress& progress, const AlignStop& stop) {
    ThresholdVerify run(radio, generator, plan, generatorPlan, bands, limits, progress, stop);
    return run.Run();
}

// The runner lives for this one call, so the guard's state and the collected rows start afresh
// each time.
VerifyRun VerifyRxTuning(Radio& radio, SignalGenerator& generator, AudioAnalyzer& audio,
                         const RxTuningPlan& plan, const GeneratorPlan& generatorPlan,
                         const std::vector<std::string>& bands, const Limits& limits,
                         AlignProgress& progress, const AlignStop& stop) {
    RxTuningVerify run(radio, generator, audio, plan, generatorPlan, bands, limits, progress, stop);
    return run.Run();
}

}  // namespace dp
