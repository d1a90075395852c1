/*
 * Turns the property sheet into a tree-driven sheet: in tree mode the page tree sits in a column
 * on the left, the pages sit in a frame that can carry a caption bar, and below the tree a banner
 * box shows product text beside a progress bar painted by a worker thread. The setters for tree
 * mode, tree width and tree images take effect only until OnInitDialog sets m_bWindowMade.
 * OnInitDialog works out the geometry, places the sheet beside the main window with PlaceSheet,
 * builds the frame and tree, fills the tree from the product's PageTreeRow table and starts the
 * progress worker. A tree selection reaches the pages through OnTreeSelChanging, and a page change
 * reaches the tree through SyncTreeToActivePage; m_bInSelChanging keeps the two paths from calling
 * each other again. The worker takes jobs from a shared ProgressJobBlock until StopProgressWorker
 * closes it, detaches the painter and waits for the thread.
 */
#include "config/TreePropSheet.h"
#include "config/PageModel.h"
#include "ui/Lifetime.h"

#include <QBitmap>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidgetItem>

#include "core/Model.h"
#include "platform/endwait.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "ui/Surface.h"

namespace {

// Builds a QRect from edges with the right and bottom edges exclusive, so RectLTRB(7, 7, 107, 57)
// is 100 wide and 50 tall.
QRect RectLTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
// Exclusive edges, one past QRect::right() and QRect::bottom(), which give left + width - 1 and
// top + height - 1.
int Right(const QRect& r) { return r.left() + r.width(); }   // exclusive
int Bottom(const QRect& r) { return r.top() + r.height(); }  // exclusive

// The rows for all tables. Only the DVR rows pass their fifth entry through F, so one list gives
// tables with frame captions and tables without. A row names its parent by caption, and
// FillPageTree uses that name to find the parent's item.
#define PAGE_TREE_ROWS(F)                                                                          \
  {nullptr, nullptr, "Network", nullptr, nullptr}, {nullptr, nullptr, "DDNS", "Network", nullptr}, \
      {nullptr, nullptr, "Mail", "Network", nullptr},                                              \
      {nullptr, nullptr, "FTP", "Network", nullptr},                                               \
      {nullptr, nullptr, "Server Time Config", "Network", nullptr},                                \
      {nullptr, nullptr, "DVR", nullptr, F("DVR-CAMERA")},                                         \
      {nullptr, nullptr, "Device", "DVR", F("DVR-Device")},                                        \
      {nullptr, nullptr, "Detection", "DVR", F("DVR-Detection")},                                  \
      {nullptr, nullptr, "Network Backup", "DVR", F("DVR-Network Backup")},                        \
      {nullptr, nullptr, "Search List", "DVR", F("DVR-Search List")},                              \
      {nullptr, nullptr, "Timer Record", "DVR", F("DVR-Timer Record")},                            \
      {nullptr, nullptr, "Date", "DVR", F("DVR-Date")},                                            \
      {nullptr, nullptr, "Record Setting", "DVR", F("DVR-Record")},                                \
      {nullptr, nullptr, "Alarm", nullptr, nullptr},                                               \
      {nullptr, nullptr, "Alarm List", "Alarm", nullptr},                                          \
      {nullptr, nullptr, "General", nullptr, nullptr},                                             \
      {nullptr, nullptr, "Account", "General", nullptr},                                           \
      {nullptr, nullptr, "Peripheral", "General", nullptr},                                        \
      {nullptr, nullptr, "Online User Info", "General", nullptr}, {                                \
    nullptr, nullptr, "File Path", "General", nullptr                                              \
  }

// NO_FRAME_CAPTION drops the text to nullptr, and RefreshFrameCaption then falls back to the tree
// item's own text.
#define FRAME_CAPTION(text) text
#define NO_FRAME_CAPTION(text) nullptr

}  // namespace

// Four tables are built from the same rows, and only the DVR table keeps frame captions. They stay
// writable because FillPageTree stores tree items in them.
PageTreeRow PageTreeTableVideoServer[kPageTreeRows] = {PAGE_TREE_ROWS(NO_FRAME_CAPTION)};
PageTreeRow PageTreeTableDvr[kPageTreeRows] = {PAGE_TREE_ROWS(FRAME_CAPTION)};
PageTreeRow PageTreeTableK44[kPageTreeRows] = {PAGE_TREE_ROWS(NO_FRAME_CAPTION)};
PageTreeRow PageTreeTableK47R[kPageTreeRows] = {PAGE_TREE_ROWS(NO_FRAME_CAPTION)};
// Set by FillPageTree to the table it used, or to null for an unknown product, and read by
// RefreshFrameCaption.
PageTreeRow* g_pActivePageTreeTable = nullptr;

