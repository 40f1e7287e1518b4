// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window knows of its calibration pages: a child widget with a dialog id, an
// initialisation, a refill after the buffers were replaced, and a destroy that commits.
#include <QWidget>
#include <memory>
#include <span>
#include <vector>

#include "link/ImageTransfer.h"
#include "link/Radio.h"

namespace dp {

class CPageBase : public QWidget {
    Q_OBJECT
public:
    CPageBase(int dialogId, QWidget* parent) : QWidget(parent), dialogId_(dialogId) {}
    int DialogId() const { return dialogId_; }

    // First band with points, tabs, grid filled from the buffers.
    virtual void OnInitDialog() {}
    // New, Open or Read replaced the buffers: refill from them without committing the old grid.
    virtual void ReloadFromBuffers() {}
    // The window is being destroyed: commit the current band's grid into the buffers.
    virtual void OnDestroy() {}
    // The window needs the buffers as the page shows them (to see whether they changed).
    virtual void CommitToBuffers() {}

signals:
    // The page has written its grid into the buffers.
    void Committed();
    // The page's Store wrote these bytes of the buffers into the radio, every record of it
    // acknowledged.
    void Stored(const std::vector<dp::ImageRange>& ranges);

private:
    int dialogId_;
};

constexpr int kPageSlots = 8;

// A slot of the main window's tab control: the tab's text and how its page is made. Adding a
// page is one entry in the table of PageFactory.cpp.
struct PageSlot {
    const char* tabText;
    std::unique_ptr<CPageBase> (*create)(Radio& radio, QWidget* parent);
};

// Slots 0..7: Power, Rx Tuning, Tx Mod, Tone Mod, Signal Mod, Rx Test, SQL, RSSI.
std::span<const PageSlot, kPageSlots> PageSlots();

// The page of a slot, created as a child of `parent` but not yet initialised; null past the
// table.
std::unique_ptr<CPageBase> CreatePage(int slot, Radio& radio, QWidget* parent);

// The modal Sql Fine dialog (183).
int RunSqlFineDialog(Radio& radio, QWidget* parent);

}  // namespace dp
