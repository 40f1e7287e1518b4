// SPDX-License-Identifier: GPL-3.0-or-later
// Align > Modulation... and Align > Receiver audio... against radiosim's simulated test set: the
// chosen tables and bands are aligned with the window painting on, the pages follow each value
// (and gain code) found, and Write puts just those fields into the radio behind a backup and a
// read-back, recorded as the Write it is.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "AlignWindowFixture.h"
#include "AppTestSupport.h"
#include "align/ModulationAlignment.h"
#include "app/CAlignModulationDlg.h"
#include "data/ParamFile.h"
#include "pages/CalibPage.h"
#include "pages/MsFlexGrid.h"
#include "records/RecordStore.h"
#include "res/resource.h"

namespace {

constexpr int kTxModSlot = 2;
constexpr int kRxTestSlot = 5;

class AlignModulationWindowTest : public dpapptest::AlignWindowFixture<dp::CAlignModulationDlg> {
protected:
    AlignModulationWindowTest() : AlignWindowFixture("dp-align-modulation-window") {}

    void SetUp() override {
        std::string url;
        ASSERT_NO_FATAL_FAILURE(StartRadiosim("6", url));
        std::ofstream(plan_) << R"({ "instruments": { "generator": { "url": ")" << url
                             << R"(" }, "audio": { "url": ")" << url << R"(" } },
          "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0, "MIC": 3.0, "Limit": 4.6 },
                                         "30M": { "MOD": 5.5 } }, "settle_ms": 110 },
          "signal_mod": { "deviation_khz": { "default": { "DTMF": 3.0, "1750": 3.0 } },
                          "settle_ms": 110 },
          "rx_test": { "af_mv": { "default": { "DISC": 300, "AUDIO": 1000 } },
                       "settle_ms": 110 } })";
    }

    // Runs `command`'s dialog on band 30M: `tables` ticked of those offered, every value shown
    // on `slot`'s page checked as it is found, then Write.
    std::vector<dp::AlignRow> AlignAndWrite(int command, int slot, const std::vector<int>& ticked) {
        auto* page = static_cast<dp::CCalibPage*>(fixture_.window->Page(slot));
        std::vector<dp::AlignRow> rows;
        RunDialog(command, [&](dp::CAlignModulationDlg& dialog) {
            ASSERT_TRUE(dialog.SetPlanFile(plan_)) << dialog.StatusLabel()->text().toStdString();
            for (int i = 0; i < dialog.TableCount(); ++i)
                dialog.Table(i)->setChecked(std::find(ticked.begin(), ticked.end(), i) !=
                                            ticked.end());
            OnlyBand(dialog, "30M");
            QTimer watch;
            watch.setInterval(20);
            const auto check = [&] {
                for (const dp::AlignRow& row : dialog.Rows()) {
                    if (row.table != dp::TableName(slot == kTxModSlot ? dp::TableId::TxMod
                                                                      : dp::TableId::RxTest))
                        continue;
                    // The fine columns: MOD 4, MIC 3, Limit 5 (Tx Mod); DISC 3, AUDIO 4.
                    const int column = row.field == "MOD"     ? 4
                                       : row.field == "MIC"   ? 3
                                       : row.field == "Limit" ? 5
                                       : row.field == "DISC"  ? 3
                                                              : 4;
                    pageFollowed &= page->Grid().TextMatrix(row.point, column) ==
                                    QString::number(row.newValue, 16).toUpper();
                }
            };
            QObject::connect(&watch, &QTimer::timeout, check);
            watch.start();
            ASSERT_TRUE(dialog.Start());
            dialog.WaitForEnd();
            watch.stop();
            QCoreApplication::processEvents();
            check();  // and once more with every value found
            rows = dialog.Rows();
            EXPECT_TRUE(dialog.Finished()) << dialog.StatusLabel()->text().toStdString();
            ASSERT_TRUE(dialog.WriteButton()->isEnabled());
            QTest::mouseClick(dialog.WriteButton(), Qt::LeftButton);
        });
        return rows;
    }

    dp::ParamFileContents Radio() {
        radiosim_->Stop();
        dp::ParamFileContents radio;
        EXPECT_TRUE(dp::ReadParamFile(saved_, radio).ok);
        return radio;
    }

    bool pageFollowed = true;
};

TEST_F(AlignModulationWindowTest, ModulationAlignsTheTickedTablesAndWritesTheirFields) {
    const std::vector<dp::AlignRow> rows =
        AlignAndWrite(dp::ID_ALIGN_MODULATION, kTxModSlot, {0, 2});
    ASSERT_EQ(rows.size(), 3u * 3 + 3u * 2);  // Tx Mod and Signal Mod at 30M's three points
    EXPECT_TRUE(pageFollowed);
    const dp::ParamFileContents radio = Radio();
    for (const dp::AlignRow& row : rows) {
        const std::optional<dp::ModulationValueAt> at = dp::ModulationValueAddress(row);
        ASSERT_TRUE(at) << row.table << " " << row.field;
        EXPECT_EQ(dp::ReadLE(fixture_.data.ParamImage, at->value, at->width), row.newValue);
        EXPECT_EQ(dp::ReadLE(radio.image, at->value, at->width), row.newValue);
        if (at->gain) {
            EXPECT_EQ(radio.image[*at->gain], *row.newGain) << row.field;
        }
    }
    // MOD's 5.5 kHz at 30M lies beyond the stored gain code's reach.
    for (const dp::AlignRow& row : rows)
        if (row.field == "MOD") {
            EXPECT_GT(*row.newGain, *row.oldGain);
        }
    // The run, then one Write for each table of the dialog: newest first.
    const std::vector<dp::Record> listed = fixture_.recorder->Primary().List({});
    ASSERT_EQ(listed.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(listed[i].command, "write") << i;
    EXPECT_EQ(listed[3].command, "align modulation");
    EXPECT_EQ(listed[3].outcome, "done");
}

TEST_F(AlignModulationWindowTest, ReceiverAudioAlignsRxTestWithThePageFollowing) {
    const std::vector<dp::AlignRow> rows =
        AlignAndWrite(dp::ID_ALIGN_RECEIVER_AUDIO, kRxTestSlot, {0});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(pageFollowed);
    const dp::ParamFileContents radio = Radio();
    for (const dp::AlignRow& row : rows) {
        const std::optional<dp::ModulationValueAt> at = dp::ModulationValueAddress(row);
        ASSERT_TRUE(at);
        EXPECT_EQ(dp::ReadLE(radio.image, at->value, at->width), row.newValue);
    }
    const std::vector<dp::Record> listed = fixture_.recorder->Primary().List({});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].command, "align rx-test");
}

}  // namespace