// Example with a 1024x768 work area, a 300x400 main window and a 600x500 sheet. With main at
// x=100, 100+300+600=1000 fits, so the sheet goes to (398, top), overlapping main by 2 pixels.
// With main at x=300 only the sum 900 fits, so both are centred as a pair: x=62, y=184. Otherwise
// main stays put and only the sheet is centred.
SheetPlacement PlaceSheet(const QRect& main, const QSize& sheet, const QSize& work) {
  SheetPlacement p;
  const int W = work.width(), H = work.height();
  const int mainW = main.width(), mainH = main.height();
  const int sheetW = sheet.width(), sheetH = sheet.height();
  if (main.left() + mainW + sheetW <= W) {
    p.main = main.topLeft();
    p.sheet = QPoint(main.left() + mainW - 2, main.top());
  } else if (mainW + sheetW <= W) {
    const int x = (W - mainW - sheetW) / 2;  // both non-negative here: the floor
    // Rounds toward minus infinity when main is taller than the work area: a difference of -5
    // gives -3, where plain division would give -2.
    const int y = (H - mainH) >= 0 ? (H - mainH) / 2 : -((mainH - H + 1) / 2);
    p.mainMoved = true;
    p.main = QPoint(x, y);
    p.sheet = QPoint(x + mainW - 2, y);
  } else {
    p.main = main.topLeft();
    // Same rounding for a sheet wider than the work area. A negative y is clamped to 0 instead, so
    // the sheet's top never leaves the screen.
    const int x = (W - sheetW) >= 0 ? (W - sheetW) / 2 : -((sheetW - W + 1) / 2);
    const int y = (H - sheetH) / 2;
    p.sheet = QPoint(x, y < 0 ? 0 : y);
  }
  return p;
}

// Cuts the first segment off a "::" path and leaves the remainder in `rest`. Trace for "A\::B::C":
// the first "::" at index 2 has one backslash before it, which is odd, so the search goes on. The
// "::" at index 5 has none, so the head is "A\::B", unescaped to "A::B", and rest becomes "C".
// With no separator the whole string is returned and rest is emptied.
QString TakePathHead(QString& rest) {
  int from = 0;
  for (;;) {
    const int sep = rest.indexOf(QStringLiteral("::"), from);
    if (sep < 0) {
      QString all = rest;
      rest.clear();
      return all;
    }
    int slashes = 0;
    for (int i = sep - 1; i >= 0 && rest[i] == '\\'; --i) ++slashes;
    // An even count means the backslashes escape each other, so the "::" after them is a real
    // separator.
    if (slashes % 2 == 1) {
      from = sep + 1;  // escaped: search on one character further
      continue;
    }
    QString head = rest.left(sep);
    rest = rest.mid(sep + 2);
    head.replace(QStringLiteral("\\::"), QStringLiteral("::"));
    head.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return head;
  }
}

// Any other product id gives an empty string, and PaintBannerAndBar then draws the banner box
// without text.
QString BannerText(const std::string& id) {
  if (IsModelK40R(id) || IsModelK47R(id)) return QStringLiteral("Video Server");
  if (id == "K41R") return QStringLiteral("16CH DVR");
  if (id == "K42R") return QStringLiteral("8CH DVR");
  if (id == "K43R") return QStringLiteral("4CH DVR");
  if (IsModelFamilyK44(id)) return QStringLiteral("DVR Setting");
  return QString();
}

namespace {}  // namespace

CTreePropSheet::CTreePropSheet(QString caption, QWidget* parent)
    : ui::PropertySheet(std::move(caption), parent) {}

// The worker is stopped first so the painter is detached from this sheet before the tree and frame
// are deleted.
CTreePropSheet::~CTreePropSheet() {
  StopProgressWorker();
  delete m_pPageTree;
  m_pPageTree = nullptr;
  delete m_pPageFrame;
  m_pPageFrame = nullptr;
}

// Refused once the window is made. Outside tree mode the caption and image flags keep their
// earlier values.
bool CTreePropSheet::SetTreeOptions(bool treeMode, bool frameCaption, bool treeImages) {
  if (m_bWindowMade) return false;
  m_bTreeMode = treeMode;
  if (treeMode) {
    m_bFrameCaption = frameCaption;
    m_bTreeImages = treeImages;
  }
  return true;
}

