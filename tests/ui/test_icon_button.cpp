// The icon button: setter results, colour shifts, image placement, the drawn states on the
// picture's pixels, and the three click actions.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "tests/support/QtWait.h"
#include "ui/IconButton.h"
#include "ui/Window.h"

namespace {

// Builds an opaque 32-bit picture of one colour, so reading its pixels needs no alpha handling.
QImage Solid(int w, int h, QColor c) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(c);
  return image;
}

// Sends a mouse move with no buttons at the button's centre, with the matching global position,
// straight to the widget; the tests then read the result through IsHovered.
void Hover(CIconButton& b) {
  const QPointF at(b.width() / 2.0, b.height() / 2.0);
  QMouseEvent move(QEvent::MouseMove, at, b.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&b, &move);
}

// A QColor built from a QRgb keeps only red, green and blue, so every pixel comparison here
// ignores alpha.
QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// A palette colour as the 32-bit picture holds it.
QColor Rgb(const QColor& c) { return QColor(c.rgb()); }

}  // namespace

// Each refused call must leave the button as it was, which the colour at index 2, read before and
// after, checks.
TEST(IconButton, SetterResultsRefuseBadArgumentsAndChangeNothing) {
  CIconButton b;
  QColor before;
  ASSERT_EQ(b.GetStateColour(2, &before), IB_OK);
  EXPECT_EQ(b.SetStateColour(6, Qt::red), IB_INVALID_INDEX);
  EXPECT_EQ(b.GetStateColour(6, nullptr), IB_INVALID_INDEX);
  EXPECT_EQ(b.ShiftStateColour(6, 10), IB_INVALID_INDEX);
  // Index 0 is valid, so the refusal comes from the shade alone; a shade of 255 is accepted in the
  // shift test below.
  EXPECT_EQ(b.ShiftStateColour(0, 256), IB_BAD_PARAM);
  EXPECT_EQ(b.SetImagePlacement(4), IB_INVALID_ALIGN);
  EXPECT_EQ(b.SetPressShift(2), IB_INVALID_PRESSED_STYLE);
  EXPECT_EQ(b.CaptureBackground(), IB_BAD_PARAM);  // no transparent look, no parent
  EXPECT_EQ(b.SetPopupMenu(nullptr, nullptr), IB_INVALID_RESOURCE);
  // This id was never registered as an image resource, and afterwards the button still has no
  // active image.
  EXPECT_EQ(b.SetIconPairIds(987654, 0), IB_INVALID_RESOURCE);
  EXPECT_TRUE(b.ActiveImage().isNull());
  EXPECT_EQ(b.SetBitmapPairFiles("no/such/picture.bmp", Qt::red, "", Qt::red), IB_INVALID_RESOURCE);
  QColor after;
  b.GetStateColour(2, &after);
  EXPECT_EQ(after, before);

  // A link target is kept whole or refused, never cut into another one.
  EXPECT_EQ(b.SetLinkTarget(std::string(260, 'a')), IB_OK);
  // A target of 261 characters is one over the 260 shown to be kept, and the earlier target stays
  // unchanged.
  EXPECT_EQ(b.SetLinkTarget(std::string(261, 'b')), IB_INVALID_RESOURCE);
  EXPECT_EQ(b.LinkTarget(), std::string(260, 'a'));
}

// The expected values show the whole shade cut to the largest step that keeps every channel within
// 0..255, so the channels keep their differences: 250,10,10 by 20 moves by 5 to 255,15,15, and by
// -20 moves by 10 to 240,0,0.
TEST(IconButton, ShiftKeepsEveryChannelInRange) {
  struct Case {
    QColor from;
    int shade;
    QColor to;
  } cases[] = {
      {QColor(250, 10, 10), 20, QColor(255, 15, 15)},
      {QColor(250, 10, 10), -20, QColor(240, 0, 0)},
      {QColor(100, 100, 100), 255, QColor(255, 255, 255)},
      {QColor(0, 0, 0), -5, QColor(0, 0, 0)},
  };
  for (const Case& c : cases) {
    // A fresh button for each case, so no earlier shift carries over.
    CIconButton b;
    b.SetStateColour(0, c.from);
    EXPECT_EQ(b.ShiftStateColour(0, c.shade), IB_OK);
    QColor got;
    b.GetStateColour(0, &got);
    EXPECT_EQ(got, c.to) << c.from.name().toStdString() << " by " << c.shade;
  }
}

