// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/AutoMeasurePage.h"

#include <QPushButton>
#include <algorithm>

#include "link/Command.h"
#include "link/LinkState.h"
#include "link/TestModes.h"
#include "pages/CellText.h"
#include "res/resource.h"

namespace dp {
namespace {

constexpr std::uint8_t kWideBandwidth = 0x00;
constexpr std::uint8_t kNarrowBandwidth = 0xFF;
constexpr int kLastWideColumn = 2;  // columns 1-2 are W, 3-4 are N

constexpr int kValueTextLimit = 4;

constexpr const char* kAutoCaption = "Auto";
constexpr const char* kEndCaption = "End";

}  // namespace

PageDescription CAutoMeasurePage::MeasurePageDescription(int dialogId, TableId table, int editorId,
                                                         int upDownId) {
    return {
        .dialogId = dialogId,
        .table = &CalibTable(table),
        .columns = FieldColumns(TableFields(table)),
        .editors = {{.id = editorId, .textLimit = kValueTextLimit, .upDownId = upDownId}},
        .kind = PageKind::Offline,
        .mode = kMode,
        .minTabWidth = 30,
        .checkStoredOnFill = true,
        .spinEnter = SpinEnter::None,  // spinning only changes the editor's text
        .buttons = BandPageButtons({{IDC_BTN_AUTO, kAutoCaption}}),
    };
}

CAutoMeasurePage::CAutoMeasurePage(PageDescription page, MeasureDescription measure, Radio& radio,
                                   QWidget* parent)
    : CCalibPage(std::move(page), radio, parent), measure_(measure) {
    autoTimer_.setInterval(kPollInterval);
    connect(&autoTimer_, &QTimer::timeout, this, &CAutoMeasurePage::OnAutoTimer);
}

CAutoMeasurePage::~CAutoMeasurePage() { autoTimer_.stop(); }

void CAutoMeasurePage::OnDestroy() {
    autoTimer_.stop();
    CCalibPage::OnDestroy();
}

void CAutoMeasurePage::OnButton(int id) {
    if (id != IDC_BTN_AUTO) {
        CCalibPage::OnButton(id);
        return;
    }
    if (running_) {
        EndAuto();
    } else {
        StartAuto();
    }
}

void CAutoMeasurePage::SetCaption(const char* caption) {
    if (QPushButton* button = Button(IDC_BTN_AUTO)) button->setText(QString::fromUtf8(caption));
}

void CAutoMeasurePage::StartAuto() {
    const int row = Grid().Row();
    const int col = Grid().Col();
    CommitGrid();
    measuredRow_ = std::max(row, 1);
    measuredCol_ = std::max(col, 1);
    if (SendFreqRecord(radio_, kMode, FreqOffset(measuredRow_)) != kLinkOk) return;
    SendSideRecord(radio_, kMode, Side());
    if (measure_.sendsBandwidth) {
        SendBandwidthRecord(radio_, kMode,
                            measuredCol_ <= kLastWideColumn ? kWideBandwidth : kNarrowBandwidth);
    }
    if (SendTestRecord(radio_, kMode, kTestStart) != kLinkOk) return;
    SetCaption(kEndCaption);
    autoTimer_.start();
    running_ = true;
}

void CAutoMeasurePage::EndAuto() {
    autoTimer_.stop();
    SetCaption(kAutoCaption);
    SendTestRecord(radio_, kMode, kTestEnd);
    running_ = false;
}

void CAutoMeasurePage::OnAutoTimer() {
    if (!running_) return;
    // After a band switch the measured row may lie beyond the band now shown: there is no cell
    // for the reading, so the radio is not asked.
    if (measuredRow_ >= Grid().Rows() || measuredCol_ >= Grid().Cols()) return;
    const std::shared_ptr<SerialPort> port = radio_.link.PortHandle();
    if (!port) return;
    // Bounded by the port's read time-outs; the mode, Prompt and PTT field stay as they are.
    const std::optional<MeasurementReply> reply = QueryMeasurement(*port, kMode, measure_.pollSub);
    // A poll answered short or not at all is no reading; the cell keeps what it shows.
    if (!reply) return;
    const bool oddColumn = measuredCol_ % 2 == 1;
    const std::uint16_t reading = reply->acknowledged
                                      ? (oddColumn ? measure_.fallbackOdd : measure_.fallbackEven)
                                      : reply->value;
    Grid().SetTextMatrix(measuredRow_, measuredCol_, QString::fromStdString(PrintHex(reading)));
}

}  // namespace dp