// Before OnInitDialog has made the frame there is nothing to change, and 0 is returned.
unsigned CTreePropSheet::ChangeEmptyTextFormat(unsigned format) {
  return m_pPageFrame ? m_pPageFrame->SetEmptyTextFormat(format) : 0;
}

// Exactly two images are needed. The first marks path nodes without a page of their own, and the
// second marks pages that carry no icon. Once the window exists, the tree is rebuilt so the new
// images show.
bool CTreePropSheet::UseFallbackImages(const QList<QIcon>& images) {
  if (images.size() != 2) return false;
  m_FallbackImages = images;
  if (m_bWindowMade) {
    FillPageTree();
    SyncTreeToActivePage();
  }
  return true;
}

// Cuts the bitmap into strips imageWidth wide and makes the mask colour transparent. Only exactly
// two strips are accepted: a 32-pixel bitmap at width 16 passes, a 48-pixel one gives three and
// clears the fallbacks. Unlike UseFallbackImages, this does not refill an existing tree.
bool CTreePropSheet::LoadFallbackImages(const QString& bitmapPath, int imageWidth,
                                        const QColor& mask) {
  QList<QIcon> images;
  const QImage bitmap = ui::LoadImageFile(bitmapPath.toStdString());
  if (!bitmap.isNull() && imageWidth > 0) {
    for (int x = 0; x + imageWidth <= bitmap.width(); x += imageWidth) {
      QPixmap picture = QPixmap::fromImage(bitmap.copy(x, 0, imageWidth, bitmap.height()));
      picture.setMask(picture.createMaskFromColor(mask, Qt::MaskInColor));
      images.append(QIcon(picture));
    }
  }
  m_FallbackImages = images.size() == 2 ? images : QList<QIcon>();
  return images.size() == 2;
}

// A null page or a null icon leaves the page unchanged and returns false; the file and list
// overloads below end up here.
bool CTreePropSheet::AttachPageIcon(ui::PropertyPage* page, const QIcon& icon) {
  if (!page || icon.isNull()) return false;
  page->SetPageIcon(icon);
  return true;
}

bool CTreePropSheet::AttachPageIcon(ui::PropertyPage* page, const QString& iconFile) {
  const QPixmap picture(iconFile);
  return !picture.isNull() && AttachPageIcon(page, QIcon(picture));
}

bool CTreePropSheet::AttachPageIcon(ui::PropertyPage* page, const QList<QIcon>& images, int index) {
  return index >= 0 && index < images.size() && AttachPageIcon(page, images[index]);
}

// False when the page has no icon to release.
bool CTreePropSheet::ReleasePageIcon(ui::PropertyPage* page) {
  if (!page || !page->HasPageIcon()) return false;
  page->SetPageIcon(QIcon());
  return true;
}

// The width is read only by OnInitDialog, so a later change is refused.
bool CTreePropSheet::SetTreePaneWidth(int width) {
  if (m_bWindowMade) return false;
  m_nTreeWidth = width;
  return true;
}

// A null work area makes OnInitDialog assume 1024x768.
void CTreePropSheet::SetMainWindow(QWidget* mainWindow, const QRect& workArea) {
  m_pMainWindow = mainWindow;
  m_rcWorkArea = workArea;
}

QRect CTreePropSheet::TreeRect() const { return m_rcTree; }

// Every "%s" in the template becomes the caption; an empty template gives no text at all.
QString CTreePropSheet::MakeEmptyPageText(const QString& templ, const QString& caption) {
  if (templ.isEmpty()) return QString();
  QString text = templ;
  return text.replace(QStringLiteral("%s"), caption);
}

ui::SelectTree* CTreePropSheet::NewPageTree() { return new ui::SelectTree; }
std::shared_ptr<CSheetProgressPainter> CTreePropSheet::NewProgressPainter() {
  return std::make_shared<CSheetProgressPainter>();
}
CSheetPageFrame* CTreePropSheet::NewPageFrame() { return new CSheetPageFrameWnd; }