// The client is 100 by 40 and the image 16 by 16, so centring gives x = (100-16)/2 = 42 and y =
// (40-16)/2 = 12; with a caption, placement 0 puts the image at x 3, placement 1 at y 3, and
// placement 2 at x 100-16-3 = 81.
TEST(IconButton, ImageAndCaptionPlacement) {
  CIconButton b;
  const QRect client(0, 0, 100, 40);
  struct Case {
    int placement;
    bool caption;
    QRect image;
  } cases[] = {
      {0, true, QRect(3, 12, 16, 16)},  {0, false, QRect(42, 12, 16, 16)},
      {1, true, QRect(42, 3, 16, 16)},  {1, false, QRect(42, 12, 16, 16)},
      {2, true, QRect(81, 12, 16, 16)}, {2, false, QRect(42, 0, 16, 16)},
      {3, true, QRect(0, 0, 16, 16)},   {3, false, QRect(0, 0, 16, 16)},
  };
  for (const Case& c : cases) {
    // One button serves all cases, so each case also checks that a later placement replaces the
    // earlier one.
    ASSERT_EQ(b.SetImagePlacement(c.placement), IB_OK);
    EXPECT_EQ(b.ImageRect(client, 16, 16, c.caption, false), c.image)
        << "placement " << c.placement;
    // Pressed, the image moves by the press shift.
    EXPECT_EQ(b.ImageRect(client, 16, 16, c.caption, true), c.image.translated(1, 1));
  }
  b.SetImagePlacement(0);
  // The caption starts just after the image: 3 + 16 = 19.
  EXPECT_EQ(b.CaptionRect(client, 16, 16, false).left(), 19);
  b.SetImagePlacement(1);
  EXPECT_EQ(b.CaptionRect(client, 16, 16, false).top(), 16);
  b.SetImagePlacement(2);
  // With the image at x 81, the caption ends at 80, just left of it, and keeps the full height
  // 0..39.
  EXPECT_EQ(b.CaptionRect(client, 16, 16, false), QRect(QPoint(3, 0), QPoint(80, 39)));
  // The press shift is set to 1 before the pressed caption is checked.
  b.SetPressShift(1);
  EXPECT_EQ(b.CaptionRect(client, 16, 16, true).topLeft(), QPoint(3, 2));
}

// The picture is solid 200,40,40 with one magenta corner pixel declared transparent; the idle look
// is the automatic grey copy, and hovered or pressed show the picture itself.
TEST(IconButton, GreyIdleCopyAwayColouredWhenHovered) {
  QWidget parent;
  CIconButton b(&parent);
  b.setGeometry(0, 0, 40, 30);
  QImage picture = Solid(10, 10, QColor(200, 40, 40));
  picture.setPixel(0, 0, qRgb(255, 0, 255));  // transparent colour
  ASSERT_EQ(b.SetBitmapPair(picture, QColor(255, 0, 255), IB_AUTO_GRAY), IB_OK);
  // There is no caption, so the image is centred and the picture's pixel (5,5) sits at at + 5.
  const QRect at = b.ImageRect(b.rect(), 10, 10, false, false);

  // Luminance weights with truncation: 59.8 + 23.48 + 4.56 = 87.84, so grey is 87.
  const int grey = static_cast<int>(0.299 * 200 + 0.587 * 40 + 0.114 * 40);
  QImage away = b.DrawItem(false, false, false);
  EXPECT_EQ(At(away, at.left() + 5, at.top() + 5), QColor(grey, grey, grey));
  // The transparent corner shows the background, not the picture's colour.
  EXPECT_NE(At(away, at.left(), at.top()), QColor(255, 0, 255));

  // The parent is shown before the hover move is sent.
  parent.show();
  Hover(b);
  EXPECT_TRUE(b.IsHovered());
  EXPECT_EQ(At(b.DrawItem(false, false, false), at.left() + 5, at.top() + 5), QColor(200, 40, 40));
  // Pressed shows the active picture too (moved by the press shift).
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&b, &leave);
  EXPECT_FALSE(b.IsHovered());
  // The leave event has cleared hover, so the colour comes from the pressed state alone; pressed
  // moves the image by one pixel, so picture pixel (5,5) is read at at + 6.
  EXPECT_EQ(At(b.DrawItem(true, false, false), at.left() + 6, at.top() + 6), QColor(200, 40, 40));

  // The darker copy: c - c/4, truncated.
  ASSERT_EQ(b.SetBitmapPair(picture, QColor(255, 0, 255), IB_AUTO_DARK), IB_OK);
  // 200 - 200/4 = 150 and 40 - 40/4 = 30.
  EXPECT_EQ(At(b.DrawItem(false, false, false), at.left() + 5, at.top() + 5), QColor(150, 30, 30));
}

