/*
 * Keeps the frame's caption and empty-text settings and paints them. Each setter stores its value
 * and asks the frame window to repaint only the area that value affects. Redraw paints the caption
 * bar when it is enabled, then the empty text in the area below it. CSheetPageFrameWnd is the
 * QWidget behind the frame: it caches a raster copy of the caption icon, paints a gradient caption
 * bar and can render itself to an image.
 */
#include "config/PageFrame.h"

#include <QPaintEvent>
#include <QPalette>

QRect CSheetPageFrame::ClientRect() {
  // Without a frame window the rect is empty, so the derived rects are empty and nothing is
  // invalidated.
  QWidget* w = GetFrameWindow();
  return w ? w->rect() : QRect();
}

void CSheetPageFrame::InvalidateArea(const QRect& rect) {
  if (QWidget* w = GetFrameWindow()) w->update(rect);
}

void CSheetPageFrame::EnableCaption(bool enable) {
  m_bCaption = enable;
  InvalidateArea(GetCaptionBarRect());
}

void CSheetPageFrame::SetCaptionBarHeight(int height) {
  m_nCaptionHeight = height;
  InvalidateArea(GetCaptionBarRect());
}

void CSheetPageFrame::SetCaptionTextIcon(const QString& text, const QIcon& icon) {
  m_strCaption = text;
  m_hCaptionIcon = icon;
  InvalidateArea(GetCaptionBarRect());
}

void CSheetPageFrame::SetEmptyText(const QString& text) {
  m_strEmptyText = text;
  InvalidateArea(GetEmptyTextRect());
}

// Returns the format it replaces, so a caller can put it back.
unsigned CSheetPageFrame::SetEmptyTextFormat(unsigned format) {
  const unsigned previous = m_uEmptyTextFormat;
  m_uEmptyTextFormat = format;
  InvalidateArea(GetEmptyTextRect());
  return previous;
}

void CSheetPageFrame::Redraw(QPainter& painter) {
  if (m_bCaption) PaintCaptionBar(painter, GetCaptionBarRect(), m_strCaption, m_hCaptionIcon);
  PaintEmptyText(painter, GetEmptyTextRect(), m_strEmptyText, m_uEmptyTextFormat);
}

QRect CSheetPageFrame::GetEmptyTextRect() {
  QRect r = ClientRect();
  // With the caption on, the text area starts below the bar: with a 24-high bar, a client area
  // starting at row 0 leaves rows 24 onward.
  if (m_bCaption) r.setTop(r.top() + m_nCaptionHeight);
  return r;
}

void CSheetPageFrame::PaintEmptyText(QPainter& painter, const QRect& rect, const QString&,
                                     unsigned) {
  // Always the frame's own text and format.
  if (m_strEmptyText.isEmpty()) return;
  // save and restore keep the pen change from reaching later drawing done with the same painter.
  painter.save();
  painter.setPen(QPalette().color(QPalette::WindowText));
  painter.drawText(rect, static_cast<int>(m_uEmptyTextFormat), m_strEmptyText);
  painter.restore();
}

QRect CSheetPageFrame::GetCaptionBarRect() {
  QRect r = ClientRect();
  // QRect's bottom is inclusive: a bar of height h covers rows top .. top + h - 1.
  r.setHeight(m_bCaption ? m_nCaptionHeight : 0);
  return r;
}

bool CSheetPageFrameWnd::CreateFrameWindow(const QRect& rect, QWidget* parent, int) {
  setParent(parent);
  setObjectName(QStringLiteral("Page Frame"));
  setAutoFillBackground(true);
  setGeometry(rect);
  show();
  lower();  // never over a page
  return true;
}

void CSheetPageFrameWnd::SetCaptionTextIcon(const QString& text, const QIcon& icon) {
  CSheetPageFrame::SetCaptionTextIcon(text, icon);
  m_CaptionIcon = QImage();
  if (!icon.isNull()) {
    // The image is cleared first, so a null icon leaves none. Otherwise the icon is rasterised at
    // its first listed size, or at 16x16 when it lists none.
    const QList<QSize> sizes = icon.availableSizes();
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    m_CaptionIcon = icon.pixmap(size).toImage();
  }
}

QRect CSheetPageFrameWnd::GetEmptyTextRect() {
  QRect r = rect();
  // One row more than the base rect leaves a gap between the bar and the text.
  if (m_bCaption) r.setTop(r.top() + m_nCaptionHeight + 1);
  return r;
}

void PaintGradientColumns(QPainter& painter, const QRect& rect, const QColor& start,
                          const QColor& end) {
  const int left = rect.left();
  const int right = left + rect.width();  // the column at `right` is drawn too
  const int w = rect.width();
  if (w <= 0 || rect.height() <= 0) return;
  // Each channel steps by (end - start) / width per column, and the loop runs from left to left +
  // width, width + 1 columns. Example: width 100 and red from 0 to 200 give a step of 2, so column
  // left+50 gets 100 and column left+100 gets 200.
  const double dr = double(end.red() - start.red()) / w;
  const double dg = double(end.green() - start.green()) / w;
  const double db = double(end.blue() - start.blue()) / w;
  double r = start.red(), g = start.green(), b = start.blue();
  for (int x = left; x <= right; ++x) {
    // The masks keep each component in 0..255 for QColor.
    painter.fillRect(
        QRect(x, rect.top(), 1, rect.height()),
        QColor(static_cast<int>(r) & 0xFF, static_cast<int>(g) & 0xFF, static_cast<int>(b) & 0xFF));
    r += dr;
    g += dg;
    b += db;
  }
}

void CSheetPageFrameWnd::PaintCaptionBar(QPainter& painter, const QRect& rect, const QString& text,
                                         const QIcon& icon) {
  const QColor start = palette().color(QPalette::Inactive, QPalette::Highlight);
  const QColor end = palette().color(QPalette::Window);  // the freshly erased background
  PaintGradientColumns(painter, rect, start, end);
  QRect r = rect;
  // The icon goes at x = 3, centred vertically in the bar, and the text starts 3 pixels after it;
  // 2 more pixels pad the text in either case.
  if (!icon.isNull() && !m_CaptionIcon.isNull()) {
    const int y = r.top() + r.height() / 2 - m_CaptionIcon.height() / 2;
    painter.drawImage(3, y, m_CaptionIcon);
    r.setLeft(r.left() + m_CaptionIcon.width() + 3);
  }
  r.setLeft(r.left() + 2);
  painter.save();
  painter.setPen(palette().color(QPalette::HighlightedText));
  // Text wider than the remaining width is cut with an ellipsis on the right.
  const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
  painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  painter.restore();
}

void CSheetPageFrameWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Redraw(painter);
}

// Filling with the window colour first stands in for the background the widget fills before
// painting, so the image matches what is on screen.
QImage CSheetPageFrameWnd::Render() {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  QPainter painter(&image);
  Redraw(painter);
  return image;
}