// m_bWindowMade is set before the base runs, so the pre-creation setters refuse from here on. A
// sheet not in tree mode keeps only the base's setup.
bool CTreePropSheet::OnInitDialog() {
  m_bWindowMade = true;
  const bool result = ui::PropertySheet::OnInitDialog();
  if (!m_bTreeMode) return result;

  // The caption bar is exactly as tall as a tab header.
  int h = 0;
  {
    // A throwaway tab bar with one tab is measured, so the caption bar matches the style's tab
    // height.
    QTabBar probe;
    probe.addTab(QString());
    h = probe.tabRect(0).height();
  }
  m_nCaptionBarHeight = h;
  const QRect rcTab(7, 7, kPageWidth, h + kPageHeight);
  // The plain sheet: the pages, a margin and the button row; then the tree column and the
  // 80 pixels of banner and bar below.
  const int plainW = Right(rcTab) + 7;
  // The 35 pixels below the margin hold the button row.
  const int plainH = Bottom(rcTab) + 7 + 35;
  m_rcSheetWindow = QRect(0, 0, plainW + m_nTreeWidth, plainH + 80);

  // Placement beside the main window.
  resize(m_rcSheetWindow.size());
  if (m_pMainWindow) {
    const QRect main = m_pMainWindow->frameGeometry();
    // The sheet's full size is used for placement, and only the centred case moves the main
    // window.
    const QSize work = m_rcWorkArea.isNull() ? QSize(1024, 768) : m_rcWorkArea.size();
    const SheetPlacement p = PlaceSheet(main, m_rcSheetWindow.size(), work);
    if (p.mainMoved) m_pMainWindow->move(p.main);
    m_pMainWindow->raise();
    // Records where main ended up, whether moved or not.
    m_rcMainWindow = QRect(p.main, main.size());
    move(p.sheet);
    m_rcSheetWindow.moveTopLeft(p.sheet);
  }

  // The pages and their frame move right by the tree column.
  const QRect rcPages = rcTab.translated(m_nTreeWidth, 0);
  m_pPageFrame = NewPageFrame();
  m_pPageFrame->CreateFrameWindow(rcPages, this, 0xFFFF);
  m_pPageFrame->EnableCaption(m_bFrameCaption);
  m_pPageFrame->SetCaptionBarHeight(h);
  // With a caption bar, the pages start h pixels lower, below it inside the frame.
  SetPageArea(m_bFrameCaption ? rcPages.adjusted(0, h, 0, 0) : rcPages);

  const float s = static_cast<float>(pagemodel::Scale());
  // The tree leaves a 5-pixel gap before the pages and reaches 28 scaled pixels below their bottom
  // edge.
  m_rcTree = RectLTRB(rcTab.left(), rcTab.top(), rcTab.left() + m_nTreeWidth - 5,
                      Bottom(rcTab) + static_cast<int>(28 * s));
  // The bar starts 15 pixels right of the tree and 15 below the pages, is 25 tall and keeps a
  // 15-pixel right margin.
  m_rcProgress = RectLTRB(Right(m_rcTree) + 15, Bottom(rcTab) + 15, m_rcSheetWindow.width() - 15,
                          Bottom(rcTab) + 40);
  // The banner sits 10 pixels under the tree, 2 pixels in from its sides, and ends 40 pixels above
  // the sheet's bottom.
  m_rcBanner = RectLTRB(m_rcTree.left() + 2, Bottom(m_rcTree) + 10, Right(m_rcTree) - 2,
                        m_rcSheetWindow.height() - 40);

  m_pPageTree = NewPageTree();
  m_pPageTree->setParent(this);
  m_pPageTree->setObjectName(QStringLiteral("PageTree"));
  m_pPageTree->setGeometry(m_rcTree);
  m_pPageTree->installEventFilter(this);
  // The handler's result decides whether the tree accepts the new selection.
  m_pPageTree->onSelChanging = [this](QTreeWidgetItem*, QTreeWidgetItem* to) {
    return OnTreeSelChanging(to);
  };
  m_pPageTree->onSelChanged = [this](QTreeWidgetItem*) { RefreshFrameCaption(); };
  if (m_bTreeImages) {
    const QList<QSize> sizes =
        m_FallbackImages.isEmpty() ? QList<QSize>() : m_FallbackImages[0].availableSizes();
    // The icon size comes from the first fallback image when it has one, otherwise 16x16.
    m_pPageTree->setIconSize(sizes.isEmpty() ? QSize(16, 16) : sizes.first());
  }
  m_pPageTree->show();

  FillPageTree();
  if (GetActiveIndex() >= 0) SelectPageItem(GetActiveIndex());
  // Started last because the painter's layout reads m_rcProgress, computed above.
  StartProgressWorker();
  return result;
}