// Each of the three backgrounds has its own colour, so a pixel read tells which state was drawn;
// border colours come from the button's palette, made opaque through Rgb.
TEST(IconButton, StatesOnThePixels) {
  CIconButton b;
  b.resize(40, 30);
  const QPalette pal = b.palette();
  const QColor shadow = Rgb(pal.color(QPalette::Dark)), highlight = Rgb(pal.color(QPalette::Light));
  b.SetStateColour(CIconButton::BTNST_COLOR_BK_IN, QColor(1, 2, 3));
  b.SetStateColour(CIconButton::BTNST_COLOR_BK_OUT, QColor(10, 20, 30));
  b.SetStateColour(CIconButton::BTNST_COLOR_BK_FOCUS, QColor(40, 50, 60));

  // Flat and idle: no border, the normal background.
  QImage idle = b.DrawItem(false, false, false);
  EXPECT_EQ(At(idle, 0, 0), QColor(10, 20, 30));
  // Pressed, flat with a flat border: sunken (shadow top-left, highlight bottom-right).
  QImage pressed = b.DrawItem(true, false, false);
  EXPECT_EQ(At(pressed, 0, 0), shadow);
  // The bottom-right corner of the 40 by 30 button.
  EXPECT_EQ(At(pressed, 39, 29), highlight);
  // The centre shows the pressed background, BK_IN.
  EXPECT_EQ(At(pressed, 20, 15), QColor(1, 2, 3));
  // Focused: the focus background.
  EXPECT_EQ(At(b.DrawItem(false, true, false), 10, 10), QColor(40, 50, 60));

  // Not flat: a raised two-pixel frame; focused, a black frame first and a focus rectangle.
  b.SetFlatLook(false);
  QImage raised = b.DrawItem(false, false, false);
  EXPECT_EQ(At(raised, 0, 0), highlight);
  EXPECT_EQ(At(raised, 39, 29), Rgb(pal.color(QPalette::Shadow)));
  EXPECT_EQ(At(raised, 1, 1), Rgb(pal.color(QPalette::Midlight)));
  QImage focused = b.DrawItem(false, true, false);
  EXPECT_EQ(At(focused, 0, 0), QColor(Qt::black));
  EXPECT_EQ(At(focused, 3, 3), QColor(Qt::black));  // the dotted focus rectangle starts there

  // Disabled icon: embossed in highlight and shadow, its own colours gone.
  b.SetFlatLook(true);
  // An opaque green icon, so the plain draw and the disabled draw can be told apart by colour.
  QImage icon(8, 8, QImage::Format_ARGB32);
  icon.fill(qRgba(0, 200, 0, 255));
  ASSERT_EQ(b.SetIconPair(icon, QImage()), IB_OK);
  const QRect at = b.ImageRect(b.rect(), 8, 8, false, false);
  QImage disabled = b.DrawItem(false, false, true);
  // The shadow copy covers the icon's own pixels, and the highlight copy lies one pixel down and
  // right, so it shows just past the icon's bottom-right corner.
  EXPECT_EQ(At(disabled, at.left() + 3, at.top() + 3), shadow);
  EXPECT_EQ(At(disabled, at.right() + 1, at.bottom() + 1), highlight);
  // Enabled, the same pixel keeps the icon's green.
  EXPECT_EQ(At(b.DrawItem(false, false, false), at.left() + 3, at.top() + 3), QColor(0, 200, 0));
}

// The window type passed to PreSubclassWindow sets the check-box behaviour, the default-button
// flag and the dialog code.
TEST(IconButton, CheckBoxToggles) {
  CIconButton b;
  b.PreSubclassWindow(BS_CHECKBOX_TYPE);
  EXPECT_FALSE(b.IsDefaultButton());
  EXPECT_EQ(b.GetDlgCode(), DLGC_UNDEFPUSHBUTTON_CODE);
  b.click();
  EXPECT_TRUE(b.IsChecked());
  // GetCheckMessage gives 1 while checked; the second click toggles it back to 0.
  EXPECT_EQ(b.GetCheckMessage(), 1);
  b.click();
  EXPECT_EQ(b.GetCheckMessage(), 0);
  // A value of 2 also reads as checked.
  b.SetCheckMessage(2);
  EXPECT_TRUE(b.IsChecked());
  // A checked box draws pressed: the sunken border.
  b.resize(20, 20);
  // Drawn with pressed false, the top-left pixel is still the palette's dark colour, as on a
  // pressed button.
  EXPECT_EQ(At(b.DrawItem(false, false, false), 0, 0), Rgb(b.palette().color(QPalette::Dark)));

  CIconButton def;
  def.PreSubclassWindow(BS_DEFPUSHBUTTON_TYPE);
  EXPECT_TRUE(def.IsDefaultButton());
  EXPECT_EQ(def.GetDlgCode(), DLGC_DEFPUSHBUTTON_CODE);
  def.SetChecked(true);  // only a check box keeps a check
  EXPECT_FALSE(def.IsChecked());
}

