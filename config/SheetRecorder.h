// The recorder a page's configuration sheet was opened for: what the page's downloads and
// commands belong to, whatever answers at the address when they start.
#pragma once
#include "session/RecorderIdentity.h"

namespace ui {
class PropertyPage;
}

// The identity of the page's sheet (MySystemDialog::OpenedFor); `alone`, the identity the page
// was made with, for a page shown without the sheet.
RecorderIdentity SheetRecorderOf(const ui::PropertyPage& page, const RecorderIdentity& alone);