void CTreePropSheet::FillPageTree() {
  if (!m_bWindowMade || !m_pPageTree) return;
  // With the handler removed, the items that clear() deletes cannot switch or leave pages.
  m_pPageTree->onSelChanging = nullptr;  // clearing the tree is no operator's choice
  m_pPageTree->clear();
  m_pPageTree->onSelChanging = [this](QTreeWidgetItem*, QTreeWidgetItem* to) {
    return OnTreeSelChanging(to);
  };
  const std::string id = pagemodel::ProductId();
  PageTreeRow* table = nullptr;
  // Any other product leaves the table null, so the tree stays empty and frame captions fall back
  // to item text.
  if (id == "K40R") {
    table = PageTreeTableVideoServer;
  } else if (IsModelFamilyK41(id)) {
    table = PageTreeTableDvr;
  } else if (IsModelFamilyK44(id)) {
    table = PageTreeTableK44;
  } else if (IsModelK47R(id)) {
    table = PageTreeTableK47R;
  }
  g_pActivePageTreeTable = table;
  if (!table) return;
  // Item pointers from the previous fill point at items that clear() deleted.
  for (int r = 0; r < kPageTreeRows; ++r) table[r].hItem = table[r].hParentItem = nullptr;
  // The pages' icons in page order (each page's picture index), then the two fallbacks.
  std::vector<int> pageImage(static_cast<std::size_t>(GetPageCount()), -1);
  if (m_bTreeImages) {
    m_TreeImages.clear();
    for (int i = 0; i < GetPageCount(); ++i) {
      if (GetPage(i)->HasPageIcon()) {
        pageImage[static_cast<std::size_t>(i)] = static_cast<int>(m_TreeImages.size());
        m_TreeImages.append(GetPage(i)->PageIcon());
      }
    }
    // The second fallback is always appended last, so "size - 1" reaches it. The first fallback is
    // appended only when it is not null.
    if (m_FallbackImages.size() == 2) {
      if (!m_FallbackImages[0].isNull()) m_TreeImages.append(m_FallbackImages[0]);
      m_TreeImages.append(m_FallbackImages[1]);
    }
  }
  for (int i = 0; i < GetPageCount(); ++i) {
    const QString text = GetPage(i)->Caption();
    PageTreeRow* row = nullptr;
    for (int r = 0; r < kPageTreeRows; ++r) {
      if (text == QLatin1String(table[r].pszCaption)) {
        row = &table[r];
        break;
      }
    }
    // Pages are matched by caption. The first page with no row ends the whole fill.
    if (!row) return;  // this page and every later one stay out of the tree
    QTreeWidgetItem* item = nullptr;
    if (row->pszParentCaption) {
      for (int r = 0; r < kPageTreeRows; ++r) {
        if (QLatin1String(table[r].pszCaption) == QLatin1String(row->pszParentCaption)) {
          // The parent's item exists only if its page came earlier in page order. Otherwise it is
          // null and the page goes to the top level.
          row->hParentItem = table[r].hItem;
          break;
        }
      }
      item = InsertPagePath(text, row->hParentItem);
    } else {
      item = InsertPagePath(text, nullptr);
    }
    row->hItem = item;
    // Page index under UserRole. Nodes made only for a path keep -1 there.
    if (item) item->setData(0, Qt::UserRole, i);
    if (item && m_bTreeImages) {
      int image = pageImage[static_cast<std::size_t>(i)];
      // A page without its own icon shows the second fallback.
      if (image < 0 && m_FallbackImages.size() == 2)
        image = static_cast<int>(m_TreeImages.size()) - 1;
      SetItemImage(item, image);
    }
  }
}

// Walks the "::" segments from `parent`, reusing a child whose text matches and creating any that
// are missing, then returns the node for the last segment. For "A::B" at top level, "A" is found
// or made first, then its child "B".
QTreeWidgetItem* CTreePropSheet::InsertPagePath(QString path, QTreeWidgetItem* parent) {
  for (;;) {
    const QString head = TakePathHead(path);
    QTreeWidgetItem* found = nullptr;
    const int n = parent ? parent->childCount() : m_pPageTree->topLevelItemCount();
    for (int c = 0; c < n; ++c) {
      QTreeWidgetItem* child = parent ? parent->child(c) : m_pPageTree->topLevelItem(c);
      if (child->text(0) == head) {
        found = child;
        break;
      }
    }
    if (!found) {
      found = new QTreeWidgetItem(QStringList(head));
      found->setData(0, Qt::UserRole, -1);
      // Only intermediate nodes get the first fallback here; the leaf's image is set by
      // FillPageTree.
      if (!path.isEmpty() && m_bTreeImages && m_FallbackImages.size() == 2) {
        SetItemImage(found, static_cast<int>(m_TreeImages.size()) - 2);
      }
      if (parent) {
        parent->addChild(found);
      } else {
        m_pPageTree->addTopLevelItem(found);
      }
    }
    if (path.isEmpty()) return found;
    parent = found;
  }
}

