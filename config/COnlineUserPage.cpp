/*
 * Lists the users connected to the recorder, taken from the stored ONLINE system-config section.
 * OnInitDialog builds the report list, decides whether a channel column exists and fills the list.
 * FillRows decodes the stored section into rows each time it runs. OnInfoRefresh, wired to the
 * refresh button, fetches the section from the recorder, overwrites the stored copy only on
 * success and refills the list from it.
 */
#include "config/COnlineUserPage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "config/OnlineUsers.h"
#include "config/PageModel.h"
#include "config/SheetRecorder.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/SysCfg.h"
#include "ui/TextCodec.h"

COnlineUserPage::COnlineUserPage(QWidget* parent)
    : ui::PropertyPage(QStringLiteral("Online User Info"), parent) {
  OnCommand(IDC_ONLINE_REFRESH, [this] { OnInfoRefresh(); });
}

bool COnlineUserPage::OnInitDialog() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Online user information :"), this));
  m_ctlUserList = new ui::ReportList(this);
  layout->addWidget(m_ctlUserList, 1);
  auto* refresh = new QPushButton(QStringLiteral("Info \nRefresh"), this);
  layout->addWidget(refresh, 0, Qt::AlignRight);
  AddControl(IDC_ONLINE_LIST, m_ctlUserList);
  AddControl(IDC_ONLINE_REFRESH, refresh);

  const std::string id = pagemodel::ProductId();
  // The channel column depends on the product id and the multi-channel mode; when it is present,
  // the level, resolution and quality columns narrow from 80 each to 60, 60 and 50.
  m_bChannelColumn = OnlineHasChannelColumn(id, IsMultiChannel() != 0);
  const int narrow = m_bChannelColumn ? 1 : 0;
  m_ctlUserList->InsertColumn(0, QString::fromLatin1(LoadStr(IDS_COL_NAME)), 40);
  m_ctlUserList->InsertColumn(1, QString::fromLatin1(LoadStr(IDS_COL_IP_ADDRESS)), 80);
  m_ctlUserList->InsertColumn(2, QString::fromLatin1(LoadStr(IDS_COL_LEVEL)), narrow ? 60 : 80);
  m_ctlUserList->InsertColumn(3, QString::fromLatin1(LoadStr(IDS_COL_RESOLUTION)),
                              narrow ? 60 : 80);
  m_ctlUserList->InsertColumn(4, QString::fromLatin1(LoadStr(IDS_COL_QUALITY)), narrow ? 50 : 80);
  if (m_bChannelColumn)
    m_ctlUserList->InsertColumn(5, QString::fromLatin1(LoadStr(IDS_COL_CH)), 40);
  FillRows();
  return ui::PropertyPage::OnInitDialog();
}

void COnlineUserPage::FillRows() {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  pagemodel::IPicture* picture = pagemodel::Picture();
  // The count and the rows are cleared before the null check, so without a recorder or picture
  // model the list is left empty rather than stale.
  m_wUserCount = 0;
  m_ctlUserList->DeleteAllItems();
  if (!model || !picture) return;
  sect::OnlineSection online;
  // The section is decoded inside WithSections, which hands over the stored bytes; at most
  // kSysCfgOnlineMax of them are read.
  model->WithSections([&](const pagemodel::Sections& s) {
    sect::OnlineSection::Decode(s.Data(SYSCFG_ONLINE), kSysCfgOnlineMax, online);
  });
  const auto rows =
      BuildOnlineRows(online, model->Device().productId, picture->VideoModeAtInit() != 0);
  for (const OnlineUserRow& r : rows) {
    // Rows are appended in order at index m_wUserCount; the name goes through the text codec,
    // while the other columns are taken as Latin-1.
    const int row = m_ctlUserList->InsertItem(m_wUserCount, ui::text::Decode(r.name));
    m_ctlUserList->SetItemText(row, 1, QString::fromLatin1(r.address.c_str()));
    m_ctlUserList->SetItemText(row, 2, QString::fromLatin1(r.level.c_str()));
    m_ctlUserList->SetItemText(row, 3, QString::fromLatin1(r.resolution.c_str()));
    m_ctlUserList->SetItemText(row, 4, QString::fromLatin1(r.quality.c_str()));
    if (m_bChannelColumn)
      m_ctlUserList->SetItemText(row, 5, QString::fromLatin1(r.channel.c_str()));
    ++m_wUserCount;
  }
}

void COnlineUserPage::OnInfoRefresh() {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  if (!model) return;
  // Fetched into a copy: the stored section and the list stay as they were when it fails.
  std::uint8_t fresh[kSysCfgOnlineMax] = {};
  // The send count taken before the request lets OutcomeSince tell what was sent for this fetch.
  const std::uint64_t sends = SendCount();
  if (!GetSysCfgSection(SYSCFG_ONLINE, fresh, sizeof fresh)) {
    // The box says what the reply said (after a cut nothing is fetched until the recorder is
    // confirmed again).
    plat::MessageBox(Hwnd(), WithOutcomeNote(LoadStr(IDS_GET_CONFIG_ERROR), OutcomeSince(sends),
                                             WhoAnswers(SheetRecorderOf(*this, CurrentRecorder())),
                                             LastRefusedStatus(), LastSessionCheckTaken()));
    return;
  }
  model->WithSections([&](const pagemodel::Sections& s) {
    std::memcpy(s.Data(SYSCFG_ONLINE), fresh, sizeof fresh);
  });
  FillRows();
}