// trackPopup stands in for the menu's own tracking: it records whether the button reports its menu
// as showing, and it picks item 42 only when given the submenu.
TEST(IconButton, PopupMenuNotifiesThenPostsTheChosenCommand) {
  ui::Window owner;
  CIconButton b(&owner);
  auto menu = std::make_unique<QMenu>();
  QMenu* sub = menu->addMenu(QStringLiteral("sub"));
  sub->addAction(QStringLiteral("item"))->setData(42);
  plat::WPARAM notifiedMenu = 0;
  plat::LPARAM notifiedValue = 0;
  // The owner's handler for message 0x0500 records the two parameters it receives.
  owner.OnMessage(0x0500, [&](plat::WPARAM w, plat::LPARAM l) {
    notifiedMenu = w;
    notifiedValue = l;
    return plat::LPARAM(0);
  });
  int ran = 0;
  owner.OnCommand(42, [&] { ++ran; });
  bool showingWhileOpen = false;
  b.trackPopup = [&](QMenu* m, const QPoint&) {
    showingWhileOpen = b.IsMenuShowing();
    return m == sub ? 42 : 0;
  };
  ASSERT_EQ(b.SetPopupMenu(std::move(menu), &owner), IB_OK);
  // The notification goes to the owner as message 0x0500, with 7 as its second parameter.
  b.SetPopupMenuNotify(&owner, 0x0500, 7);
  b.click();
  // The first parameter is the submenu that was tracked, not the top menu.
  EXPECT_EQ(notifiedMenu, reinterpret_cast<plat::WPARAM>(sub));
  EXPECT_EQ(notifiedValue, 7);
  EXPECT_TRUE(showingWhileOpen);
  // Once the click has returned, the menu no longer counts as showing.
  EXPECT_FALSE(b.IsMenuShowing());
  EXPECT_EQ(ran, 0);  // posted, not called
  // Delivers the posted command, so its handler runs exactly once.
  ProcessEvents();
  EXPECT_EQ(ran, 1);
}

TEST(IconButton, LinkTargetOpensWithTheDesktopHandler) {
  QString opened;
  // The shell open handler is global, so it is reset to nullptr before the checks; a failing
  // expectation then cannot leave it set for later tests.
  ui::SetShellOpenHandler([&](const QString& target) {
    opened = target;
    return true;
  });
  CIconButton b;
  b.SetLinkTarget("https://example.invalid/help");
  int clicks = 0;
  // Clicks are counted through QPushButton::clicked.
  QObject::connect(&b, &QPushButton::clicked, [&] { ++clicks; });
  b.click();
  ui::SetShellOpenHandler(nullptr);
  EXPECT_EQ(opened, QStringLiteral("https://example.invalid/help"));
  EXPECT_EQ(clicks, 1);  // the owner hears the click too
}

TEST(IconButton, TipTextAndImageResources) {
  CIconButton b;
  // With false, the text is stored but not shown; toolTip stays empty until EnableTip(true).
  b.SetTipText(QStringLiteral("Open the calendar"), false);
  EXPECT_TRUE(b.toolTip().isEmpty());
  b.EnableTip(true);
  EXPECT_EQ(b.toolTip(), QStringLiteral("Open the calendar"));

  QImage icon(6, 4, QImage::Format_ARGB32);
  icon.fill(qRgba(255, 255, 0, 255));
  // Registered under 31001, which the id calls below look up; 31002 is never registered.
  ui::RegisterImageResource(31001, icon);
  ASSERT_EQ(b.SetIconPairIds(31001, IB_AUTO_GRAY), IB_OK);
  EXPECT_EQ(b.IdleImage().pixel(1, 1),
            qRgba(225, 225, 225, 255));  // 0.299*255 + 0.587*255, truncated
  // The window takes the icon's own size of 6 by 4.
  ASSERT_EQ(b.FitWindowToImage(), IB_OK);
  EXPECT_EQ(b.size(), QSize(6, 4));
  // The cursor is looked up in the same table as the images, so only the registered id is
  // accepted.
  EXPECT_EQ(b.SetCursorResource(31001), IB_OK);
  EXPECT_EQ(b.SetCursorResource(31002), IB_INVALID_RESOURCE);
}