// Depth-first search by the page index stored under UserRole; the first match in tree order wins,
// and -1 nodes never match a valid index.
QTreeWidgetItem* CTreePropSheet::FindPageItem(int index) const {
  if (!m_pPageTree || index < 0 || index >= GetPageCount()) return nullptr;
  std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk =
      [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
    if (item->data(0, Qt::UserRole).toInt() == index) return item;
    for (int c = 0; c < item->childCount(); ++c) {
      if (QTreeWidgetItem* f = walk(item->child(c))) return f;
    }
    return nullptr;
  };
  for (int t = 0; t < m_pPageTree->topLevelItemCount(); ++t) {
    if (QTreeWidgetItem* f = walk(m_pPageTree->topLevelItem(t))) return f;
  }
  return nullptr;
}

bool CTreePropSheet::SelectPageItem(int index) {
  QTreeWidgetItem* item = FindPageItem(index);
  return item && m_pPageTree->SelectItem(item);
}

void CTreePropSheet::SyncTreeToActivePage() {
  if (GetActiveIndex() >= 0) SelectPageItem(GetActiveIndex());
}

// A node without a page (-1) only leaves the active page. A refused leave or switch returns false,
// so the tree keeps its old selection.
bool CTreePropSheet::OnTreeSelChanging(QTreeWidgetItem* to) {
  if (m_bInSelChanging || !to) return true;
  // Leaving a page may show its check's message box.
  ui::HandlerScope scope(this);
  m_bInSelChanging = true;
  const int page = to->data(0, Qt::UserRole).toInt();
  const bool ok = page < 0 ? LeaveActivePage() : SetActivePage(page);
  if (ok) m_pPageTree->setFocus();
  m_bInSelChanging = false;
  return ok;
}

void CTreePropSheet::OnPagesChanged() {
  if (m_bTreeMode && m_bWindowMade) {
    FillPageTree();
    SyncTreeToActivePage();
  }
}

void CTreePropSheet::OnActivePageChanged() {
  // The filter on each new page lets Ctrl+Tab step the tree while focus is in the page.
  if (ui::PropertyPage* page = GetActivePage()) page->installEventFilter(this);
  if (m_bTreeMode && m_bWindowMade && !m_bInSelChanging) {
    // The guard makes OnTreeSelChanging pass the tree's own sync through without setting the page
    // a second time.
    m_bInSelChanging = true;
    SyncTreeToActivePage();
    m_bInSelChanging = false;
    RefreshFrameCaption();
  }
}

// A row's frame caption, found only in the DVR table, takes the place of the item text. When no
// page is visible, the frame shows the empty text built from the template instead.
void CTreePropSheet::RefreshFrameCaption() {
  if (!m_pPageTree || !m_pPageFrame) return;
  QTreeWidgetItem* item = m_pPageTree->SelectedItem();
  if (!item) return;
  QString caption = item->text(0);
  if (g_pActivePageTreeTable) {
    for (int r = 0; r < kPageTreeRows; ++r) {
      if (g_pActivePageTreeTable[r].hItem == item && g_pActivePageTreeTable[r].pszFrameCaption) {
        caption = QString::fromLatin1(g_pActivePageTreeTable[r].pszFrameCaption);
        break;
      }
    }
  }
  if (!IsPageVisible())
    m_pPageFrame->SetEmptyText(MakeEmptyPageText(m_strEmptyPageTemplate, caption));
  if (!m_bFrameCaption) return;
  QIcon icon;
  if (m_bTreeImages) {
    // With tree images the caption bar uses the item's image slot. Without them it uses the page's
    // own icon, and only while a page shows.
    const int image = item->data(0, kImageRole).isValid() ? item->data(0, kImageRole).toInt() : -1;
    if (image >= 0 && image < m_TreeImages.size()) icon = m_TreeImages[image];
  } else if (IsPageVisible()) {
    if (ui::PropertyPage* page = GetPage(item->data(0, Qt::UserRole).toInt()))
      icon = page->PageIcon();
  }
  m_pPageFrame->SetCaptionTextIcon(caption, icon);
}

