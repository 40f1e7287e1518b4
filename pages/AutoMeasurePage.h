// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The offline pages that measure (SQL, RSSI): a table edited and stored like any page, plus an
// "Auto" button (1080) that keys the radio into mode 0x42 ("Sql/Rssi") at the current cell's
// point and then asks the radio once a second for its reading, which goes into that cell.
//
// Auto start: frequency record of the measured row; only if it succeeded the side record, the
// bandwidth record (SQL only) and the test start, unchecked between them; measuring begins only
// when the test start succeeded. End: the test end, the grid is not committed.
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <vector>

#include "data/TableMap.h"
#include "link/TestModes.h"
#include "pages/CalibPage.h"

namespace dp {

// What a measuring page asks the radio and what it takes when the radio has no value to give.
struct MeasureDescription {
    std::uint8_t pollSub = 0;  // sub of the poll 'W', 0x42, sub, 0x00
    // Reading taken when the poll is answered by the bare acknowledgement: columns 1, 3 (odd)
    // and 2, 4 (even).
    std::uint16_t fallbackOdd = 0;
    std::uint16_t fallbackEven = 0;
    // Bandwidth record at the start: 0x00 (wide) for columns 1-2, 0xFF (narrow) for 3-4.
    bool sendsBandwidth = false;
};

class CAutoMeasurePage : public CCalibPage {
    Q_OBJECT
public:
    CAutoMeasurePage(PageDescription page, MeasureDescription measure, Radio& radio,
                     QWidget* parent);
    ~CAutoMeasurePage() override;

    // The timer stops first, so no reading arrives after the last commit.
    void OnDestroy() override;

    bool Measuring() const { return running_; }
    int MeasuredRow() const { return measuredRow_; }
    int MeasuredCol() const { return measuredCol_; }
    // The poll timer; tests shorten its interval instead of waiting a second per poll.
    QTimer& AutoTimer() { return autoTimer_; }
    // One tick of the poll timer (window timer 1000): one poll, its reading into the measured
    // cell of the grid shown now.
    void OnAutoTimer();

    static constexpr std::chrono::milliseconds kPollInterval{1000};
    static constexpr std::uint8_t kMode = kModeSqlRssi;

    // The shared part of both pages' descriptions: an offline page of all eleven bands with
    // tabs at least 30 pixels wide, a column for every field of the table, one value editor with
    // its up-down, stored values above a column's range shown as "0*", and the Auto, Store
    // Current and Store All buttons.
    static PageDescription MeasurePageDescription(int dialogId, TableId table, int editorId,
                                                  int upDownId);

protected:
    void OnButton(int id) override;

private:
    void StartAuto();
    void EndAuto();
    void SetCaption(const char* caption);

    MeasureDescription measure_;
    QTimer autoTimer_;
    bool running_ = false;
    int measuredRow_ = 1;
    int measuredCol_ = 1;
};

}  // namespace dp
