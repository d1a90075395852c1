/*
 * Shows the current control device's id and model text in two read-only boxes. OnInitDialog builds
 * the boxes and takes the id and type code from the client's device list, and DoDataExchange
 * writes both strings into the boxes. ModelText maps a type code to its text; some codes share one
 * text, and any other code gives an empty one.
 */
#include "config/CK4RPeripheral.h"

#include <QLabel>
#include <QLineEdit>

#include "config/PageModel.h"

const char* CK4RPeripheral::ModelText(unsigned typeCode) {
  switch (typeCode) {
    case 113:
    case 114:
      return "4CH NETWORK DVR (BASIC)";
    case 115:
      return "4CH NETWORK DVR (FULL)";
    case 118:
      return "9CH NETWORK DMR";
    case 119:
      return "16CH NETWORK DMR";
    case 132:
    case 138:
      return "4CH NETWORK MEPG2 DVR";
    default:
      return "";
  }
}

bool CK4RPeripheral::OnInitDialog() {
  const struct {
    const char* label;
    int id, top;
  } rows[] = {{"ID :", IDC_ID, 20}, {"Model :", IDC_MODEL, 56}};
  for (const auto& r : rows) {
    auto* l = new QLabel(QString::fromLatin1(r.label), this);
    l->setGeometry(20, r.top, 80, 22);
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    edit->setGeometry(100, r.top, 220, 22);
    AddControl(r.id, edit);
  }
  // Without a client, both strings stay empty.
  if (pagemodel::IClient* client = pagemodel::Client()) {
    m_strId = std::to_string(client->Devices().GetCurrentId());
    m_strModel = ModelText(client->Devices().GetCurrentType());
  }
  return ui::PropertyPage::OnInitDialog();
}

void CK4RPeripheral::DoDataExchange(ui::DataExchange& dx) {
  dx.ProgramText(IDC_ID, m_strId);
  dx.ProgramText(IDC_MODEL, m_strModel);
}