void CTreePropSheet::SetItemImage(QTreeWidgetItem* item, int image) {
  // Kept under kImageRole so RefreshFrameCaption can find the same image. An index out of range
  // shows no icon.
  item->setData(0, kImageRole, image);
  item->setIcon(0, image >= 0 && image < m_TreeImages.size() ? m_TreeImages[image] : QIcon());
}

// Moves in preorder: to the first child, else to the next sibling of the item or of its nearest
// ancestor that has one. At the end, or with nothing selected, it wraps to the first top-level
// item.
void CTreePropSheet::StepToNextPage() {
  if (!m_bWindowMade || !m_pPageTree) return;
  QTreeWidgetItem* item = m_pPageTree->SelectedItem();
  QTreeWidgetItem* next = nullptr;
  if (item && item->childCount() > 0) {
    next = item->child(0);
  } else {
    for (QTreeWidgetItem* at = item; at && !next; at = at->parent()) {
      QTreeWidgetItem* parent = at->parent();
      const int idx = parent ? parent->indexOfChild(at) : m_pPageTree->indexOfTopLevelItem(at);
      const int count = parent ? parent->childCount() : m_pPageTree->topLevelItemCount();
      if (idx + 1 < count)
        next = parent ? parent->child(idx + 1) : m_pPageTree->topLevelItem(idx + 1);
    }
    if (!next) next = m_pPageTree->topLevelItem(0);
  }
  if (next) m_pPageTree->SelectItem(next);
}

// Reverse preorder: the previous sibling's deepest last descendant, else the parent. At the first
// top-level item, or with nothing selected, it wraps to the last descendant of the last top-level
// item.
void CTreePropSheet::StepToPreviousPage() {
  if (!m_bWindowMade || !m_pPageTree) return;
  QTreeWidgetItem* item = m_pPageTree->SelectedItem();
  const int top = m_pPageTree->topLevelItemCount();
  if (top == 0) return;
  QTreeWidgetItem* prev = nullptr;
  auto lastDescendant = [](QTreeWidgetItem* at) {
    while (at && at->childCount() > 0) at = at->child(at->childCount() - 1);
    return at;
  };
  if (!item) {
    prev = lastDescendant(m_pPageTree->topLevelItem(top - 1));
  } else {
    QTreeWidgetItem* parent = item->parent();
    const int idx = parent ? parent->indexOfChild(item) : m_pPageTree->indexOfTopLevelItem(item);
    if (idx > 0) {
      prev = lastDescendant(parent ? parent->child(idx - 1) : m_pPageTree->topLevelItem(idx - 1));
    } else if (parent) {
      prev = parent;
    } else {
      prev = lastDescendant(m_pPageTree->topLevelItem(top - 1));
    }
  }
  if (prev) m_pPageTree->SelectItem(prev);
}

bool CTreePropSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Tab steps forward, and Ctrl+Shift+Tab (delivered as Backtab) steps back. Both are
    // consumed so focus does not move.
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        (key->modifiers() & Qt::ControlModifier)) {
      if (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)) {
        StepToPreviousPage();
      } else {
        StepToNextPage();
      }
      return true;
    }
  }
  return ui::PropertySheet::eventFilter(watched, event);
}

void CTreePropSheet::keyPressEvent(QKeyEvent* event) {
  // The sheet's own key presses take the same Ctrl+Tab path as the tree and pages.
  if (eventFilter(this, event)) return;
  ui::PropertySheet::keyPressEvent(event);
}

// ---- banner and progress bar --------------------------------------------------------------------

void CTreePropSheet::PaintBannerAndBar(QPainter& painter) {
  using namespace progress_colour;
  if (m_rcBanner.isValid()) {
    painter.fillRect(m_rcBanner, kBannerBack);
    Draw3dRect(painter, m_rcBanner, kBannerLight, kFrameDark);
    // Two nested 3D frames make a double border, and the text is clipped inside it.
    Draw3dRect(painter, m_rcBanner.adjusted(1, 1, -1, -1), kBannerLight, kFrameDark);
    const QString text = BannerText(pagemodel::ProductId());
    if (!text.isEmpty()) {
      QFont font(QStringLiteral("Times New Roman"));
      font.setItalic(true);
      font.setWeight(QFont::Normal);
      font.setStyleHint(QFont::Serif);
      // Starts at 70% of the banner height; a 40-pixel banner starts at 28 pixels.
      font.setPixelSize(std::max(1, m_rcBanner.height() * 7 / 10));
      // Where the serif face is wider than the one the banner was drawn for, the text is made
      // smaller until it fits between the frames instead of running out of the box.
      const int room = m_rcBanner.width() - 8;
      for (int size = font.pixelSize();
           size > 6 && QFontMetrics(font).horizontalAdvance(text) > room; --size) {
        font.setPixelSize(size - 1);
      }
      painter.save();
      painter.setClipRect(m_rcBanner.adjusted(2, 2, -2, -2));
      painter.setFont(font);
      painter.setPen(kBannerText);
      const int cx = m_rcBanner.left() + m_rcBanner.width() / 2;
      // A 1000-pixel rect centred on the banner keeps centred text from being cut by the rect
      // itself; the clip above still holds it inside the frames.
      painter.drawText(QRect(cx - 500, m_rcBanner.top() + 3, 1000, m_rcBanner.height()),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
      painter.restore();
    }
  }
  if (ProgressShown() && m_rcProgress.isValid()) {
    DrawProgressBack(painter, m_rcProgress);
    const int value = ProgressValue(), maximum = ProgressMax();
    // A zero value or a non-positive maximum draws the text form at the bar's left instead of a
    // fill.
    if (value != 0 && maximum > 0) {
      DrawProgressFill(painter, m_rcProgress, value, maximum);
    } else {
      DrawProgressText(painter, m_rcProgress, m_rcProgress.left() + 4, 0, kTextLow);
    }
  }
}

void CTreePropSheet::paintEvent(QPaintEvent* event) {
  ui::PropertySheet::paintEvent(event);
  QPainter painter(this);
  // Banner and bar are painted over whatever the base painted.
  PaintBannerAndBar(painter);
}

// Only the banner and bar are painted on the window colour; child widgets are not part of the
// image.
QImage CTreePropSheet::RenderSheet() {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  QPainter painter(&image);
  PaintBannerAndBar(painter);
  return image;
}

QImage CTreePropSheet::ProgressImage() const {
  return m_pProgressPainter ? m_pProgressPainter->BarImage() : QImage();
}

void CTreePropSheet::StartProgressWorker() {
  // Runs once per open; a second call finds the thread and does nothing.
  if (m_hProgressThread) return;
  m_ProgressJob = std::make_shared<ProgressJobBlock>();
  m_pProgressPainter = NewProgressPainter();
  m_pProgressPainter->SetLayout(m_rcSheetWindow.size(), m_rcProgress);
  m_pProgressPainter->Attach(this);
  // The thread holds the block and the painter, never the sheet.
  std::shared_ptr<ProgressJobBlock> block = m_ProgressJob;
  std::shared_ptr<CSheetProgressPainter> painter = m_pProgressPainter;
  m_hProgressThread = plat::CreateThread(
      [block, painter]() -> plat::DWORD {
        int job = 0, value = 0;
        // The worker runs one job at a time and marks each Done before taking the next, until Take
        // yields nothing.
        while (block->Take(job, value)) {
          painter->Run(job, value);
          block->Done();
        }
        return 0;
      },
      nullptr, "progress");
  // The exit hook is armed only when a thread was created, so shutdown stops it too.
  if (m_hProgressThread) m_progressExitStop.Arm([this] { StopProgressWorker(); });
}

void CTreePropSheet::StopProgressWorker() {
  m_progressExitStop.Disarm();
  // Moving the block out leaves m_ProgressJob empty, so a second stop finds nothing to close.
  std::shared_ptr<ProgressJobBlock> block = std::move(m_ProgressJob);
  if (block) {
    // Writers still waiting are released; the open sheet's block is gone with us.
    if (GetProgressJobBlock() == block) SetProgressJobBlock(nullptr);
    block->Close();
  }
  // From here on the painter posts nothing to this sheet.
  if (m_pProgressPainter) m_pProgressPainter->Detach();
  if (m_hProgressThread) {
    // A closed block ends the painter after the job it runs; a painter still busy after the
    // wait keeps its block and painter and ends on its own. The wait gives way to the program's
    // end (the windows' close then follows at once): the painter is then cancelled and given
    // only its cancel's unwinding time.
    if (plat::WaitUnlessTheEnd(m_hProgressThread, 1000) != plat::WAIT_OBJECT_0)
      plat::StopThread(m_hProgressThread, 0);
    plat::CloseHandle(m_hProgressThread);
    // Clearing the handle lets StartProgressWorker start a fresh worker later.
    m_hProgressThread = 0;
  }
}
